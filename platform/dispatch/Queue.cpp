/*
 * Runs tasks on three kinds of queue: the main queue, which advances only while some thread pumps
 * it, serial queues with one thread each, and a global pool of detached workers. Each async()
 * counts its task with work::begin() before queueing it, and the runner calls work::end() once the
 * task has run and been destroyed; idle() and waitUntilIdle() rest on that count. A thread-local
 * pointer names the queue whose task is running, which lets sync() run in place instead of waiting
 * for itself.
 */
#include "platform/dispatch/Queue.h"

#include "platform/dispatch/Work.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace dispatch {
namespace {

// Null whenever no queue task runs on this thread, which includes the main thread between tasks.
thread_local const Queue* tlsCurrent = nullptr;

// Marks a queue as current for one scope and puts the former one back, so a main-queue task that
// pumps the main queue again is still on the right queue afterwards.
class CurrentScope {
 public:
  explicit CurrentScope(const Queue* q) : saved_(tlsCurrent) { tlsCurrent = q; }
  ~CurrentScope() { tlsCurrent = saved_; }
  CurrentScope(const CurrentScope&) = delete;
  CurrentScope& operator=(const CurrentScope&) = delete;

 private:
  const Queue* saved_;
};

void runTask(const Queue* q, Task& task) {
  CurrentScope scope(q);
  task();
}

// ---- main queue -------------------------------------------------------------------------------

std::atomic<long> mainThreadTid{0};

long currentTid() { return static_cast<long>(::syscall(SYS_gettid)); }

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("com.apple.main-thread"), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void async(Task task) override {
    // Counted before the push: otherwise another thread could run and end the task before it was
    // ever counted.
    work::begin();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      if (pollers_ > 0) poke();
    }
    cv_.notify_all();
    work::notify();
  }
  bool isSerial() const override { return true; }

  // Runs one task if there is one; answers whether it did.
  bool runOne() {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    runTask(this, task);
    // Destroys the captures before the task counts as ended, since their destructors may queue
    // more work and idle() must not hold in between.
    task = nullptr;
    work::end();
    return true;
  }

  // May return with nothing to run, after the slice or on a stop, so callers loop and look again.
  void waitForTask(std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, slice, [&] { return !tasks_.empty() || stop_; });
  }

  void wake() { cv_.notify_all(); }

  // Counted under `mutex_`, so a task queued after the check for tasks always wakes the poll.
  void poke() {
    // The write adds to the eventfd counter and leaves it readable until drained, so a poke that
    // comes just before poll() starts is not lost. A full counter fails the write, but is readable
    // already.
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  void drainPokes() {
    // One read resets the counter however many pokes came. The descriptor is non-blocking, so this
    // returns at once when there were none.
    std::uint64_t count = 0;
    (void)!::read(wakeFd_, &count, sizeof count);
  }

  // Guards tasks_, stop_ and pollers_.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool stop_ = false;
  const int wakeFd_;  // readable while a poller waits and a task has come; -1 when none could be made
  int pollers_ = 0;
};

// Allocated once and never destroyed, so threads still running at process exit can use it. The
// shared_ptr is what makes shared_from_this() work in mainQueue().
MainQueue& mainImpl() {
  static auto* q = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return **q;
}

// Makes the calling thread the main thread while it pumps the queue. Nested loops restore the
// outer value, and the outermost one restores 0, which isMainThread() reads as "no loop running".
class LoopScope {
 public:
  LoopScope() : saved_(mainThreadTid.exchange(currentTid())) {}
  ~LoopScope() { mainThreadTid.store(saved_); }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

 private:
  long saved_;
};

// ---- serial queues ----------------------------------------------------------------------------

