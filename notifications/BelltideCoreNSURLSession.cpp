/*
 * Downloads an attachment into a file while the calling thread waits.
 * downloadResponseForItemAtURL() starts one data task whose callbacks land in a
 * BelltideCoreDownloadDelegate: the response is checked, chunks are counted and written, and
 * completion closes the file and wakes the waiter. The delegate keeps the first error it meets,
 * and the caller turns that into a failed result and removes the file. Errors are guarded by the
 * mutex, while the response and the byte count are published by the done flag.
 */
#include "notifications/BelltideCoreNSURLSession.h"

#include "platform/net/URLError.h"

#include <cctype>
#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The phone's codes for an answer that is no use and for a body over the size limit.
constexpr std::int64_t kBadServerResponse = -1011;
constexpr std::int64_t kDataLengthExceedsMaximum = -1103;

ns::Error downloadError(std::int64_t code, std::string description) {
  return ns::Error::make(net::NSURLErrorDomain, code, std::move(description));
}

}  // namespace

// A constructor cannot return the failure, so it is recorded as the first error;
// didReceiveResponse() then finds it and cancels the task before a body is read. The error_code
// form of remove keeps a missing old file from throwing.
BelltideCoreDownloadDelegate::BelltideCoreDownloadDelegate(fs::path filePath) : filePath_(std::move(filePath)) {
  std::error_code ec;
  fs::remove(filePath_, ec);
  file_ = std::fopen(filePath_.c_str(), "wb");
  if (!file_) recordError(downloadError(net::NSURLErrorCannotCreateFile, "The file could not be created."));
}

// Covers a delegate that goes away before a completion callback; after one, file_ is null and this
// does nothing.
BelltideCoreDownloadDelegate::~BelltideCoreDownloadDelegate() { closeFile(); }

void BelltideCoreDownloadDelegate::didReceiveResponse(
    net::URLSession&, net::URLSessionTask&, const net::URLResponse& response,
    std::function<void(net::URLSessionResponseDisposition)> completionHandler) {
  response_ = response;
  const bool failedAlready = error().has_value();
  // Any 2xx passes, so 204 is accepted, while 304 or 404 is recorded as a bad answer. An earlier
  // error, such as a file that could not be created, is not overwritten by the status.
  bool usable = !failedAlready && response.statusCode >= 200 && response.statusCode <= 299;
  if (!failedAlready && !usable) {
    recordError(downloadError(kBadServerResponse, "The server answered with status " +
                                                      std::to_string(response.statusCode) + "."));
  }
  // An unannounced length (-1) counts as small; the bytes are counted as they come anyway.
  if (usable && response.expectedContentLength > BelltideCoreNSURLSession::kDownloadLimit) usable = false;
  // The task waits for this answer, so every path through the method has to reach it.
  completionHandler(usable ? net::URLSessionResponseDisposition::Allow : net::URLSessionResponseDisposition::Cancel);
}

void BelltideCoreDownloadDelegate::didReceiveData(net::URLSession&, net::URLSessionTask& task, std::string_view data) {
  if (error()) return;
  // Checked before writing, so the file never grows past the limit. With 49,999,000 bytes written,
  // a chunk of 1,000 lands exactly on 50,000,000 and is kept; one of 1,001 is refused whole.
  if (bytesWritten_ + static_cast<std::int64_t>(data.size()) > BelltideCoreNSURLSession::kDownloadLimit) {
    recordError(downloadError(kDataLengthExceedsMaximum, "The attachment is larger than allowed."));
    task.cancel();
    return;
  }
  if (!file_ || std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    recordError(downloadError(net::NSURLErrorCannotWriteToFile, "The file could not be written."));
    task.cancel();
    return;
  }
  bytesWritten_ += static_cast<std::int64_t>(data.size());
}

// The order matters: closing can still record a write error, and the waiter reads error() as soon
// as markDone() has run.
void BelltideCoreDownloadDelegate::didCompleteWithError(net::URLSession&, net::URLSessionTask&,
                                                        const std::optional<ns::Error>& error) {
  if (error) recordError(*error);
  closeFile();
  markDone();
}

