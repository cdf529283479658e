/*
 * Runs URL sessions against a local server whose replies are scripted per test, and checks what
 * completions and delegates are told. Most tests build a Server, send a request through fetch()
 * and inspect the DataOutcome it returns; the delegate, cancel and download tests start their
 * tasks directly. Completions run on the session's queue while the test thread waits on a future
 * with a time limit, so results cross between threads through promises or under a lock. Each
 * server is declared before the requests that need it and stops when its scope ends.
 */
#include "HttpServer.h"
#include "tests/support/Patience.h"

#include "platform/net/Transfer.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

namespace {

using testing_http::Reply;
using testing_http::Server;

struct DataOutcome {
  std::string data;
  std::optional<net::URLResponse> response;
  std::optional<ns::Error> error;
  bool onSessionQueue = false;
};

// Completions own the promise they settle, so a late one after a timed-out wait lands in live memory.
DataOutcome fetch(const std::shared_ptr<net::URLSession>& session, net::URLRequest request) {
  auto done = std::make_shared<std::promise<DataOutcome>>();
  auto future = done->get_future();
  // The delegate queue is captured so that the completion itself can tell whether it is running
  // there; by the time the future is read, that is past knowing.
  auto task = session->dataTaskWithRequest(std::move(request), [done, queue = session->delegateQueue()](std::string data, auto response, auto error) {
    done->set_value({std::move(data), std::move(response), std::move(error), queue->isCurrent()});
  });
  task->resume();
  // A task that never completes fails the test and yields an empty outcome instead of hanging the
  // run.
  if (future.wait_for(patience::kDuration) != std::future_status::ready) {
    ADD_FAILURE() << "the task never completed";
    return {};
  }
  return future.get();
}

// Builds a new session for each call, so nothing set up in one fetch carries over to the next.
DataOutcome fetch(const std::string& url, net::URLSessionConfiguration config = {}) {
  return fetch(net::URLSession::sessionWithConfiguration(config), net::URLRequest::requestWithURL(url));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The header has mixed case and a quoted charset, yet the type is expected in lower case and the
// charset without quotes. The file name comes from the last path component, with the query "?x=1"
// left out.
TEST(URLSession, DataTaskReportsTheResponseAndBodyOnItsOwnQueue) {
  Server server([](const std::string&) {
    Reply r;
    r.headers = {{"Content-Type", "Text/Plain; charset=\"utf-8\""}};
    r.body = "hello there";
    return r;
  });
  auto out = fetch(server.url("/notes/today.txt?x=1"));
  ASSERT_FALSE(out.error) << out.error->localizedDescription();
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.data, "hello there");
  EXPECT_EQ(out.response->statusCode, 200);
  // The server announces the body's own size, and "hello there" is 11 bytes.
  EXPECT_EQ(out.response->expectedContentLength, 11);
  EXPECT_EQ(out.response->mimeType, "text/plain");
  EXPECT_EQ(out.response->textEncodingName, "utf-8");
  EXPECT_EQ(out.response->suggestedFilename, "today.txt");
  EXPECT_TRUE(out.onSessionQueue);
}

// An HTTP status such as 404 means the exchange itself worked, so the caller gets a response and
// no error.
TEST(URLSession, ServerErrorsAreResponsesNotErrors) {
  Server server([](const std::string&) {
    Reply r;
    r.status = 404;
    r.body = "missing";
    return r;
  });
  auto out = fetch(server.url("/nope"));
  EXPECT_FALSE(out.error);
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->statusCode, 404);
}

