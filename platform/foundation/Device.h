#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ns {

// The simulated phone's device directory: what a phone keeps outside the app (preferences, the
// health store, the notification centre, settings, the installed app's resources).
class Device {
 public:
  // The directory in use: set by setDirectory() (the --device flag), else $MOODMERE_DEVICE, else
  // $XDG_DATA_HOME/moodmere/device (or ~/.local/share/moodmere/device).
  static std::filesystem::path directory();
  static void setDirectory(const std::filesystem::path& dir);
  // A path inside the device directory, its parent folders made.
  static std::filesystem::path path(const std::filesystem::path& relative);
};

// Device settings, a JSON object in <device>/settings.json. Only known keys are taken, each with a
// value it can use (see DeviceSettings::rules()): "timeZone" (a zone name the device knows), "locale"
// (a known locale such as "en_US"), "calendar" ("gregorian", "buddhist", ...), "osVersion" ("17.5"),
// "healthDataAvailable" (a boolean), "healthAuthorization" ("all", "none" or {"share": [...],
// "read": [...]}), "receiptPath", ... Reads see other processes' writes: every read goes to the file.
// A file that is not JSON is never read as empty nor written over: read() and the writers refuse it
// with the file's path and the position of the fault.
class DeviceSettings {
 public:
  // The defaults with the file's settings over them, or why the file cannot be read.
  static Result<Value> read();
  // As read(); a file that cannot be read is logged (once per content) and the defaults serve.
  static Value all();
  static std::optional<std::string> get(const std::string& key);  // text form of any value
  static std::string get(const std::string& key, const std::string& fallback);
  static bool getBool(const std::string& key, bool fallback);
  // Refuses an unknown key, a value the setting cannot use, and a settings file that is not JSON.
  static Status set(const std::string& key, const Value& value);
  // Any key may be removed, so a hand-edited file can be mended.
  static Status remove(const std::string& key);
  // The defaults a new device starts with.
  static const Value& defaults();
  // How many times this process has read the settings file, so a test can tell what reads it.
  static std::uint64_t fileReads();

  // The known keys, in a stable order, and whether a value suits one (the reason when not).
  static std::vector<std::string> knownKeys();
  static Status validate(const std::string& key, const Value& value);
  // A value from command-line text: settings of text take it as it is, the others read it as JSON
  // ("true", "false", {"share": [...]}) and otherwise as text.
  static Value valueFromText(const std::string& key, const std::string& text);
};

}  // namespace ns