// Ends the wait too when the session becomes invalid without a completed task. After a normal
// completion the file is already closed and the second markDone() changes nothing.
void BelltideCoreDownloadDelegate::didBecomeInvalidWithError(net::URLSession&, const std::optional<ns::Error>& error) {
  if (error) recordError(*error);
  closeFile();
  markDone();
}

bool BelltideCoreDownloadDelegate::waitUntilDone(double seconds) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping and after each wake-up, so a download that is already
  // done returns at once and a spurious wake-up does not count as done.
  return doneChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return isDone(); });
}

std::optional<ns::Error> BelltideCoreDownloadDelegate::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Takes the mutex itself, and the mutex is not recursive, so callers must not hold it.
void BelltideCoreDownloadDelegate::recordError(ns::Error error) {
  std::lock_guard lock(mutex_);
  if (!error_) error_ = std::move(error);  // the first cause is the one worth reporting
}

// Can be called repeatedly: the null pointer left behind prevents a second fclose, which would be
// undefined behaviour.
void BelltideCoreDownloadDelegate::closeFile() {
  if (!file_) return;
  // Buffered bytes that cannot reach the disk make the download a failure, not a short file.
  if (std::fclose(file_) != 0) recordError(downloadError(net::NSURLErrorCannotWriteToFile, "The file could not be written."));
  file_ = nullptr;
}

void BelltideCoreDownloadDelegate::markDone() {
  {
    // The flag is atomic, yet it is set under the mutex so that the change cannot fall between a
    // waiter's test and its sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    done_.store(true, std::memory_order_release);
  }
  doneChanged_.notify_all();
}

net::URLSessionConfiguration BelltideCoreNSURLSession::attachmentDownloadSessionConfiguration() {
  net::URLSessionConfiguration configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
  // The request time-out starts again whenever data arrives, so a slow trickle could outlast it;
  // the resource time-out bounds the whole transfer.
  configuration.timeoutIntervalForRequest = kDownloadTimeout;
  configuration.timeoutIntervalForResource = kDownloadTimeout;
  return configuration;
}

std::optional<std::string> BelltideCoreNSURLSession::fileExtensionFromSuggestedFilename(const std::string& name) {
  // The last dot counts: "photo.JPG" gives ".JPG", "a.tar.gz" gives ".gz", and "photo." gives
  // nothing because the part after the dot is empty.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;  // ".profile" has no extension
  std::string extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 16) return std::nullopt;
  // Read as unsigned char because isalnum is undefined for negative values, which bytes outside
  // ASCII can have as plain char.
  for (unsigned char c : extension) {
    if (!std::isalnum(c)) return std::nullopt;
  }
  return "." + extension;
}

ns::Result<std::string> BelltideCoreNSURLSession::downloadItemAtURL(const std::string& url, const fs::path& file) {
  auto response = downloadResponseForItemAtURL(url, file);
  if (!response) return response.error();
  return response->suggestedFilename;
}

ns::Result<net::URLResponse> BelltideCoreNSURLSession::downloadResponseForItemAtURL(const std::string& url,
                                                                                  const fs::path& file) {
  // Shared with the session, whose invalidation callback may still arrive after this function has
  // returned.
  auto delegate = std::make_shared<BelltideCoreDownloadDelegate>(file);
  auto session = net::URLSession::sessionWithConfiguration(attachmentDownloadSessionConfiguration(), delegate);
  auto task = session->dataTaskWithRequest(net::URLRequest::requestWithURL(url, kDownloadTimeout));
  task->resume();
  // Lets the task just started run to its end, takes no new ones, and then makes the session let
  // go of its delegate.
  session->finishTasksAndInvalidate();

  // The session's time-outs bound the wait; the pause only paces the checks.
  while (!delegate->waitUntilDone(1.0)) {
  }

  std::optional<ns::Error> error = delegate->error();
  // A session that ended with neither an error nor a response would otherwise have the empty
  // optional dereferenced below.
  if (!error && !delegate->response()) error = downloadError(kBadServerResponse, "The server sent no response.");
  if (error) {
    std::error_code ec;
    // The delegate closed the file before it reported done, so no stream is still writing to the
    // path.
    fs::remove(file, ec);
    return *error;
  }
  return *delegate->response();
}