TEST(URLSession, SuggestedFileNameIsAlwaysABareName) {
  struct Case {
    std::string path;
    std::string disposition;
    std::string expected;
  };
  // A name in the header wins over the one in the path, and percent escapes are decoded in both.
  // Directories are dropped, so "../../etc/passwd" becomes "passwd". A header name of ".." is no
  // file name, so the path's "download" is used, and "/" with no header offers nothing, which
  // gives "Unknown".
  const std::vector<Case> cases = {
      {"/img/cat.png", "", "cat.png"},
      {"/img/with%20space.jpg", "", "with space.jpg"},
      {"/", "", "Unknown"},
      {"/download", "attachment; filename=\"report.pdf\"", "report.pdf"},
      {"/download", "attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"/download", "attachment; filename*=UTF-8''caf%C3%A9.gif", "caf\xC3\xA9.gif"},
      {"/download", "attachment; filename=\"..\"", "download"},
  };
  for (const auto& c : cases) {
    // Capturing the row by reference works because the server lives inside the loop body and joins
    // its threads before the next row begins.
    Server server([&](const std::string&) {
      Reply r;
      if (!c.disposition.empty()) r.headers = {{"Content-Disposition", c.disposition}};
      r.body = "x";
      return r;
    });
    auto out = fetch(server.url(c.path));
    ASSERT_TRUE(out.response) << c.path;
    EXPECT_EQ(out.response->suggestedFilename, c.expected) << c.path << " " << c.disposition;
  }
}

TEST(URLSession, UnannouncedLengthReadsToTheEnd) {
  Server server([](const std::string&) {
    Reply r;
    // Without a Content-Length the client learns the size only when the connection closes, so the
    // expected length is -1 while all four pieces of 25,000 bytes must still arrive.
    r.announceLength = false;
    r.body = std::string(100'000, 'z');
    r.chunks = 4;
    return r;
  });
  auto out = fetch(server.url("/stream"));
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.response->expectedContentLength, -1);
  EXPECT_EQ(out.data.size(), 100'000u);
}

TEST(URLSession, RefusesSchemesOtherThanHttpAndHttps) {
  struct Case {
    std::string url;
    long code;
  };
  // Two kinds of refusal are kept apart: text with a scheme the session does not serve is
  // unsupported, and text with no scheme is a bad URL. No server runs in this test.
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/file", net::NSURLErrorUnsupportedURL},
      {"file:///etc/passwd", net::NSURLErrorUnsupportedURL},
      {"gopher://127.0.0.1/", net::NSURLErrorUnsupportedURL},
      {"javascript:alert(1)", net::NSURLErrorUnsupportedURL},
      {"no scheme at all", net::NSURLErrorBadURL},
      {"", net::NSURLErrorBadURL},
  };
  for (const auto& c : cases) {
    auto out = fetch(c.url);
    ASSERT_TRUE(out.error) << c.url;
    EXPECT_EQ(out.error->domain, net::NSURLErrorDomain);
    EXPECT_EQ(out.error->code, c.code) << c.url;
    // The error carries the requested text unchanged, even where it could not be read as a URL.
    EXPECT_EQ(out.error->userInfo[net::NSURLErrorFailingURLStringErrorKey], c.url);
    EXPECT_FALSE(out.response);
  }
}

// /hop/N redirects to /hop/N-1 until /hop/0 answers; /away/X redirects to X.
Reply redirecting(const Server* const* self, const std::string& path) {
  Reply r;
  if (path.rfind("/hop/", 0) == 0) {
    // Skips the five characters of "/hop/": "/hop/3" gives 3, and the Location then ends in
    // "/hop/2".
    int n = std::stoi(path.substr(5));
    if (n == 0) {
      r.body = "arrived";
      return r;
    }
    r.status = 302;
    r.headers = {{"Location", (*self)->url("/hop/" + std::to_string(n - 1))}};
  } else if (path.rfind("/away/", 0) == 0) {
    r.status = 301;
    r.headers = {{"Location", path.substr(6)}};
  }
  return r;
}

TEST(URLSession, FollowsABoundedNumberOfRedirectsToHttpOnly) {
  // The handler needs the server's own address, but the server is constructed from the handler.
  // The handler therefore holds a pointer to this pointer, which is filled in before the first
  // request is made.
  const Server* self = nullptr;
  Server server([&](const std::string& path) { return redirecting(&self, path); });
  self = &server;
  net::URLSessionConfiguration config;
  // The limit is tested from both sides: /hop/3 needs exactly three redirects to reach /hop/0,
  // while /hop/4 needs a fourth and fails.
  config.maximumRedirects = 3;

  auto ok = fetch(server.url("/hop/3"), config);
  ASSERT_FALSE(ok.error);
  EXPECT_EQ(ok.data, "arrived");
  // The response describes the last address reached, not the one asked for, and the suggested name
  // "0" follows from it.
  EXPECT_EQ(ok.response->url, server.url("/hop/0"));
  EXPECT_EQ(ok.response->suggestedFilename, "0");

  auto tooMany = fetch(server.url("/hop/4"), config);
  ASSERT_TRUE(tooMany.error);
  EXPECT_EQ(tooMany.error->code, net::NSURLErrorHTTPTooManyRedirects);

  // The scheme rule holds for redirect targets too; checking only the first URL would let an http
  // address lead to a local file.
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    auto out = fetch(server.url("/away/" + target), config);
    ASSERT_TRUE(out.error) << target;
    EXPECT_EQ(out.error->code, net::NSURLErrorUnsupportedURL) << target;
  }
}