class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label) : Queue(std::move(label)) {}
  ~SerialQueue() override {
    bool ownThread = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
      state_->detached = ownThread;
    }
    state_->cv.notify_all();
    if (ownThread) {
      // The last reference went with one of our own tasks: the thread finishes what is queued
      // from the shared state alone, since this object is gone once we return.
      thread_.detach();
    } else if (thread_.joinable()) {
      // The loop leaves only when stopped with an empty queue, so this join waits until every
      // queued task has run.
      thread_.join();
    }
  }

  void async(Task task) override {
    work::begin();
    {
      std::lock_guard lock(state_->mutex);
      state_->tasks.push_back(std::move(task));
      // Started under the lock, so two first calls cannot both create a thread. The lambda holds
      // its own reference to the state, which therefore outlives the queue object if need be.
      if (!thread_.joinable()) thread_ = std::thread([state = state_, self = this] { loop(*state, self); });
    }
    state_->cv.notify_one();
  }
  bool isSerial() const override { return true; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool stop = false;
    bool detached = false;  // the queue object no longer exists
  };

  // Static, because the queue object may go away while the thread still runs. `self` only serves
  // as the current-queue mark.
  static void loop(State& state, const Queue* self) {
    for (;;) {
      Task task;
      const Queue* current = nullptr;
      {
        std::unique_lock lock(state.mutex);
        state.cv.wait(lock, [&] { return state.stop || !state.tasks.empty(); });
        if (state.tasks.empty()) return;
        task = std::move(state.tasks.front());
        state.tasks.pop_front();
        // Once detached, `self` would point to a destroyed object, so the remaining tasks run with
        // no current queue.
        current = state.detached ? nullptr : self;
      }
      runTask(current, task);
      task = nullptr;  // may end the queue object; only `state` is used after this
      work::end();
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

// ---- global concurrent queue ------------------------------------------------------------------

class GlobalQueue final : public Queue {
 public:
  GlobalQueue() : Queue("com.apple.root.default-qos") {}
  void async(Task task) override {
    work::begin();
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Like the platform's pool, add a thread when every worker is busy, so blocking tasks
    // cannot starve the queue.
    if (idleWorkers_ == 0 && workers_ < kMaxWorkers) {
      ++workers_;
      // The thread is detached and its loop never returns, so this object must never be destroyed;
      // globalQueue() keeps it for the life of the process.
      std::thread([this] { loop(); }).detach();
    } else {
      cv_.notify_one();
    }
  }
  bool isSerial() const override { return false; }

 private:
  static constexpr int kMaxWorkers = 64;

  void loop() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        // A new worker counts itself idle too, but the wait tests for tasks first, so it takes one
        // already queued without sleeping.
        ++idleWorkers_;
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        --idleWorkers_;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      runTask(this, task);
      task = nullptr;
      work::end();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  int workers_ = 0;
  int idleWorkers_ = 0;
};

}  // namespace

// ---- Queue ------------------------------------------------------------------------------------

bool Queue::isCurrent() const {
  // The main thread counts as on the main queue even between tasks, but not while another queue is
  // marked as its current one.
  if (this == &mainImpl()) return isMainThread() && (tlsCurrent == this || tlsCurrent == nullptr);
  return tlsCurrent == this;
}

void Queue::sync(const Task& task) {
  if (isSerial() && isCurrent()) {
    task();
    return;
  }
  // Reached when the main thread has another queue marked as current. Waiting here would block the
  // very thread that has to run the task.
  if (this == &mainImpl() && isMainThread()) {
    // The main thread outside a main-queue task (e.g. before the loop runs) is still the main queue.
    CurrentScope scope(this);
    task();
    return;
  }
  // Capturing by reference works because this frame waits for the task. Two serial queues that
  // sync onto each other at the same time wait forever, since only a call from the same queue runs
  // in place.
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    task();
    done.set_value();
  });
  finished.wait();
}

QueuePtr mainQueue() {
  static QueuePtr q = std::static_pointer_cast<Queue>(mainImpl().shared_from_this());
  return q;
}

QueuePtr globalQueue() {
  static auto* q = new QueuePtr(std::make_shared<GlobalQueue>());
  return *q;
}

QueuePtr makeSerialQueue(std::string label) { return std::make_shared<SerialQueue>(std::move(label)); }

const Queue* currentQueue() {
  if (tlsCurrent == nullptr && isMainThread()) return &mainImpl();
  return tlsCurrent;
}

