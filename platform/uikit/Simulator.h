#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/uikit/UIApplication.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The simulated phone around the app: how it is launched (flags) and what the user does to it
// afterwards (commands on standard input, one per line). UIApplicationMain runs both.
//
// Flags: --device DIR, --bundle FILE, --url URL, --activity TYPE [--activity-url URL],
//        --shortcut TYPE [--shortcut-url URL], --now MOMENT (a virtual clock from that moment, read
//        by ns::parseClockMoment), --tap ID [--tap-action ACTION [--tap-text TEXT]] (launched by a
//        tap on a delivered notification, or on one of its actions with the text typed into it).
// Commands: open URL | activity TYPE [URL] | shortcut TYPE [URL] | active | inactive | background |
//           advance DURATION (90s, 15m, 2h, 1d; virtual clock; never past the calendar's end) | quit,
//           plus those added by others.
// Each command runs on the main thread once everything before it has settled. At the end of input
// (or after quit), once no work is runnable, the program ends: status 0, 1 after a reported
// failure (an uncaught JavaScript error), 2 after an unusable flag or command, 3 when the work did
// not settle (the program stops there; this status wins over the others).
namespace ui::simulator {

struct LaunchArguments {
  std::optional<std::filesystem::path> device;
  std::optional<std::filesystem::path> bundle;  // a JavaScript bundle to run in place of the app's
  std::optional<std::string> url;
  std::optional<std::string> activityType;
  std::optional<std::string> activityURL;
  std::optional<std::string> shortcutType;
  std::optional<std::string> shortcutURL;
  std::optional<std::string> now;
  std::optional<std::string> tapIdentifier;
  std::optional<std::string> tapAction;
  std::optional<std::string> tapText;
};

// The words of one command line after the command's name.
struct CommandLine {
  std::string name;
  std::vector<std::string> words;
  std::string text;  // everything after the name, as typed (trimmed)
  // The text from the given word on, spaces inside kept (for free text such as a typed reply).
  std::string rest(std::size_t fromWord) const;
};

using CommandHandler = std::function<ns::Status(const CommandLine& command)>;
// Adds a command; a later one of the same name replaces the earlier.
void addCommand(std::string name, std::string usage, CommandHandler handler);
// The usage of every command, by name, "quit" last.
std::vector<std::string> commandUsages();
// Runs one line; an empty line or a "#" comment does nothing. Errors come back as values.
ns::Status runCommand(std::string_view line);

// Runs before launch, once the device directory is set: puts the app's files in place, as
// installing the app on a phone does.
using InstallStep = std::function<ns::Status(const LaunchArguments& arguments)>;
void addInstallStep(InstallStep step);
ns::Status runInstallSteps(const LaunchArguments& arguments);

// Runs on the main thread while the app launches, once it has finished launching (after
// UIApplicationDidFinishLaunchingNotification) and before its scene connects: where the system
// hands the app what it was launched for, such as the notification the user tapped. An error ends
// the run as a usage error.
using LaunchStep = InstallStep;
void addLaunchStep(LaunchStep step);
ns::Status runLaunchSteps(const LaunchArguments& arguments);

// What the app declares about itself, asked for at launch (after the device directory is set).
void setApplicationInfoProvider(std::function<UIApplicationInfo()> provider);
UIApplicationInfo applicationInfo();

// The exit statuses of the app program.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnsettled = 3;

// Marks the run as failed (thread-safe): the program ends with status 1.
void reportFailure();
// Marks the run as one whose work did not settle within the settle timeout: status 3.
void reportUnsettled();
bool isUnsettled();
int exitStatus();
void resetExitStatus();

// How long, in real seconds, the simulator waits for the work to settle (60 by default).
void setSettleTimeout(double seconds);
double settleTimeout();

// The connection options that the launch flags describe, or an error for an unusable URL.
ns::Result<UISceneConnectionOptions> connectionOptions(const LaunchArguments& arguments);

}  // namespace ui::simulator
