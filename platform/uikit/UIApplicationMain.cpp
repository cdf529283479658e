/*
 * Takes the program from its flags to its exit status. Delegate classes are registered by name
 * with a factory, and UIApplicationMain looks up the application's by name, while launching the
 * app looks up the scene's. The order of setup matters: the device directory and clock come first,
 * then the install steps, the app's declared information, the delegate and the launch. After that,
 * commands are read one at a time, and the work must settle after the launch and after each
 * command before the next is read.
 */
#include "platform/uikit/UIApplicationMain.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/ClockText.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Simulator.h"
#include "platform/uikit/UIApplication.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

namespace ui {
namespace {

// Guards both class maps below.
std::mutex& classMutex() {
  static std::mutex m;
  return m;
}
// Built at first use, so a registration made during static initialization works whatever the order
// of the source files. std::less<> lets find take a string_view without building a string.
std::map<std::string, ApplicationDelegateFactory, std::less<>>& applicationDelegateClasses() {
  static auto* classes = new std::map<std::string, ApplicationDelegateFactory, std::less<>>;
  return *classes;
}
std::map<std::string, SceneDelegateFactory, std::less<>>& sceneDelegateClasses() {
  static auto* classes = new std::map<std::string, SceneDelegateFactory, std::less<>>;
  return *classes;
}

// Keeps what follows the last slash: "build/bin/demo" gives "demo".
std::string programName(int argc, char* argv[]) {
  if (argc < 1 || argv[0] == nullptr) return "app";
  std::string path = argv[0];
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Standard input, read a line at a time while the main queue keeps running, so that work due on
// the real clock is not held up by a person who has not typed yet.
class InputLines {
 public:
  // Answers the next line without its newline, or nullopt at the end of input. One read may bring
  // several lines or part of one: from "active\nqu" it answers "active" and keeps "qu" until more
  // arrives. At the end, text left without a newline counts as the last line.
  std::optional<std::string> next() {
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      if (eof_) {
        if (buffer_.empty()) return std::nullopt;
        std::string line;
        line.swap(buffer_);
        return line;
      }
      dispatch::drainMain();
      // Asleep until a line or a task comes: an idle app uses no processor time.
      dispatch::MainWake wake = dispatch::waitForMainOrInput(STDIN_FILENO);
      // A failed wait counts as the end of input, since retrying it could loop forever. Text
      // already buffered is still answered.
      if (wake == dispatch::MainWake::failed) eof_ = true;
      // Woken for a task and not for input: going round again runs it in drainMain.
      if (wake != dispatch::MainWake::input) continue;
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        eof_ = true;
      }
    }
  }

 private:
  std::string buffer_;
  bool eof_ = false;
};

// Waits for everything runnable to finish; answers false (and marks the run) when it does not.
bool settle(const std::string& program) {
  if (dispatch::waitUntilIdle(simulator::settleTimeout())) return true;
  std::cerr << program << ": the work did not settle within " << simulator::settleTimeout() << " s; stopping"
            << std::endl;
  simulator::reportUnsettled();
  return false;
}

// Ends the program at once: work that did not settle may still run on other threads, which the
// process's destructors must not race.
[[noreturn]] void exitUnsettled() {
  // _Exit does not flush buffered output, so it is done by hand first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(simulator::exitStatus());
}

}  // namespace

// A later registration of the same name replaces the earlier.
void registerApplicationDelegateClass(std::string className, ApplicationDelegateFactory factory) {
  std::lock_guard lock(classMutex());
  applicationDelegateClasses()[std::move(className)] = std::move(factory);
}

void registerSceneDelegateClass(std::string className, SceneDelegateFactory factory) {
  std::lock_guard lock(classMutex());
  sceneDelegateClasses()[std::move(className)] = std::move(factory);
}

std::shared_ptr<UIApplicationDelegate> makeApplicationDelegate(std::string_view className) {
  ApplicationDelegateFactory factory;
  {
    std::lock_guard lock(classMutex());
    auto it = applicationDelegateClasses().find(className);
    if (it == applicationDelegateClasses().end()) return nullptr;
    // The factory is copied and called after unlocking, so the code it runs may register or make
    // classes itself without deadlocking.
    factory = it->second;
  }
  return factory();
}

// Works as makeApplicationDelegate does. An unknown name gives null, which UIApplicationMain
// treats as fatal for the application's delegate but launch does not for a scene's.
std::shared_ptr<UISceneDelegate> makeSceneDelegate(std::string_view className) {
  SceneDelegateFactory factory;
  {
    std::lock_guard lock(classMutex());
    auto it = sceneDelegateClasses().find(className);
    if (it == sceneDelegateClasses().end()) return nullptr;
    factory = it->second;
  }
  return factory();
}

