#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>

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

// Device settings, a JSON object in <device>/settings.json. Known keys (values are strings or
// booleans): "timeZone" (IANA name), "locale" (e.g. "en_US"), "calendar" ("gregorian", ...),
// "osVersion" ("17.5"), "healthDataAvailable", "receiptPath", and room for more.
// Reads see other processes' writes: every read goes to the file.
class DeviceSettings {
 public:
  static Value all();
  static std::optional<std::string> get(const std::string& key);  // text form of any value
  static std::string get(const std::string& key, const std::string& fallback);
  static bool getBool(const std::string& key, bool fallback);
  static Status set(const std::string& key, const Value& value);
  static Status remove(const std::string& key);
  // The defaults a new device starts with.
  static const Value& defaults();
};

}  // namespace ns
