#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace glowtally {

// Standard input for `watch`, a line at a time on a thread of its own. It never makes the terminal
// stop the program: while the program runs in the background of a shell it leaves the terminal
// alone and reads once it is brought to the foreground. stop() ends the thread, even while no line
// has come.
class WatchInput {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  WatchInput() = default;
  ~WatchInput() { stop(); }
  WatchInput(const WatchInput&) = delete;
  WatchInput& operator=(const WatchInput&) = delete;

  void start(LineHandler handler);
  void stop();

 private:
  void run();
  LineHandler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Keeps the terminal from stopping a background run: reading or writing it then is never a stop.
void ignoreTerminalStops();

}  // namespace glowtally
