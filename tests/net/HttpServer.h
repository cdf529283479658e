#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_http {

// What the test server answers for one request.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool announceLength = true;        // else the body ends when the connection closes
  long announcedLength = -1;         // a length to announce instead of the body's own
  double delayBeforeHeaders = 0;     // seconds
  int chunks = 1;                    // the body is sent in this many pieces...
  double delayBetweenChunks = 0;     // ...with this pause before each one after the first
  bool hangAfterBody = false;        // keep the connection open, sending nothing, until stopped
};

// A small HTTP/1.1 server on a loopback port, one thread per connection, for tests that need
// redirects, slow answers and odd headers.
class Server {
 public:
  using Handler = std::function<Reply(const std::string& path)>;
  explicit Server(Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url(const std::string& path) const;
  int port() const { return port_; }
  std::vector<std::string> paths() const;

 private:
  void acceptLoop();
  void serve(int fd);
  bool pause(double seconds) const;

  Handler handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::vector<std::string> paths_;
};

}  // namespace testing_http