TEST(URLSession, RequestTimeOutEndsAnIdleTransfer) {
  Server server([](const std::string&) {
    Reply r;
    // Far longer than the request's 0.3 s, so only the timeout can end the task. The server's
    // destructor cuts this delay short, which keeps the test from lasting ten seconds.
    r.delayBeforeHeaders = 10;
    return r;
  });
  auto start = std::chrono::steady_clock::now();
  auto out = fetch(net::URLSession::sessionWithConfiguration({}),
                   net::URLRequest::requestWithURL(server.url("/slow"), 0.3));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, net::NSURLErrorTimedOut);
  EXPECT_EQ(out.error->localizedDescription(), "The request timed out.");
  // The bound is loose on purpose: a busy machine may be late, but an end before 10 s still cannot
  // come from the server's answer.
  EXPECT_LT(secondsSince(start), 10.0) << "ended before the server answered";
}

TEST(URLSession, ResourceTimeOutEndsATransferThatKeepsTrickling) {
  Server server([](const std::string&) {
    Reply r;
    r.body = std::string(50, 'a');
    // One byte per piece, so 49 pauses of 0.1 s keep the transfer alive for about 4.9 s, well past
    // the 0.8 s allowed for the whole resource.
    r.chunks = 50;
    r.delayBetweenChunks = 0.1;  // never idle for long, but 5 s in all
    return r;
  });
  net::URLSessionConfiguration config;
  config.timeoutIntervalForRequest = 2;
  config.timeoutIntervalForResource = 0.8;
  // Never idle for the request's 2 s, so only the resource's limit can end it before the trickle does.
  auto out = fetch(server.url("/trickle"), config);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, net::NSURLErrorTimedOut);
}

