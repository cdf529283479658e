#pragma once

#include "platform/foundation/Clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dispatch {

using Task = std::function<void()>;
// A timer made by Queue::after() or Queue::at(); 0 names none.
using TimerId = std::uint64_t;

// A place where work runs: the main queue, a serial queue, or the global concurrent queue.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;
  virtual void async(Task task) = 0;
  virtual bool isSerial() const = 0;
  const std::string& label() const { return label_; }

  // True while the calling code runs on this queue.
  bool isCurrent() const;
  // Runs the task on this queue and waits for it. Called from this same serial queue, it runs
  // the task in place rather than deadlocking.
  void sync(const Task& task);
  // Runs the task on this queue once the device clock reaches now + seconds (virtual time included).
  // Every timer of the process shares one service: no call starts a thread of its own.
  TimerId after(double seconds, Task task);
  TimerId at(ns::Date when, Task task);

 protected:
  explicit Queue(std::string label) : label_(std::move(label)) {}

 private:
  std::string label_;
};

using QueuePtr = std::shared_ptr<Queue>;

// The main queue: run by the thread that calls runMain()/runMainUntil() (the application loop).
QueuePtr mainQueue();
// The global concurrent queue of default priority.
QueuePtr globalQueue();
// A new serial queue with a thread of its own, started on first use.
QueuePtr makeSerialQueue(std::string label);

// The queue the calling code runs on, or nullptr on a thread that no queue owns.
const Queue* currentQueue();
std::string currentQueueLabel();
// True on the thread that runs the main queue.
bool isMainThread();

// Runs the main queue on the calling thread until stopMain() is called.
void runMain();
// Runs the main queue until the predicate holds (checked after each task) or the real-time
// timeout passes; answers whether the predicate held.
bool runMainUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10);
// Runs every main-queue task that is runnable now, then returns.
void drainMain();
void stopMain();

enum class MainWake { mainQueue, input, failed };
// For the application loop: blocks, without waking meanwhile, until the main queue holds a task
// or `fd` has something to read (or was closed at the other end). `failed` when `fd` cannot be
// waited for (errno tells why).
MainWake waitForMainOrInput(int fd);

// True when no queue holds a task that is waiting or running. Timers whose moment has not come
// do not count.
bool idle();
// Blocks until idle() holds, running the main queue meanwhile when called on the main thread.
// Answers false when the real-time timeout passes first.
bool waitUntilIdle(double timeoutSeconds = 30);

// The earliest moment a pending timer fires, if any.
bool nextTimer(ns::Date* when);
// Takes away a timer whose moment has not come: its task is dropped without running, and an
// advance of the virtual clock no longer stops at it. Answers whether the timer was still waiting.
bool cancelTimer(TimerId timer);
// How many timers wait for their moment.
std::size_t pendingTimerCount();

}  // namespace dispatch
