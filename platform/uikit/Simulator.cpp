/*
 * Runs text commands that act on the application as the system would, such as opening a URL, and
 * holds the registries used around a launch. runCommand splits a line into words, finds the
 * handler in a table that addCommand can extend, and answers the handler's status. The table, the
 * install and launch steps and the info provider share one mutex; callbacks are copied out under
 * it and called after its release. Exit flags and the settle timeout are atomics outside that
 * lock.
 */
#include "platform/uikit/Simulator.h"

#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockText.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

namespace ui::simulator {
namespace {

ns::Error usageError(std::string message) { return ns::Error::make("Simulator", 2, std::move(message)); }

// Checks the index itself, so callers may ask for a word that was not typed; they get a usage
// error naming the command.
ns::Result<ns::URL> urlArgument(const CommandLine& command, std::size_t index) {
  if (index >= command.words.size()) return usageError(command.name + ": a URL is needed");
  auto url = ns::URL::fromString(command.words[index]);
  if (!url) return usageError(command.name + ": not a URL: " + command.words[index]);
  return *url;
}

// A URL typed with a space arrives as several words. Refusing the line keeps the part before the
// space from being used alone.
ns::Status tooManyWords(const CommandLine& command, std::size_t most) {
  if (command.words.size() <= most) return {};
  return usageError(command.name + ": too many words (a URL holds no spaces): " + command.text);
}

ns::Status openCommand(const CommandLine& command) {
  // A status tests true on success, so !s is the error path and the error is passed on unchanged.
  if (auto s = tooManyWords(command, 1); !s) return s;
  auto url = urlArgument(command, 0);
  if (!url) return url.error();
  UIApplication::sharedApplication().openURLFromSystem(*url);
  return {};
}

ns::Status activityCommand(const CommandLine& command) {
  if (command.words.empty()) return usageError("activity: an activity type is needed");
  if (auto s = tooManyWords(command, 2); !s) return s;
  ns::UserActivity activity;
  activity.activityType = command.words[0];
  if (command.words.size() > 1) {
    auto url = urlArgument(command, 1);
    if (!url) return url.error();
    activity.webpageURL = *url;
  }
  UIApplication::sharedApplication().continueUserActivity(activity);
  return {};
}

ns::Status shortcutCommand(const CommandLine& command) {
  if (command.words.empty()) return usageError("shortcut: a quick action type is needed");
  if (auto s = tooManyWords(command, 2); !s) return s;
  UIApplicationShortcutItem item;
  item.type = command.words[0];
  // The URL goes into the user info as typed: whether it is usable is the app's business.
  if (command.words.size() > 1) item.userInfo["url"] = command.words[1];
  UIApplication::sharedApplication().performActionForShortcutItem(item);
  return {};
}

ns::Status advanceCommand(const CommandLine& command) {
  if (command.words.size() != 1) return usageError("advance: a duration such as 90s, 2h or 1d is needed");
  auto seconds = ns::advanceDuration(command.words[0], ns::Clock::now());
  if (!seconds) return usageError("advance: " + seconds.error().localizedDescription());
  // Tested after the duration is parsed, so a malformed duration is reported as such even when the
  // clock is real.
  if (!ns::Clock::isVirtual()) return usageError("advance: the clock is real; start with --now to use a virtual clock");
  // False means the work had not settled within the timeout. That is recorded as well as returned,
  // so exitStatus shows it even if the caller drops the error.
  if (!dispatch::advanceClock(*seconds, settleTimeout())) {
    reportUnsettled();
    return ns::Error::make("Simulator", kExitUnsettled, "advance: the work did not settle");
  }
  return {};
}

struct Command {
  std::string usage;
  CommandHandler handler;
};

// Built on first use, so registrations made from another file's static initialisers find it ready.
// It is not recursive: code holding it must not call the public functions that lock it.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// Call with registryMutex held. The built-in commands are in place from the first use, and the map
// keeps names sorted, which sets the order of usage listings.
std::map<std::string, Command>& commands() {
  static auto* table = new std::map<std::string, Command>{
      {"open", {"open URL", openCommand}},
      {"activity", {"activity TYPE [URL]", activityCommand}},
      {"shortcut", {"shortcut TYPE [URL]", shortcutCommand}},
      {"active", {"active", [](const CommandLine&) {
                    UIApplication::sharedApplication().becomeActive();
                    return ns::Status{};
                  }}},
      {"inactive", {"inactive", [](const CommandLine&) {
                      UIApplication::sharedApplication().resignActive();
                      return ns::Status{};
                    }}},
      {"background", {"background", [](const CommandLine&) {
                        UIApplication::sharedApplication().enterBackground();
                        return ns::Status{};
                      }}},
      {"advance", {"advance DURATION", advanceCommand}},
  };
  return *table;
}

std::vector<InstallStep>& installSteps() {
  static auto* steps = new std::vector<InstallStep>;
  return *steps;
}
// Declared with InstallStep but filled and read as LaunchStep: runLaunchSteps assigns this vector
// to one of LaunchStep, which compiles because both names stand for one type. Giving them
// different signatures means changing this too.
std::vector<InstallStep>& launchSteps() {
  static auto* steps = new std::vector<InstallStep>;
  return *steps;
}

std::function<UIApplicationInfo()>& infoProvider() {
  static auto* provider = new std::function<UIApplicationInfo()>;
  return *provider;
}

std::atomic<bool> failed{false};
std::atomic<bool> unsettled{false};
// In seconds; it bounds how long the advance command waits for work to settle.
std::atomic<double> settleSeconds{60};

// Blank text ends with b equal to e and gives an empty string. The casts are needed because
// isspace is undefined for negative char values.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// Answers the text after the first fromWord words with its inner spacing kept, which joining the
// words would lose. For the text "a  b   c  d", rest(2) finds "a" and then "b", stops at position
// 4 and answers "c  d". Each search starts where the last word ended, so repeated words are
// matched in turn.
std::string CommandLine::rest(std::size_t fromWord) const {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < fromWord && i < words.size(); ++i) {
    pos = text.find(words[i], pos);
    if (pos == std::string::npos) return {};
    pos += words[i].size();
  }
  if (fromWord >= words.size()) return {};
  return trim(std::string_view(text).substr(pos));
}

// A name already in the table is replaced, built-in commands included.
void addCommand(std::string name, std::string usage, CommandHandler handler) {
  std::lock_guard lock(registryMutex());
  commands()[std::move(name)] = Command{std::move(usage), std::move(handler)};
}

std::vector<std::string> commandUsages() {
  std::lock_guard lock(registryMutex());
  std::vector<std::string> usages;
  for (const auto& [name, entry] : commands()) usages.push_back(entry.usage);
  // Listed by hand because the table has no built-in entry for it; unless one is added, runCommand
  // answers "quit" as an unknown command.
  usages.push_back("quit");
  return usages;
}

ns::Status runCommand(std::string_view line) {
  std::string text = trim(line);
  // Blank lines and # lines succeed and do nothing. The test follows the trim, so an indented #
  // counts too.
  if (text.empty() || text.front() == '#') return {};
  CommandLine command;
  std::istringstream words(text);
  words >> command.name;
  for (std::string w; words >> w;) command.words.push_back(w);
  // The name starts at position 0 because the text is trimmed. "shortcut  a b" gives the name
  // "shortcut", the words "a" and "b", and the text "a b".
  command.text = trim(std::string_view(text).substr(command.name.size()));
  CommandHandler handler;
  {
    std::lock_guard lock(registryMutex());
    auto it = commands().find(command.name);
    if (it == commands().end()) {
      std::string known;
      for (const auto& [name, entry] : commands()) known += (known.empty() ? "" : ", ") + entry.usage;
      return usageError("unknown command: " + command.name + " (commands: " + known + ", quit)");
    }
    // Copied so that it runs without the lock: a handler that calls addCommand or commandUsages
    // would otherwise deadlock.
    handler = it->second.handler;
  }
  return handler(command);
}

void addInstallStep(InstallStep step) {
  std::lock_guard lock(registryMutex());
  installSteps().push_back(std::move(step));
}

ns::Status runInstallSteps(const LaunchArguments& arguments) {
  std::vector<InstallStep> steps;
  {
    std::lock_guard lock(registryMutex());
    // Runs from a copy, so a step may register another; the new one waits for the next run.
    steps = installSteps();
  }
  for (const auto& step : steps) {
    // The first failure ends the run: later steps are not called, and earlier ones are not undone.
    if (auto status = step(arguments); !status) return status;
  }
  return {};
}

void addLaunchStep(LaunchStep step) {
  std::lock_guard lock(registryMutex());
  launchSteps().push_back(std::move(step));
}

ns::Status runLaunchSteps(const LaunchArguments& arguments) {
  std::vector<LaunchStep> steps;
  {
    std::lock_guard lock(registryMutex());
    steps = launchSteps();
  }
  for (const auto& step : steps) {
    if (auto status = step(arguments); !status) return status;
  }
  return {};
}

void setApplicationInfoProvider(std::function<UIApplicationInfo()> provider) {
  std::lock_guard lock(registryMutex());
  infoProvider() = std::move(provider);
}

UIApplicationInfo applicationInfo() {
  std::function<UIApplicationInfo()> provider;
  {
    std::lock_guard lock(registryMutex());
    provider = infoProvider();
  }
  // With no provider set, the answer is a default-constructed info, not an error.
  return provider ? provider() : UIApplicationInfo{};
}

void reportFailure() { failed = true; }
void reportUnsettled() { unsettled = true; }
bool isUnsettled() { return unsettled; }
// Unsettled work outranks a plain failure when both were reported.
int exitStatus() { return unsettled ? kExitUnsettled : failed ? kExitFailure : 0; }
void resetExitStatus() {
  failed = false;
  unsettled = false;
}

void setSettleTimeout(double seconds) { settleSeconds = seconds; }
double settleTimeout() { return settleSeconds; }

// Turns launch flags into scene connection options. URL, activity and shortcut are independent, so
// a launch may carry all three; the first bad flag gives an error and no options.
ns::Result<UISceneConnectionOptions> connectionOptions(const LaunchArguments& arguments) {
  UISceneConnectionOptions options;
  auto parse = [](const std::string& flag, const std::string& text) -> ns::Result<ns::URL> {
    auto url = ns::URL::fromString(text);
    if (!url) return usageError(flag + ": not a URL: " + text);
    return *url;
  };
  if (arguments.url) {
    auto url = parse("--url", *arguments.url);
    if (!url) return url.error();
    options.URLContexts.push_back(UIOpenURLContext{*url, {}});
  }
  // A URL flag without its companion type is refused, since it would otherwise be dropped
  // silently.
  if (arguments.activityURL && !arguments.activityType) return usageError("--activity-url needs --activity");
  if (arguments.activityType) {
    ns::UserActivity activity;
    activity.activityType = *arguments.activityType;
    if (arguments.activityURL) {
      auto url = parse("--activity-url", *arguments.activityURL);
      if (!url) return url.error();
      activity.webpageURL = *url;
    }
    options.userActivities.push_back(std::move(activity));
  }
  if (arguments.shortcutURL && !arguments.shortcutType) return usageError("--shortcut-url needs --shortcut");
  if (arguments.shortcutType) {
    UIApplicationShortcutItem item;
    item.type = *arguments.shortcutType;
    // Stored as typed and not parsed, like the shortcut command, whereas --url and --activity-url
    // must hold a valid URL.
    if (arguments.shortcutURL) item.userInfo["url"] = *arguments.shortcutURL;
    options.shortcutItem = std::move(item);
  }
  return options;
}

}  // namespace ui::simulator
