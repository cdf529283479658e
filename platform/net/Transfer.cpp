/*
 * Runs one HTTP transfer with libcurl on the calling thread and reports its outcome on the
 * session's delegate queue. The URL is checked first; then libcurl's callbacks collect headers,
 * announce the response before the first body bytes, and send the body to a temporary file, the
 * delegate or memory. The progress callback is where cancelling and idle timeouts stop the
 * transfer. Each path through run ends in one call of finish, which marks the task completed and
 * then queues the completion handler or delegate call. State that other threads see sits behind
 * the task's shared mutex.
 */
#include "platform/net/Transfer.h"

#include "platform/net/URLError.h"

#include <curl/curl.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

namespace net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Several transfers may start at once, and call_once lets one of them do the global setup while
// the others wait for it.
void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlErrorRow {
  CURLcode code;
  URLErrorCode error;
};

// The array size must match the rows: a surplus row does not compile, and a missing one leaves a
// zeroed entry whose code equals CURLE_OK.
constexpr std::array<CurlErrorRow, 14> kCurlErrors{{
    {CURLE_UNSUPPORTED_PROTOCOL, NSURLErrorUnsupportedURL},
    {CURLE_URL_MALFORMAT, NSURLErrorBadURL},
    {CURLE_COULDNT_RESOLVE_HOST, NSURLErrorCannotFindHost},
    {CURLE_COULDNT_CONNECT, NSURLErrorCannotConnectToHost},
    {CURLE_OPERATION_TIMEDOUT, NSURLErrorTimedOut},
    {CURLE_TOO_MANY_REDIRECTS, NSURLErrorHTTPTooManyRedirects},
    {CURLE_GOT_NOTHING, NSURLErrorNetworkConnectionLost},
    {CURLE_RECV_ERROR, NSURLErrorNetworkConnectionLost},
    {CURLE_SEND_ERROR, NSURLErrorNetworkConnectionLost},
    {CURLE_PARTIAL_FILE, NSURLErrorNetworkConnectionLost},
    {CURLE_SSL_CONNECT_ERROR, NSURLErrorSecureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, NSURLErrorServerCertificateUntrusted},
    {CURLE_SSL_CACERT_BADFILE, NSURLErrorSecureConnectionFailed},
    {CURLE_WRITE_ERROR, NSURLErrorCannotWriteToFile},
}};

URLErrorCode errorForCurl(CURLcode code) {
  for (const auto& row : kCurlErrors) {
    if (row.code == code) return row.error;
  }
  // Codes without a row end up here, including the one for an abort by a callback, which is why
  // run looks at its own flags first.
  return NSURLErrorUnknown;
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 0x7f may have.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes only a complete escape: "a%20b" becomes "a b", while "100%" and "%zz" stay as they
    // are.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The scheme of a URL text ("" when it has none): letters, digits, "+", "-", "." before a colon.
std::string schemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 0; i < colon; ++i) {
    unsigned char ch = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') return {};
  }
  return url.substr(0, colon);
}

// The answer of a delegate to a response; an answer never given counts as Cancel.
struct DispositionAnswer {
  std::promise<URLSessionResponseDisposition> promise;
  std::atomic<bool> answered{false};
  void answer(URLSessionResponseDisposition d) {
    // Only the first answer counts; a second set_value on the same promise would throw.
    if (!answered.exchange(true)) promise.set_value(d);
  }
  ~DispositionAnswer() { answer(URLSessionResponseDisposition::Cancel); }
};

}  // namespace

// State of a single transfer, used for one run. Work put on the delegate queue captures the
// session and task pointers and not this object, which may be gone when the work runs.
class Transfer::Curl {
 public:
  Curl(std::shared_ptr<URLSession> session, std::shared_ptr<URLSessionTask> task)
      : session_(std::move(session)), task_(std::move(task)) {}