TEST(URLSession, ConnectionRefusedIsReported) {
  // Borrows a port the system just handed out, then closes the server before fetching, so the
  // address is valid but nothing from this test listens there.
  int port = 0;
  {
    Server closed([](const std::string&) { return Reply{}; });
    port = closed.port();
  }
  auto out = fetch("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, net::NSURLErrorCannotConnectToHost);
}

// Records what a delegate sees, and refuses bodies announced over a limit.
class RecordingDelegate : public net::URLSessionDelegate {
 public:
  explicit RecordingDelegate(std::int64_t limit) : limit_(limit) {}

  void didReceiveResponse(net::URLSession& session, net::URLSessionTask&, const net::URLResponse& response,
                          std::function<void(net::URLSessionResponseDisposition)> handler) override {
    std::lock_guard lock(mutex);
    events.push_back("response " + std::to_string(response.expectedContentLength));
    // Added only when the callback runs on the wrong queue, so a test that compares the whole list
    // of events fails on it.
    if (!session.delegateQueue()->isCurrent()) events.push_back("off queue");
    // A length equal to the limit is allowed and one byte more is cancelled. An unannounced length
    // of -1 is below a limit of zero or more, so it passes.
    handler(response.expectedContentLength > limit_ ? net::URLSessionResponseDisposition::Cancel
                                                    : net::URLSessionResponseDisposition::Allow);
  }
  void didReceiveData(net::URLSession&, net::URLSessionTask&, std::string_view data) override {
    std::lock_guard lock(mutex);
    // The body may arrive in any number of parts, so a run of them counts as one "data" entry and
    // the expected list does not depend on how the network splits it.
    if (events.empty() || events.back() != "data") events.push_back("data");
    body.append(data);
  }
  void didCompleteWithError(net::URLSession&, net::URLSessionTask&, const std::optional<ns::Error>& error) override {
    std::lock_guard lock(mutex);
    events.push_back(error ? "error " + std::to_string(error->code) : "done");
    // A promise can be set only once, so a second completion would throw here instead of passing
    // unnoticed.
    completed.set_value();
  }
  void didBecomeInvalidWithError(net::URLSession&, const std::optional<ns::Error>&) override {
    std::lock_guard lock(mutex);
    events.push_back("invalid");
    invalid.set_value();
  }

  // Guards events and body, which the callbacks write and the test thread reads.
  std::mutex mutex;
  std::vector<std::string> events;
  std::string body;
  std::promise<void> completed;
  std::promise<void> invalid;

 private:
  std::int64_t limit_;
};

TEST(URLSession, DelegateHearsResponseDataAndCompletionInOrder) {
  Server server([](const std::string&) {
    Reply r;
    r.body = std::string(30'000, 'q') + "end";
    r.chunks = 3;
    r.delayBetweenChunks = 0.05;
    return r;
  });
  auto delegate = std::make_shared<RecordingDelegate>(50'000'000);
  auto session = net::URLSession::sessionWithConfiguration({}, delegate);
  session->dataTaskWithRequest(net::URLRequest::requestWithURL(server.url("/big")))->resume();
  // Called while the task is running: it must be allowed to finish, which is why "invalid" is
  // expected after "done" and not in its place.
  session->finishTasksAndInvalidate();
  ASSERT_EQ(delegate->completed.get_future().wait_for(patience::kDuration), std::future_status::ready);
  ASSERT_EQ(delegate->invalid.get_future().wait_for(patience::kDuration), std::future_status::ready);
  std::lock_guard lock(delegate->mutex);
  // 30,000 bytes plus the three of "end" make 30003. The closing "end" also shows that the last
  // piece arrived.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"response 30003", "data", "done", "invalid"}));
  EXPECT_EQ(delegate->body, std::string(30'000, 'q') + "end");
}

TEST(URLSession, DelegateCanRefuseAnOversizedBodyByItsAnnouncedLength) {
  struct Case {
    long announced;
    const char* last;
  };
  // The server announces more than it sends and then holds the connection: only a refusal ends
  // the task quickly.
  for (const Case& c : {Case{50'000'001, "error -999"}, Case{50'000'000, "error -1001"}}) {
    Server server([&](const std::string&) {
      Reply r;
      r.announcedLength = c.announced;
      r.body = "partial";
      r.hangAfterBody = true;
      return r;
    });
    auto delegate = std::make_shared<RecordingDelegate>(50'000'000);
    auto session = net::URLSession::sessionWithConfiguration({}, delegate);
    session->dataTaskWithRequest(net::URLRequest::requestWithURL(server.url("/huge"), 0.5))->resume();
    ASSERT_EQ(delegate->completed.get_future().wait_for(patience::kDuration), std::future_status::ready);
    std::lock_guard lock(delegate->mutex);
    ASSERT_FALSE(delegate->events.empty());
    EXPECT_EQ(delegate->events.front(), "response " + std::to_string(c.announced));
    EXPECT_EQ(delegate->events.back(), c.last);
  }
}

TEST(URLSession, CancelEndsARunningTaskOnce) {
  Server server([](const std::string&) {
    Reply r;
    r.announceLength = false;
    r.body = "start";
    r.hangAfterBody = true;
    return r;
  });
  auto session = net::URLSession::sessionWithConfiguration({});
  struct Completions {
    // Counted apart from the promise, since setting the promise twice would throw where the test
    // wants a number to compare.
    std::atomic<int> calls{0};
    std::promise<std::optional<ns::Error>> done;
  };
  auto seen = std::make_shared<Completions>();
  const std::atomic<int>& calls = seen->calls;
  auto task = session->dataTaskWithRequest(net::URLRequest::requestWithURL(server.url("/hang")),
                                           [seen](std::string, auto, auto error) {
                                             if (seen->calls++ == 0) seen->done.set_value(error);
                                           });
  EXPECT_EQ(task->state(), net::URLSessionTask::State::Suspended);
  // Cancelling waits below until some bytes have arrived, so that it meets a transfer in progress
  // and not one still connecting.
  task->resume();
  while (task->countOfBytesReceived() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  task->cancel();
  // The repeated cancel must not produce another completion.
  task->cancel();
  auto future = seen->done.get_future();
  ASSERT_EQ(future.wait_for(patience::kDuration), std::future_status::ready);
  auto error = future.get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, net::NSURLErrorCancelled);
  // An empty block run in turn on the delegate queue lets a second completion queued before it run
  // first, so the count below would show it.
  session->delegateQueue()->sync([] {});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(task->state(), net::URLSessionTask::State::Completed);
}

TEST(URLSession, DownloadTaskHandsOverAFileThatIsRemovedAfterwards) {
  const std::string payload(70'000, '\x7f');
  Server server([&](const std::string&) {
    Reply r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = payload;
    r.chunks = 2;
    return r;
  });
  auto session = net::URLSession::sessionWithConfiguration({});
  struct Download {
    std::promise<void> done;
    std::filesystem::path seen;
    std::string contents;
    std::optional<net::URLResponse> response;
  };
  auto download = std::make_shared<Download>();
  session
      ->downloadTaskWithRequest(net::URLRequest::requestWithURL(server.url("/pics/avatar")),
                                [download](auto location, auto r, auto error) {
                                  EXPECT_FALSE(error);
                                  if (location) {
                                    download->seen = *location;
                                    // The file is read inside the completion because it is gone
                                    // once the completion has returned.
                                    std::ifstream in(*location, std::ios::binary);
                                    download->contents.assign(std::istreambuf_iterator<char>(in), {});
                                  }
                                  download->response = r;
                                  download->done.set_value();
                                })
      ->resume();
  ASSERT_EQ(download->done.get_future().wait_for(patience::kDuration), std::future_status::ready);
  const auto& seen = download->seen;
  const auto& contents = download->contents;
  const auto& response = download->response;
  // The promise is set before the completion returns, so the test could look for the file too
  // early. Waiting for the queue lets the removal happen first.
  session->delegateQueue()->sync([] {});
  EXPECT_EQ(contents, payload);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->mimeType, "image/png");
  // No extension is added from the image/png type; the name stays as the path gives it.
  EXPECT_EQ(response->suggestedFilename, "avatar");
  // An empty path does not exist either, so without this check the next one could pass with no
  // file handed over.
  EXPECT_FALSE(seen.empty());
  EXPECT_FALSE(std::filesystem::exists(seen));
}

TEST(URLSession, FailedDownloadLeavesNoFile) {
  Server server([](const std::string&) {
    Reply r;
    r.announcedLength = 1000;
    r.body = "short";
    return r;  // closes after 5 of 1000 bytes
  });
  auto session = net::URLSession::sessionWithConfiguration({});
  auto done = std::make_shared<std::promise<std::pair<bool, std::optional<ns::Error>>>>();
  auto future = done->get_future();
  session
      ->downloadTaskWithRequest(net::URLRequest::requestWithURL(server.url("/cut")),
                                [done](auto location, auto, auto error) { done->set_value({location.has_value(), error}); })
      ->resume();
  ASSERT_EQ(future.wait_for(patience::kDuration), std::future_status::ready);
  auto [hadFile, error] = future.get();
  // A body cut short is a lost connection, and the part that did arrive is not passed on as a
  // file.
  EXPECT_FALSE(hadFile);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, net::NSURLErrorNetworkConnectionLost);
}

TEST(URLSession, InvalidatedSessionStartsNothing) {
  Server server([](const std::string&) { return Reply{}; });
  auto session = net::URLSession::sessionWithConfiguration({});
  session->invalidateAndCancel();
  auto out = fetch(session, net::URLRequest::requestWithURL(server.url("/late")));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, net::NSURLErrorCancelled);
  // The server records a path before it answers, so an empty list shows that no request was read,
  // not just that its answer was dropped.
  EXPECT_TRUE(server.paths().empty());
}

}  // namespace