int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName) {
  const std::string program = programName(argc, argv);
  simulator::LaunchArguments args;
  std::string commandList;
  for (const auto& usage : simulator::commandUsages()) commandList += "\n  " + usage;
  CLI::App cli{"Runs the app on the simulated phone. Commands on standard input, one per line:" + commandList, program};
  cli.add_option("--device", args.device, "Device directory (else $MOODMERE_DEVICE, else the default)");
  cli.add_option("--bundle", args.bundle, "Run this JavaScript bundle in place of the app's")->check(CLI::ExistingFile);
  cli.add_option("--url", args.url, "Launch with this URL");
  cli.add_option("--activity", args.activityType, "Launch continuing a user activity of this type");
  cli.add_option("--activity-url", args.activityURL, "The web page URL of that activity");
  cli.add_option("--shortcut", args.shortcutType, "Launch from the quick action of this type");
  cli.add_option("--shortcut-url", args.shortcutURL, "The \"url\" in that quick action's user info");
  cli.add_option("--now", args.now,
                 "Run on a virtual clock starting at this moment: 2026-03-01T08:00:00Z, 2026-03-01T09:00+01:00, "
                 "2026-03-01T08:00 (the device's local time) or 2026-03-01 (the start of that day on the device)");
  auto* tap = cli.add_option("--tap", args.tapIdentifier, "Launch by tapping the delivered notification with this identifier");
  // The needs() calls form a chain: --tap-text requires --tap-action, which requires --tap.
  auto* tapAction = cli.add_option("--tap-action", args.tapAction, "Tap this action of that notification instead")->needs(tap);
  cli.add_option("--tap-text", args.tapText, "The text typed into that action")->needs(tapAction);
  // Starts from the current timeout, so leaving the flag out writes the same value back below.
  double settleSeconds = simulator::settleTimeout();
  cli.add_option("--settle-timeout", settleSeconds,
                 "Seconds to wait for the work to settle before stopping with status 3 (default 60)")
      ->check(CLI::Range(0.1, 86400.0));
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = cli.exit(e);
    // CLI11 also reports --help as a ParseError, with code 0. Its other codes all become the usage
    // status, 2.
    return code == 0 ? 0 : 2;
  }

  if (principalClassName != nullptr && *principalClassName != '\0') {
    std::cerr << program << ": only the default application class is available" << std::endl;
    return 1;
  }
  simulator::setSettleTimeout(settleSeconds);
  // Comes before the install steps and the information provider, which count on the device
  // directory being set.
  if (args.device) ns::Device::setDirectory(*args.device);
  if (args.now) {
    auto moment = ns::parseClockMoment(*args.now);
    if (!moment) {
      std::cerr << program << ": --now: not a moment on the device's clock: " << *args.now
                << " (such as 2026-03-01T08:00:00Z, 2026-03-01T08:00 or 2026-03-01; years 1 to 9999)" << std::endl;
      return 2;
    }
    ns::Clock::setVirtual(*moment);
  }
  // Worked out before installing, so an unusable URL ends the run before any install step has run.
  auto options = simulator::connectionOptions(args);
  if (!options) {
    std::cerr << program << ": " << options.error().localizedDescription() << std::endl;
    return 2;
  }
  if (auto installed = simulator::runInstallSteps(args); !installed) {
    std::cerr << program << ": could not install the app: " << installed.error().localizedDescription() << std::endl;
    return 1;
  }

  auto& app = UIApplication::sharedApplication();
  // launch reads the scene's configuration from this information, so it must be set by then.
  app.setInfo(simulator::applicationInfo());
  auto delegate = makeApplicationDelegate(delegateClassName == nullptr ? "" : delegateClassName);
  if (!delegate) {
    std::cerr << program << ": no application delegate class named " << (delegateClassName ? delegateClassName : "(null)")
              << std::endl;
    return 1;
  }
  app.setDelegate(delegate);
  bool usageFailed = false;
  // The lambda may capture locals by reference because launch calls it before returning. A failed
  // step does not interrupt the launch; it is remembered for the exit status.
  app.launch(*options, [&] {
    if (auto launched = simulator::runLaunchSteps(args); !launched) {
      std::cerr << program << ": " << launched.error().localizedDescription() << std::endl;
      usageFailed = true;
    }
  });
  if (!settle(program)) exitUnsettled();

  InputLines input;
  while (auto line = input.next()) {
    std::string first;
    // Reading a word skips leading blanks, so "  quit" also ends the loop. A blank line leaves
    // `first` empty and goes on to runCommand, which ignores it.
    std::istringstream(*line) >> first;
    if (first == "quit") break;
    if (auto status = simulator::runCommand(*line); !status) {
      std::cerr << program << ": " << status.error().localizedDescription() << std::endl;
      usageFailed = true;
    }
    // The flag is tested first because a command may already have reported unsettled work, and
    // waiting again would cost another full timeout.
    if (simulator::isUnsettled() || !settle(program)) exitUnsettled();
  }
  // After quit or the end of input, tasks that came due while waiting for the line may still be
  // running.
  if (!settle(program)) exitUnsettled();
  std::cout.flush();
  std::fflush(stdout);
  int status = simulator::exitStatus();
  // A reported failure outranks a usage error: 1 stays 1, and only 0 turns into 2.
  if (status == 0 && usageFailed) status = simulator::kExitUsage;
  return status;
}

}  // namespace ui