  void run();

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onBody(char* data, size_t size, size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  bool deliverResponse();
  // A data task with a completion handler gets its whole body there, so the delegate is used only
  // when there is none. Download tasks do not stream to the delegate.
  bool wantsDelegate() const {
    return task_->kind_ == URLSessionTask::Kind::Data && !task_->dataCompletion_ && session_->delegate();
  }
  void touch() { lastActivity_ = SteadyClock::now(); }

  std::shared_ptr<URLSession> session_;
  std::shared_ptr<URLSessionTask> task_;
  CURL* curl_ = nullptr;
  // Headers of the latest response only; onHeader empties it at each status line.
  HeaderList headers_;
  // Unset until deliverResponse has run, which is how onBody and run tell whether the response is
  // still to be announced.
  std::optional<URLResponse> response_;
  std::string body_;
  std::FILE* file_ = nullptr;
  std::string filePath_;
  bool cancelledByDelegate_ = false;
  bool timedOut_ = false;
  bool writeFailed_ = false;
  // In seconds without header or body data, not for the transfer as a whole.
  double idleLimit_ = 60;
  SteadyClock::time_point lastActivity_ = SteadyClock::now();
};

size_t Transfer::Curl::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer::Curl*>(self);
  std::string line(data, size * count);
  t->touch();
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers_.clear();  // a new response of a redirect chain (or after 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    t->headers_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t Transfer::Curl::onBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer::Curl*>(self);
  size_t n = size * count;
  t->touch();
  // Returning fewer bytes than offered makes libcurl stop with a write error; run turns that into
  // the real reason from the flags.
  if (!t->response_ && !t->deliverResponse()) return 0;
  if (t->task_->shared_->cancelRequested) return 0;
  {
    std::lock_guard lock(t->task_->shared_->mutex);
    t->task_->shared_->bytesReceived += static_cast<std::int64_t>(n);
  }
  if (t->file_ != nullptr) {
    if (std::fwrite(data, 1, n, t->file_) != n) {
      t->writeFailed_ = true;
      return 0;
    }
  } else if (t->wantsDelegate()) {
    auto session = t->session_;
    auto task = t->task_;
    // The bytes are copied into the block because libcurl's buffer is valid only during this
    // callback.
    session->delegateQueue()->async([session, task, chunk = std::string(data, n)] {
      if (auto d = session->delegate()) d->didReceiveData(*session, *task, chunk);
    });
  } else {
    t->body_.append(data, n);
  }
  return n;
}

// libcurl calls this regularly even while no data arrives, so a stalled transfer can still be
// stopped; a nonzero result aborts it.
int Transfer::Curl::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer::Curl*>(self);
  if (t->task_->shared_->cancelRequested) return 1;
  std::chrono::duration<double> idle = SteadyClock::now() - t->lastActivity_;
  if (idle.count() > t->idleLimit_) {
    // Recorded because the abort alone would not tell a timeout from another stop.
    t->timedOut_ = true;
    return 1;
  }
  return 0;
}

// Builds the response from the handle and the collected headers, publishes it, and asks the
// delegate, if one is wanted, whether to go on. Returns false only when the task was cancelled or
// the delegate refused. It needs a live curl_ handle.
bool Transfer::Curl::deliverResponse() {
  URLResponse r;
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  r.statusCode = status;
  // Stays -1 when the server did not announce a length.
  curl_off_t length = -1;
  curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  r.expectedContentLength = length;
  char* effective = nullptr;
  curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective);
  r.url = effective != nullptr ? effective : task_->request_.url;
  r.headers = headers_;
  if (auto type = r.valueForHTTPHeaderField("Content-Type")) {
    std::string value = *type;
    size_t semi = value.find(';');
    // For text/html; charset="UTF-8" the type becomes "text/html" and the encoding "utf-8",
    // without quotes.
    r.mimeType = lower(trim(value.substr(0, semi)));
    if (semi != std::string::npos) {
      std::string params = lower(value.substr(semi + 1));
      if (auto at = params.find("charset="); at != std::string::npos) {
        std::string cs = trim(params.substr(at + 8));
        cs = cs.substr(0, cs.find(';'));
        if (!cs.empty() && cs.front() == '"') cs = cs.substr(1, cs.find('"', 1) - 1);
        r.textEncodingName = cs;
      }
    }
  }
  std::optional<std::string> name;
  if (auto disposition = r.valueForHTTPHeaderField("Content-Disposition")) {
    // The header's name is preferred, then the last part of the URL path, then "Unknown".
    if (auto n = fileNameFromContentDisposition(*disposition)) name = bareFileName(*n);
  }
  if (!name) {
    CURLU* u = curl_url();
    char* path = nullptr;
    if (curl_url_set(u, CURLUPART_URL, r.url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path != nullptr) {
      std::string p = path;
      // Decoding comes before the cut to a bare name, so an escaped slash counts as a separator
      // too: "a%2Fb.txt" gives "b.txt".
      name = bareFileName(percentDecoded(p.substr(p.find_last_of('/') + 1)));
    }
    curl_free(path);
    curl_url_cleanup(u);
  }
  r.suggestedFilename = name.value_or("Unknown");
  // Set before the delegate is asked, so later body chunks do not announce the response again.
  response_ = r;
  {
    std::lock_guard lock(task_->shared_->mutex);
    task_->shared_->response = r;
  }
  if (!wantsDelegate()) return true;

  auto answer = std::make_shared<DispositionAnswer>();
  auto decided = answer->promise.get_future();
  auto session = session_;
  auto task = task_;
  session->delegateQueue()->async([session, task, r, answer = std::move(answer)]() mutable {
    auto d = session->delegate();
    // The delegate may have gone since the check above; with nobody to ask, the transfer goes on.
    if (!d) {
      answer->answer(URLSessionResponseDisposition::Allow);
      return;
    }
    std::function<void(URLSessionResponseDisposition)> handler = [answer](URLSessionResponseDisposition v) {
      answer->answer(v);
    };
    // Drops this block's own reference, so only the handler keeps the answer alive. Otherwise a
    // handler discarded without a call would not count as Cancel until the block itself was
    // destroyed.
    answer.reset();
    d->didReceiveResponse(*session, *task, r, std::move(handler));
  });
  // onProgress cannot run while this thread waits here, so the wait wakes every 50 ms to notice a
  // cancelled task.
  while (decided.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (task_->shared_->cancelRequested) return false;
  }
  if (decided.get() == URLSessionResponseDisposition::Cancel) {
    // Lets run report a cancelled transfer instead of the write error that libcurl returns for it.
    cancelledByDelegate_ = true;
    return false;
  }
  return true;
}

