#include "platform/foundation/Device.h"

#include "platform/foundation/Json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ns {
namespace fs = std::filesystem;
namespace {

std::mutex& dirMutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& explicitDir() {
  static std::optional<fs::path> d;
  return d;
}

// An exclusive lock on a file beside the settings, so two processes never interleave writes.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

fs::path settingsPath() { return Device::path("settings.json"); }

Value readSettingsFile() {
  std::ifstream in(settingsPath());
  if (!in) return Value::object();
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  return parsed.ok() && parsed->is_object() ? std::move(parsed.value()) : Value::object();
}

Status writeSettingsFile(const Value& settings) {
  fs::path target = settingsPath();
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << settings.dump(2) << '\n';
    out.flush();
    if (!out) return Error::make("NSCocoaErrorDomain", 640, "The settings could not be written.");
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return Error::make("NSCocoaErrorDomain", 640, "The settings could not be written.");
  return Status::success();
}

}  // namespace

fs::path Device::directory() {
  std::lock_guard lock(dirMutex());
  if (explicitDir()) return *explicitDir();
  if (const char* env = std::getenv("MOODMERE_DEVICE"); env != nullptr && *env != '\0') return fs::path(env);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg) / "moodmere" / "device";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".local" / "share" / "moodmere" / "device";
}

void Device::setDirectory(const fs::path& dir) {
  std::lock_guard lock(dirMutex());
  explicitDir() = dir;
}

fs::path Device::path(const fs::path& relative) {
  fs::path full = directory() / relative;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  return full;
}

const Value& DeviceSettings::defaults() {
  static const Value d = {
      {"timeZone", "UTC"},
      {"locale", "en_US"},
      {"calendar", "gregorian"},
      {"osVersion", "17.5"},
      {"healthDataAvailable", true},
      {"receiptPath", "StoreKit/receipt"},
  };
  return d;
}

Value DeviceSettings::all() {
  Value merged = defaults();
  FileLock lock(Device::path("settings.lock"));
  // Held in a name: items() only refers to it, and a temporary would die before the loop body.
  Value file = readSettingsFile();
  for (auto& [k, v] : file.items()) merged[k] = v;
  return merged;
}

std::optional<std::string> DeviceSettings::get(const std::string& key) {
  Value settings = all();
  auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

std::string DeviceSettings::get(const std::string& key, const std::string& fallback) {
  return get(key).value_or(fallback);
}

bool DeviceSettings::getBool(const std::string& key, bool fallback) {
  Value settings = all();
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s == "true" || s == "yes" || s == "1") return true;
    if (s == "false" || s == "no" || s == "0") return false;
  }
  return fallback;
}

Status DeviceSettings::set(const std::string& key, const Value& value) {
  FileLock lock(Device::path("settings.lock"));
  Value settings = readSettingsFile();
  settings[key] = value;
  return writeSettingsFile(settings);
}

Status DeviceSettings::remove(const std::string& key) {
  FileLock lock(Device::path("settings.lock"));
  Value settings = readSettingsFile();
  settings.erase(key);
  return writeSettingsFile(settings);
}

}  // namespace ns
