#pragma once

#include "platform/net/URLSession.h"

#include <atomic>

namespace net {

// One task's transfer on libcurl, run on a thread of its own, and the task's ending.
struct Transfer {
  class Curl;
  static void run(const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task);
  // Records the outcome and reports it on the delegate queue. The body is the data of a data task
  // with a completion handler, or the path of a download's file.
  static void finish(const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
                     std::optional<URLResponse> response, std::optional<ns::Error> error, std::string body);
};

struct URLSessionTask::Shared {
  mutable std::mutex mutex;
  State state = State::Suspended;
  std::optional<URLResponse> response;
  std::optional<ns::Error> error;
  std::int64_t bytesReceived = 0;
  std::atomic<bool> cancelRequested{false};
};

// Parses a Content-Disposition value for its file name (filename= or filename*=UTF-8''...).
std::optional<std::string> fileNameFromContentDisposition(const std::string& value);
// Reduces a name a server gave to a bare file name: no folders, no "." or "..", no control bytes.
std::optional<std::string> bareFileName(const std::string& name);

}  // namespace net
