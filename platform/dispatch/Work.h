#pragma once

#include <chrono>

// Counts the tasks that wait or run on any queue, so the simulator can tell when nothing is left.
namespace dispatch::work {

void begin();
void end();
long outstanding();
void notify();
void waitForChange(std::chrono::milliseconds atMost);

}  // namespace dispatch::work
