#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct URLSessionConfiguration {
  // Longest wait for the connection or for the next bytes of a transfer (idle time), in seconds.
  double timeoutIntervalForRequest = 60;
  // Longest a whole transfer may take, in seconds.
  double timeoutIntervalForResource = 7 * 24 * 3600;
  // Redirects followed before a task fails with NSURLErrorHTTPTooManyRedirects.
  long maximumRedirects = 16;

  static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

enum class URLSessionResponseDisposition { Cancel, Allow };

class URLSession;
class URLSessionTask;

// Callbacks of a session's tasks, called on the session's delegate queue, in order. Tasks made with
// a completion handler report to their handler instead.
class URLSessionDelegate {
 public:
  virtual ~URLSessionDelegate() = default;
  // Data tasks only: the transfer goes on once the handler answers Allow; Cancel ends it with
  // NSURLErrorCancelled. Not answering counts as Cancel.
  virtual void didReceiveResponse(URLSession&, URLSessionTask&, const URLResponse&,
                                  std::function<void(URLSessionResponseDisposition)> completionHandler) {
    completionHandler(URLSessionResponseDisposition::Allow);
  }
  virtual void didReceiveData(URLSession&, URLSessionTask&, std::string_view) {}
  virtual void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<ns::Error>&) {}
  virtual void didBecomeInvalidWithError(URLSession&, const std::optional<ns::Error>&) {}
};

using DataCompletion =
    std::function<void(std::string data, std::optional<URLResponse> response, std::optional<ns::Error> error)>;
// The file at location is removed when the handler returns: move or copy it there.
using DownloadCompletion = std::function<void(std::optional<std::filesystem::path> location,
                                              std::optional<URLResponse> response, std::optional<ns::Error> error)>;

class URLSessionTask {
 public:
  enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

  std::uint64_t taskIdentifier() const { return identifier_; }
  const URLRequest& originalRequest() const { return request_; }
  // Starts a suspended task; does nothing otherwise.
  void resume();
  // Ends the task with NSURLErrorCancelled unless it has already completed.
  void cancel();
  State state() const;
  std::optional<URLResponse> response() const;
  std::optional<ns::Error> error() const;
  std::int64_t countOfBytesReceived() const;

  URLSessionTask(const URLSessionTask&) = delete;
  URLSessionTask& operator=(const URLSessionTask&) = delete;
  ~URLSessionTask();

 private:
  friend class URLSession;
  friend struct Transfer;
  enum class Kind { Data, Download };
  URLSessionTask(std::weak_ptr<URLSession> session, std::uint64_t id, URLRequest request, Kind kind);

  std::weak_ptr<URLSession> session_;
  std::uint64_t identifier_;
  URLRequest request_;
  Kind kind_;
  DataCompletion dataCompletion_;
  DownloadCompletion downloadCompletion_;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Loads http and https URLs with libcurl, one thread per running task. Other schemes, also as
// redirect targets, fail with NSURLErrorUnsupportedURL.
class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  // A null delegate queue gives the session a serial queue of its own.
  static std::shared_ptr<URLSession> sessionWithConfiguration(URLSessionConfiguration configuration,
                                                              std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                                              dispatch::QueuePtr delegateQueue = nullptr);

  std::shared_ptr<URLSessionTask> dataTaskWithRequest(URLRequest request);
  std::shared_ptr<URLSessionTask> dataTaskWithRequest(URLRequest request, DataCompletion completionHandler);
  std::shared_ptr<URLSessionTask> downloadTaskWithRequest(URLRequest request, DownloadCompletion completionHandler);

  // No new tasks after either; the delegate hears didBecomeInvalidWithError once the tasks are done.
  void finishTasksAndInvalidate();
  void invalidateAndCancel();

  const URLSessionConfiguration& configuration() const { return configuration_; }
  const dispatch::QueuePtr& delegateQueue() const { return delegateQueue_; }
  const std::shared_ptr<URLSessionDelegate>& delegate() const { return delegate_; }

  ~URLSession();

 private:
  friend class URLSessionTask;
  friend struct Transfer;
  URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
             dispatch::QueuePtr delegateQueue);
  std::shared_ptr<URLSessionTask> makeTask(URLRequest request, URLSessionTask::Kind kind);
  void taskFinished(std::uint64_t id);
  void invalidateIfDone();

  URLSessionConfiguration configuration_;
  std::shared_ptr<URLSessionDelegate> delegate_;
  dispatch::QueuePtr delegateQueue_;
  std::mutex mutex_;
  std::uint64_t nextIdentifier_ = 1;
  std::vector<std::shared_ptr<URLSessionTask>> running_;
  bool invalidating_ = false;
  bool invalidated_ = false;
};

}  // namespace net
