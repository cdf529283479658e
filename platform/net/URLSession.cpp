/*
 * Creates tasks, runs each resumed one on a detached thread, and winds the session down once it is
 * invalidated. A new task goes into running_ while still suspended and stays there until
 * taskFinished removes it or invalidation clears the list. The session's mutex_ guards that list
 * and the invalidation flags; each task's Shared mutex guards its state and results.
 * invalidateIfDone reads task states while holding mutex_, so code holding a task's mutex must not
 * take mutex_.
 */
#include "platform/net/URLSession.h"

#include "platform/dispatch/Work.h"
#include "platform/net/Transfer.h"
#include "platform/net/URLError.h"

#include <algorithm>
#include <thread>

namespace net {

URLSessionTask::URLSessionTask(std::weak_ptr<URLSession> session, std::uint64_t id, URLRequest request, Kind kind)
    : session_(std::move(session)), identifier_(id), request_(std::move(request)), kind_(kind),
      shared_(std::make_shared<Shared>()) {}

URLSessionTask::~URLSessionTask() = default;

URLSessionTask::State URLSessionTask::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

std::optional<URLResponse> URLSessionTask::response() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->response;
}

std::optional<ns::Error> URLSessionTask::error() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

std::int64_t URLSessionTask::countOfBytesReceived() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->bytesReceived;
}

void URLSessionTask::resume() {
  auto session = session_.lock();
  {
    std::lock_guard lock(shared_->mutex);
    // Checking and changing the state under one lock lets only one of several concurrent resume
    // calls start a thread.
    if (shared_->state != State::Suspended) return;
    shared_->state = State::Running;
  }
  if (!session) return;
  // The thread needs an owning pointer, which is found by looking up this in running_. A task no
  // longer listed there starts nothing.
  std::shared_ptr<URLSessionTask> self;
  {
    std::lock_guard lock(session->mutex_);
    for (const auto& t : session->running_) {
      if (t.get() == this) self = t;
    }
  }
  if (!self) return;
  dispatch::work::begin();
  // The captured pointers keep session and task alive until the transfer returns, even if the
  // caller drops both.
  std::thread([session, self] {
    Transfer::run(session, self);
    dispatch::work::end();
  }).detach();
}

void URLSessionTask::cancel() {
  bool neverStarted = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state == State::Completed || shared_->state == State::Canceling) return;
    // This must be read before the state is overwritten. A running task is only flagged here; its
    // ending is left to its own thread.
    neverStarted = shared_->state == State::Suspended;
    shared_->state = State::Canceling;
    shared_->cancelRequested = true;
  }
  if (!neverStarted) return;
  // A task that never ran completes at once, on the delegate queue like any other.
  auto session = session_.lock();
  if (!session) return;
  std::shared_ptr<URLSessionTask> self;
  {
    std::lock_guard lock(session->mutex_);
    for (const auto& t : session->running_) {
      if (t.get() == this) self = t;
    }
  }
  if (self) Transfer::finish(session, self, std::nullopt, makeURLError(NSURLErrorCancelled, request_.url), {});
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       dispatch::QueuePtr delegateQueue)
    : configuration_(configuration), delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)) {
  if (!delegateQueue_) delegateQueue_ = dispatch::makeSerialQueue("net.URLSession.delegateQueue");
}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(URLSessionConfiguration configuration,
                                                                 std::shared_ptr<URLSessionDelegate> delegate,
                                                                 dispatch::QueuePtr delegateQueue) {
  // The constructor is private, so make_shared could not call it. The session must live in a
  // shared_ptr for weak_from_this and shared_from_this to work.
  return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(delegate), std::move(delegateQueue)));
}

std::shared_ptr<URLSessionTask> URLSession::makeTask(URLRequest request, URLSessionTask::Kind kind) {
  std::lock_guard lock(mutex_);
  auto task = std::shared_ptr<URLSessionTask>(
      new URLSessionTask(weak_from_this(), nextIdentifier_++, std::move(request), kind));
  running_.push_back(task);
  if (invalidating_) {
    // An invalidated session starts nothing: the task ends as cancelled when resumed.
    task->shared_->cancelRequested = true;
  }
  return task;
}

std::shared_ptr<URLSessionTask> URLSession::dataTaskWithRequest(URLRequest request) {
  return makeTask(std::move(request), URLSessionTask::Kind::Data);
}

std::shared_ptr<URLSessionTask> URLSession::dataTaskWithRequest(URLRequest request, DataCompletion completionHandler) {
  auto task = makeTask(std::move(request), URLSessionTask::Kind::Data);
  task->dataCompletion_ = std::move(completionHandler);
  return task;
}

std::shared_ptr<URLSessionTask> URLSession::downloadTaskWithRequest(URLRequest request,
                                                                    DownloadCompletion completionHandler) {
  auto task = makeTask(std::move(request), URLSessionTask::Kind::Download);
  task->downloadCompletion_ = std::move(completionHandler);
  return task;
}

void URLSession::taskFinished(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    running_.erase(std::remove_if(running_.begin(), running_.end(),
                                  [id](const auto& t) { return t->taskIdentifier() == id; }),
                   running_.end());
  }
  // Called after the lock is released, because invalidateIfDone takes the same non-recursive
  // mutex.
  invalidateIfDone();
}

void URLSession::invalidateIfDone() {
  std::shared_ptr<URLSessionDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    // Suspended tasks do not hold up invalidation. With one running and one suspended task this
    // returns early; once the running one is removed, the next call drops the suspended one and
    // goes on.
    bool anyStarted = std::any_of(running_.begin(), running_.end(),
                                  [](const auto& t) { return t->state() != URLSessionTask::State::Suspended; });
    if (!invalidating_ || invalidated_ || anyStarted) return;
    // Set under the lock, so the delegate is told at most once.
    invalidated_ = true;
    running_.clear();
    // The session lets go of its delegate once invalid, as the phone does, so cycles end here.
    delegate = std::move(delegate_);
  }
  if (!delegate) return;
  auto self = shared_from_this();
  delegateQueue_->async([self, delegate] { delegate->didBecomeInvalidWithError(*self, std::nullopt); });
}

void URLSession::finishTasksAndInvalidate() {
  {
    std::lock_guard lock(mutex_);
    invalidating_ = true;
  }
  // With no started task left, no taskFinished call would follow to complete the invalidation, so
  // it is tried here as well.
  invalidateIfDone();
}

void URLSession::invalidateAndCancel() {
  std::vector<std::shared_ptr<URLSessionTask>> tasks;
  {
    std::lock_guard lock(mutex_);
    invalidating_ = true;
    // The loop works on a copy because cancel() locks mutex_ itself for a suspended task, and
    // tasks may leave running_ meanwhile.
    tasks = running_;
  }
  for (const auto& t : tasks) t->cancel();
  // Cancelled tasks no longer count as suspended, so this completes only when they have all left
  // running_; otherwise a later taskFinished does it.
  invalidateIfDone();
}

}  // namespace net
