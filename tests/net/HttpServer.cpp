/*
 * Answers HTTP requests on a loopback port with replies built by a caller's handler. One thread
 * accepts connections and gives each a thread of its own, which reads the request head, records
 * the path, asks the handler, then writes the reply with its delays and pieces. mutex_ guards the
 * paths, sockets and threads they share. Destruction raises stopping_ first, then wakes and joins
 * the threads.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_http {

Server::Server(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the system pick a free port, which getsockname reads back below for url().
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  acceptor_ = std::thread([this] { acceptLoop(); });
}

Server::~Server() {
  stopping_ = true;
  if (stopPipe_[1] >= 0) {
    char c = 'x';
    (void)!::write(stopPipe_[1], &c, 1);
  }
  // Joined before the connections, so connections_ can no longer grow while it is walked without
  // the lock.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes a thread blocked in recv but leaves the close to serve(). The lock ends
    // before the joins because serve() needs it to finish.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connections_) t.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

std::string Server::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<std::string> Server::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

void Server::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (stopping_ || (fds[1].revents & POLLIN) != 0) return;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool Server::pause(double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Sleeps in 10 ms steps so that a long delay still ends soon after stopping_ is set.
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

void Server::serve(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  size_t sp1 = request.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
  // "GET /a?x=1 HTTP/1.1" gives "/a?x=1", query included; a line with fewer than two spaces gives
  // "/".
  std::string path = sp2 == std::string::npos ? "/" : request.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mutex_);
    paths_.push_back(path);
  }
  Reply reply = handler_(path);
  auto send = [fd](const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); };
  bool ok = pause(reply.delayBeforeHeaders);
  if (ok) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nConnection: close\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    if (reply.announcedLength >= 0) {
      head += "Content-Length: " + std::to_string(reply.announcedLength) + "\r\n";
    } else if (reply.announceLength) {
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    ok = send(head + "\r\n");
  }
  int chunks = reply.chunks < 1 ? 1 : reply.chunks;
  // Rounded up so no byte is left over: 5 bytes in 4 chunks make pieces of 2, 2 and 1, and the
  // fourth sends nothing.
  size_t piece = (reply.body.size() + static_cast<size_t>(chunks) - 1) / static_cast<size_t>(chunks);
  for (int i = 0; ok && i < chunks; ++i) {
    if (i > 0) ok = pause(reply.delayBetweenChunks);
    size_t from = static_cast<size_t>(i) * piece;
    if (ok && from < reply.body.size()) ok = send(reply.body.substr(from, piece));
  }
  if (ok && reply.hangAfterBody) {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) break;  // client went away
    }
  }
  {
    // Removed before the close, so the destructor cannot shut down a descriptor number already
    // reused.
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
  }
  ::close(fd);
}

}  // namespace testing_http
