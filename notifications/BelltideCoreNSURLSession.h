#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/net/URLSession.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// Streams one data task into a file. The callbacks run on the session's delegate queue; the
// caller reads error() and response() only after it has seen isDone().
class BelltideCoreDownloadDelegate : public net::URLSessionDelegate {
 public:
  // Replaces any file at the path with an empty one, open for writing.
  explicit BelltideCoreDownloadDelegate(std::filesystem::path filePath);
  ~BelltideCoreDownloadDelegate() override;

  void didReceiveResponse(net::URLSession&, net::URLSessionTask& task, const net::URLResponse& response,
                          std::function<void(net::URLSessionResponseDisposition)> completionHandler) override;
  void didReceiveData(net::URLSession&, net::URLSessionTask& task, std::string_view data) override;
  void didCompleteWithError(net::URLSession&, net::URLSessionTask&, const std::optional<ns::Error>& error) override;
  void didBecomeInvalidWithError(net::URLSession&, const std::optional<ns::Error>& error) override;

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  // Blocks until done or until the time has passed; true when done.
  bool waitUntilDone(double seconds) const;
  std::optional<ns::Error> error() const;
  const std::optional<net::URLResponse>& response() const { return response_; }
  std::int64_t bytesWritten() const { return bytesWritten_; }

 private:
  void recordError(ns::Error error);
  void closeFile();
  void markDone();

  std::filesystem::path filePath_;
  std::FILE* file_ = nullptr;
  std::optional<ns::Error> error_;
  std::optional<net::URLResponse> response_;
  std::int64_t bytesWritten_ = 0;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable doneChanged_;
};

class BelltideCoreNSURLSession {
 public:
  // Largest attachment download, in bytes, counted as the bytes arrive (an announced length alone
  // is not trusted).
  static constexpr std::int64_t kDownloadLimit = 50'000'000;
  static constexpr double kDownloadTimeout = 25;

  // The default configuration with request and resource time-outs of 25 seconds.
  static net::URLSessionConfiguration attachmentDownloadSessionConfiguration();
  // "." and the extension of the name, when that extension is 1 to 16 ASCII letters and digits;
  // nothing otherwise, so a server cannot choose a path or an odd name for the file.
  static std::optional<std::string> fileExtensionFromSuggestedFilename(const std::string& name);
  // Downloads the URL into the file and gives the server's suggested file name. A status outside
  // 2xx, a body past the limit, a write error or a network error is a failure, and then no file is
  // left at the path. Blocks the calling thread, which must not be the main queue's.
  static ns::Result<std::string> downloadItemAtURL(const std::string& url, const std::filesystem::path& file);
  // The same, giving the server's whole response.
  static ns::Result<net::URLResponse> downloadResponseForItemAtURL(const std::string& url,
                                                                   const std::filesystem::path& file);
};