std::string currentQueueLabel() {
  const Queue* q = currentQueue();
  return q == nullptr ? std::string() : q->label();
}

bool isMainThread() {
  long tid = currentTid();
  long main = mainThreadTid.load();
  if (main != 0) return tid == main;
  // With no loop running, the process's initial thread is the main one: on Linux its thread id
  // equals the process id.
  return tid == static_cast<long>(::getpid());
}

void runMain() {
  LoopScope loop;
  auto& q = mainImpl();
  {
    std::lock_guard lock(q.mutex_);
    // A stop asked for before the loop starts is forgotten here.
    q.stop_ = false;
  }
  for (;;) {
    while (q.runOne()) {
      // Looked at after each task, so the task that calls stopMain() is the last to run and the
      // rest stay queued for a later loop.
      std::lock_guard lock(q.mutex_);
      if (q.stop_) break;
    }
    {
      std::lock_guard lock(q.mutex_);
      if (q.stop_) {
        q.stop_ = false;
        return;
      }
    }
    q.waitForTask(std::chrono::milliseconds(50));
  }
}

bool runMainUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  LoopScope loop;
  auto& q = mainImpl();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    if (predicate()) return true;
    if (q.runOne()) continue;
    // The deadline counts only when the queue is empty, and the predicate gets a last chance
    // because another thread may have made it true.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    q.waitForTask(std::chrono::milliseconds(2));
  }
}

void drainMain() {
  LoopScope loop;
  auto& q = mainImpl();
  std::size_t budget;
  {
    std::lock_guard lock(q.mutex_);
    budget = q.tasks_.size();
  }
  // Only what is runnable now: tasks that these tasks add wait for the next drain.
  while (budget-- > 0 && q.runOne()) {
  }
}

MainWake waitForMainOrInput(int fd) {
  auto& q = mainImpl();
  {
    std::lock_guard lock(q.mutex_);
    if (!q.tasks_.empty()) return MainWake::mainQueue;
    // Raised under the same lock as the check for tasks, so a later async() sees a poller and
    // pokes it.
    ++q.pollers_;
  }
  pollfd fds[2] = {{fd, POLLIN, 0}, {q.wakeFd_, POLLIN, 0}};
  // Without a wake descriptor the main queue is looked at again now and then.
  const int ready = ::poll(fds, q.wakeFd_ >= 0 ? 2 : 1, q.wakeFd_ >= 0 ? -1 : 20);
  // Kept for the EINTR test below, since the read in drainPokes() can overwrite errno.
  const int error = errno;
  {
    std::lock_guard lock(q.mutex_);
    --q.pollers_;
    if (q.wakeFd_ >= 0) q.drainPokes();
  }
  // A signal is answered as mainQueue, so the caller may find the queue empty and simply waits
  // again.
  if (ready < 0) return error == EINTR ? MainWake::mainQueue : MainWake::failed;
  // Input wins when both are ready. The queued task is not lost, as the next call finds it before
  // polling.
  return fds[0].revents != 0 ? MainWake::input : MainWake::mainQueue;
}

void stopMain() {
  auto& q = mainImpl();
  {
    std::lock_guard lock(q.mutex_);
    // Set under the lock, so a loop about to sleep either sees the flag or is already waiting when
    // wake() comes.
    q.stop_ = true;
  }
  q.wake();
}

bool idle() { return work::outstanding() == 0; }

// Must not be called from inside a queue task: that task still counts as running, so the wait
// could end only by timeout.
bool waitUntilIdle(double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  bool onMain = isMainThread();
  for (;;) {
    // Read before looking: whatever begins or ends after this ends the wait below at once.
    const std::uint64_t seen = work::changes();
    // Main-queue tasks can run only on this thread here, so it empties that queue itself before
    // asking whether all is idle.
    if (onMain) {
      LoopScope loop;
      while (mainImpl().runOne()) {
      }
    }
    if (idle()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    work::waitForChangeSince(seen, std::chrono::milliseconds(onMain ? 1 : 20));
  }
}

}  // namespace dispatch
