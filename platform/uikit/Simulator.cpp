#include "platform/uikit/Simulator.h"

#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Clock.h"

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

ns::Result<ns::URL> urlArgument(const CommandLine& command, std::size_t index) {
  if (index >= command.words.size()) return usageError(command.name + ": a URL is needed");
  auto url = ns::URL::fromString(command.words[index]);
  if (!url) return usageError(command.name + ": not a URL: " + command.words[index]);
  return *url;
}

ns::Status tooManyWords(const CommandLine& command, std::size_t most) {
  if (command.words.size() <= most) return {};
  return usageError(command.name + ": too many words (a URL holds no spaces): " + command.text);
}

ns::Status openCommand(const CommandLine& command) {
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
  auto seconds = parseDuration(command.words[0]);
  if (!seconds) return usageError("advance: not a duration: " + command.words[0]);
  if (!ns::Clock::isVirtual()) return usageError("advance: the clock is real; start with --now to use a virtual clock");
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

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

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

std::function<UIApplicationInfo()>& infoProvider() {
  static auto* provider = new std::function<UIApplicationInfo()>;
  return *provider;
}

std::atomic<bool> failed{false};
std::atomic<bool> unsettled{false};
std::atomic<double> settleSeconds{60};

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool readInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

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

void addCommand(std::string name, std::string usage, CommandHandler handler) {
  std::lock_guard lock(registryMutex());
  commands()[std::move(name)] = Command{std::move(usage), std::move(handler)};
}

ns::Status runCommand(std::string_view line) {
  std::string text = trim(line);
  if (text.empty() || text.front() == '#') return {};
  CommandLine command;
  std::istringstream words(text);
  words >> command.name;
  for (std::string w; words >> w;) command.words.push_back(w);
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
    steps = installSteps();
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
  return provider ? provider() : UIApplicationInfo{};
}

void reportFailure() { failed = true; }
void reportUnsettled() { unsettled = true; }
bool isUnsettled() { return unsettled; }
int exitStatus() { return unsettled ? kExitUnsettled : failed ? kExitFailure : 0; }
void resetExitStatus() {
  failed = false;
  unsettled = false;
}

void setSettleTimeout(double seconds) { settleSeconds = seconds; }
double settleTimeout() { return settleSeconds; }

std::optional<double> parseDuration(std::string_view text) {
  static constexpr std::pair<char, double> units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
  if (text.size() < 2) return std::nullopt;
  char unit = text.back();
  std::string_view number = text.substr(0, text.size() - 1);
  for (char c : number) {
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  for (auto [u, factor] : units) {
    if (u == unit) return value * factor;
  }
  return std::nullopt;
}

std::optional<ns::Date> parseMoment(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!readInt(text.substr(0, 4), year) || !readInt(text.substr(5, 2), month) || !readInt(text.substr(8, 2), day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  double fraction = 0;
  long offsetSeconds = 0;
  std::string_view rest = text.substr(10);
  if (!rest.empty()) {
    if (rest.front() != 'T' || rest.size() < 6 || rest[3] != ':') return std::nullopt;
    if (!readInt(rest.substr(1, 2), hour) || !readInt(rest.substr(4, 2), minute)) return std::nullopt;
    rest.remove_prefix(6);
    if (!rest.empty() && rest.front() == ':') {
      if (rest.size() < 3 || !readInt(rest.substr(1, 2), second)) return std::nullopt;
      rest.remove_prefix(3);
      if (!rest.empty() && rest.front() == '.') {
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n == 1) return std::nullopt;
        std::string digits = "0" + std::string(rest.substr(0, n));
        std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
        rest.remove_prefix(n);
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (rest == "Z") {
      rest = {};
    } else if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
      int oh = 0, om = 0;
      std::string_view off = rest.substr(1);
      bool ok = (off.size() == 5 && off[2] == ':' && readInt(off.substr(0, 2), oh) && readInt(off.substr(3, 2), om)) ||
                (off.size() == 4 && readInt(off.substr(0, 2), oh) && readInt(off.substr(2, 2), om));
      if (!ok || oh > 23 || om > 59) return std::nullopt;
      offsetSeconds = (oh * 3600L + om * 60L) * (rest.front() == '-' ? -1 : 1);
      rest = {};
    } else if (!rest.empty()) {
      return std::nullopt;
    }
  }
  double seconds = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) * 86400.0 +
                   hour * 3600.0 + minute * 60.0 + second + fraction - static_cast<double>(offsetSeconds);
  return ns::Date{seconds};
}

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
    if (arguments.shortcutURL) item.userInfo["url"] = *arguments.shortcutURL;
    options.shortcutItem = std::move(item);
  }
  return options;
}

}  // namespace ui::simulator