void Transfer::Curl::run() {
  const URLRequest& request = task_->request_;
  const std::string& url = request.url;
  // A task cancelled before it started ends here, before a temporary file or a curl handle is
  // made.
  if (task_->shared_->cancelRequested) {
    Transfer::finish(session_, task_, std::nullopt, makeURLError(NSURLErrorCancelled, url), {});
    return;
  }

  // Only http and https, checked before anything goes on the wire.
  std::string schemeText = lower(schemeOf(url));
  // A text without a scheme passes this test and fails below as a bad URL. "localhost:8080/x" is
  // refused here, because "localhost" reads as its scheme.
  if (!schemeText.empty() && schemeText != "http" && schemeText != "https") {
    Transfer::finish(session_, task_, std::nullopt, makeURLError(NSURLErrorUnsupportedURL, url), {});
    return;
  }
  CURLU* u = curl_url();
  bool parsed = !schemeText.empty() && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  if (!parsed) {
    Transfer::finish(session_, task_, std::nullopt, makeURLError(NSURLErrorBadURL, url), {});
    return;
  }

  if (task_->kind_ == URLSessionTask::Kind::Download) {
    std::string pattern = (std::filesystem::temp_directory_path() / "moodmere-download-XXXXXX").string();
    // mkstemp replaces the X characters in place, so pattern then holds the real path.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
      // fdopen takes over the descriptor only when it succeeds; otherwise it still has to be
      // closed here.
      if (fd >= 0) ::close(fd);
      Transfer::finish(session_, task_, std::nullopt, makeURLError(NSURLErrorCannotCreateFile, url), {});
      return;
    }
    filePath_ = pattern;
  }

  initialiseCurl();
  curl_ = curl_easy_init();
  const auto& config = session_->configuration();
  // The shorter limit wins: a request with 10 and a session with 60 give 10. A request value of 0
  // or less, or NaN, falls back to the session's.
  idleLimit_ = std::min(request.timeoutInterval, config.timeoutIntervalForRequest);
  if (!(idleLimit_ > 0)) idleLimit_ = config.timeoutIntervalForRequest;
  auto millis = [](double seconds) {
    // The lower bound keeps the result at 1 ms or more, since libcurl does not take 0 as an
    // immediate timeout; the upper bound keeps the conversion to long in range.
    return static_cast<long>(std::clamp(seconds, 0.001, 1e9) * 1000);
  };

  curl_slist* headerList = nullptr;
  for (const auto& [name, value] : request.headers) {
    headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
  }
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes as the first URL, which the check above cannot do.
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, std::max(0L, config.maximumRedirects));
  // Keeps libcurl from using signals for timeouts, which does not work well with several threads.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, millis(idleLimit_));
  // Limits the whole transfer, however active it is; the idle limit is enforced by onProgress.
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, millis(config.timeoutIntervalForResource));
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, "Moodmere");
  if (request.httpMethod != "GET") curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
  if (headerList != nullptr) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Transfer::Curl::onHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::Curl::onBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  // Without this libcurl does not call the progress function, and neither cancelling nor the idle
  // limit would work during a stall.
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Transfer::Curl::onProgress);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);

  // Starts the idle clock now, so time spent on setup does not count.
  touch();
  CURLcode rc = curl_easy_perform(curl_);
  // A response with an empty body may not reach onBody, so it is announced here. This must come
  // before the cleanup, because deliverResponse queries the handle.
  if (rc == CURLE_OK && !response_ && !deliverResponse()) rc = CURLE_ABORTED_BY_CALLBACK;
  curl_easy_cleanup(curl_);
  curl_slist_free_all(headerList);
  // Buffered bytes may reach the disk only in fclose, so its failure also counts as a failed
  // write.
  if (file_ != nullptr && std::fclose(file_) != 0 && rc == CURLE_OK) writeFailed_ = true;
  file_ = nullptr;

  std::optional<ns::Error> error;
  // The flags come before rc because a callback's stop shows up in rc only as a write error or an
  // abort. An HTTP status such as 404 is no error here and arrives as a normal response.
  if (task_->shared_->cancelRequested || cancelledByDelegate_) {
    error = makeURLError(NSURLErrorCancelled, url);
  } else if (timedOut_) {
    error = makeURLError(NSURLErrorTimedOut, url);
  } else if (writeFailed_) {
    error = makeURLError(NSURLErrorCannotWriteToFile, url);
  } else if (rc != CURLE_OK) {
    error = makeURLError(errorForCurl(rc), url);
  }
  // A failed download leaves no partial file, and the cleared path tells finish there is nothing
  // to hand over.
  if (error && !filePath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(filePath_, ec);
    filePath_.clear();
  }
  Transfer::finish(session_, task_, response_, error,
                   task_->kind_ == URLSessionTask::Kind::Download ? filePath_ : std::move(body_));
}

