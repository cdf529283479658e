#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// The system log: one plain line per call, to standard error unless captured.
void log(std::string_view line);

// A line built from a fixed pattern: each conversion ("%@", "%d", "%ld", "%lu", "%f", "%s", ...)
// takes the next argument as plain text; "%%" is a percent sign. Arguments are data: a "%" inside
// one is copied as it is.
void logf(std::string_view pattern, std::initializer_list<std::string_view> args);
std::string formatLine(std::string_view pattern, std::initializer_list<std::string_view> args);

// While alive, log lines go to this object instead of standard error (the innermost capture wins).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  friend void log(std::string_view line);
  void append(std::string_view line);
  LogCapture* previous_;
  struct State;
  State* state_;
};

// While alive, is shown every log line as it is written, whether a capture takes it or it goes to
// standard error; it takes nothing away. Tests watch with it for the lines one call of theirs
// causes among all others. The watcher runs under the log's lock: it must not log.
class LogWatch {
 public:
  explicit LogWatch(std::function<void(std::string_view line)> watcher);
  ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

 private:
  std::function<void(std::string_view)> watcher_;
};

}  // namespace ns
