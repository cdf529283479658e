#pragma once

#include <chrono>
#include <cstdint>

// Counts the tasks that wait or run on any queue, so the simulator can tell when nothing is left.
namespace dispatch::work {

void begin();
void end();
long outstanding();
void notify();
// Grows with every begin, end and notify: a waiter reads it before it looks, and then waits only
// while nothing has happened since, so a change between the look and the wait is never missed.
std::uint64_t changes();
void waitForChangeSince(std::uint64_t seen, std::chrono::milliseconds atMost);

}  // namespace dispatch::work