// Blocks until the transfer has ended; the handlers run later on the delegate queue.
void Transfer::run(const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task) {
  Curl(session, task).run();
}

// For a download, body carries the path of the temporary file; for a data task it carries the
// bytes received.
void Transfer::finish(const std::shared_ptr<URLSession>& session, const std::shared_ptr<URLSessionTask>& task,
                      std::optional<URLResponse> response, std::optional<ns::Error> error, std::string body) {
  {
    std::lock_guard lock(task->shared_->mutex);
    // Set before the handlers are queued, so they already see the task as completed.
    task->shared_->state = URLSessionTask::State::Completed;
    task->shared_->error = error;
    if (response) task->shared_->response = response;
  }
  session->delegateQueue()->async([session, task, response = std::move(response), error = std::move(error),
                                   body = std::move(body)]() mutable {
    if (task->kind_ == URLSessionTask::Kind::Download) {
      std::optional<std::filesystem::path> location;
      if (!error && !body.empty()) location = std::filesystem::path(body);
      if (task->downloadCompletion_) task->downloadCompletion_(location, response, error);
      // The temporary file lives only until the handler returns, so a handler that wants to keep
      // it must move or copy it before then.
      if (location) {
        std::error_code ec;
        std::filesystem::remove(*location, ec);
      }
    } else if (task->dataCompletion_) {
      // With an error the handler gets an empty body, even if part of it had arrived.
      task->dataCompletion_(error ? std::string() : std::move(body), response, error);
    } else if (auto d = session->delegate()) {
      d->didCompleteWithError(*session, *task, error);
    }
    // Handlers may hold what holds the task: let go of them once they ran.
    task->dataCompletion_ = nullptr;
    task->downloadCompletion_ = nullptr;
    // Comes last, so the session learns of the end only after the handlers have run.
    session->taskFinished(task->taskIdentifier());
  });
}

std::optional<std::string> fileNameFromContentDisposition(const std::string& value) {
  // Only used for searching; lowering keeps the length, so positions found in it also fit value,
  // whose case is preserved in the result.
  std::string lowered = lower(value);
  if (auto at = lowered.find("filename*="); at != std::string::npos) {
    std::string v = trim(value.substr(at + 10));
    v = v.substr(0, v.find(';'));
    // The extended form is tried first: UTF-8''a%20b.txt gives "a b.txt". The charset before the
    // two quotes is not used, and a value without them falls through to the plain form.
    if (auto quote = v.find("''"); quote != std::string::npos) return percentDecoded(v.substr(quote + 2));
  }
  size_t at = 0;
  while ((at = lowered.find("filename=", at)) != std::string::npos) {
    if (at > 0 && lowered[at - 1] == '*') {
      at += 9;
      continue;
    }
    std::string v = trim(value.substr(at + 9));
    if (!v.empty() && v.front() == '"') {
      size_t end = v.find('"', 1);
      // Inside quotes a semicolon belongs to the name: "a;b.txt" stays whole, while the unquoted
      // form below ends at the semicolon. A missing closing quote takes the rest of the text.
      return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return trim(v.substr(0, v.find(';')));
  }
  return std::nullopt;
}

std::optional<std::string> bareFileName(const std::string& name) {
  // Both kinds of slash separate, so "dir/a.txt" and "dir\a.txt" each give "a.txt".
  std::string base = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
  std::string clean;
  for (char c : base) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.push_back(c);
  }
  clean = trim(clean);
  // Names that are empty or stand for a directory give nullopt, so the caller moves on to its next
  // source for a name.
  if (clean.empty() || clean == "." || clean == "..") return std::nullopt;
  return clean;
}

}  // namespace net
