/*
 * Sends each log line to every LogWatch, then to the innermost LogCapture or, without one, to
 * standard error. One mutex guards the capture pointer and the watcher list and is held for the
 * whole of log(), so a capture or watcher cannot go away while a line is being given to it.
 * Captures form a stack through previous_, which needs the last one made to be destroyed first.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace ns {
namespace {

// A function-local static is built on first use, so logging works even from another file's static
// initialisers.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
LogCapture* activeCapture = nullptr;  // guarded by sinkMutex()
std::vector<const std::function<void(std::string_view)>*> watchers;  // guarded by sinkMutex()

bool isLengthModifier(char c) { return c == 'l' || c == 'z' || c == 'h' || c == 'q' || c == 'j' || c == 't'; }

}  // namespace

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

std::string formatLine(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A percent sign that ends the pattern is copied as it is.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skips width, precision and length to reach the conversion letter: "%ld" and "%08.3f" each
    // use up one argument, and its text goes in unpadded and unrounded.
    std::size_t j = i + 1;
    while (j < pattern.size() && (isLengthModifier(pattern[j]) || pattern[j] == '.' ||
                                  (pattern[j] >= '0' && pattern[j] <= '9'))) {
      ++j;
    }
    // No conversion letter came: the "%2" ending "at 50%2" is copied as text.
    if (j >= pattern.size()) {
      out.append(pattern.substr(i));
      break;
    }
    // Missing arguments show as "(null)"; surplus ones are ignored.
    if (next != args.end()) {
      out.append(*next);
      ++next;
    } else {
      out += "(null)";
    }
    // Lands on the conversion letter, which the loop's own increment then passes.
    i = j;
  }
  return out;
}

void log(std::string_view line) {
  std::lock_guard lock(sinkMutex());
  for (const auto* watcher : watchers) (*watcher)(line);
  if (activeCapture != nullptr) {
    // Takes the capture's own mutex while holding the sink's. The capture's other methods lock
    // just their own, so the order cannot be reversed.
    activeCapture->append(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void logf(std::string_view pattern, std::initializer_list<std::string_view> args) {
  log(formatLine(pattern, args));
}

LogCapture::LogCapture() : state_(new State) {
  std::lock_guard lock(sinkMutex());
  previous_ = activeCapture;
  activeCapture = this;
}

LogCapture::~LogCapture() {
  {
    std::lock_guard lock(sinkMutex());
    if (activeCapture == this) activeCapture = previous_;
  }
  delete state_;
}

LogWatch::LogWatch(std::function<void(std::string_view line)> watcher) : watcher_(std::move(watcher)) {
  std::lock_guard lock(sinkMutex());
  // The list holds the member's address, which stays valid because a LogWatch cannot be copied or
  // moved.
  watchers.push_back(&watcher_);
}

LogWatch::~LogWatch() {
  std::lock_guard lock(sinkMutex());
  watchers.erase(std::find(watchers.begin(), watchers.end(), &watcher_));
}

void LogCapture::append(std::string_view line) {
  std::lock_guard lock(state_->mutex);
  state_->lines.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& l : state_->lines) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace ns
