#include "widget/WatchInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace glowtally {
namespace {

// A terminal on standard input that belongs to another process group: a shell's background job.
bool watchInputInBackground() {
  if (::isatty(STDIN_FILENO) == 0) return false;
  pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground != -1 && foreground != ::getpgrp();
}

}  // namespace

void ignoreTerminalStops() {
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
}

void WatchInput::start(LineHandler handler) {
  handler_ = std::move(handler);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void WatchInput::stop() {
  stopping_ = true;
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WatchInput::run() {
  std::string buffer;
  while (!stopping_) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&fd, 1, 100);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0 || watchInputInBackground()) {
      if (ready > 0) ::poll(nullptr, 0, 100);  // input is there, but for the foreground job
      continue;
    }
    char chunk[4096];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0) {
      // EIO: moved to the background between the check and the read.
      if (errno == EINTR || errno == EAGAIN || errno == EIO) continue;
      return;
    }
    if (n == 0) {
      if (!buffer.empty()) handler_(buffer);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (auto newline = buffer.find('\n'); newline != std::string::npos; newline = buffer.find('\n')) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handler_(line);
      if (stopping_) return;
    }
  }
}

}  // namespace glowtally
