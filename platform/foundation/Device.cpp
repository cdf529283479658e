/*
 * Finds the simulated phone's directory and keeps its settings in one JSON file there. Reads take
 * the file afresh and lay it over the defaults, while set and remove edit the file's own object,
 * so defaults are not copied into it. Both sides take the same lock file first, and a writer keeps
 * it from its read to its rename, or another process's change made in between would be lost. The
 * getters go through all(), which turns an unreadable file into the defaults; read, set and remove
 * hand back the error.
 */
#include "platform/foundation/Device.h"

#include "platform/foundation/JsonDocument.h"
#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// Touched only with dirMutex held; empty until setDirectory is called.
std::optional<fs::path>& explicitDir() {
  static std::optional<fs::path> d;
  return d;
}

// An exclusive lock on a file beside the settings, so two processes never interleave writes.
class FileLock {
 public:
  // flock belongs to this one open, so threads of one process wait for each other too, and taking
  // a second lock on the same path while holding the first would wait forever. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor and holding the lock on.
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

Error settingsError(std::string description) { return Error::make("NSCocoaErrorDomain", 259, std::move(description)); }

Error writeError(const fs::path& target, const std::error_code& ec) {
  return Error::make("NSCocoaErrorDomain", 640,
                     "The settings could not be written in " + target.parent_path().string() + " (" + ec.message() + ")");
}

std::atomic<std::uint64_t> settingsFileReads{0};

// The file's settings: an empty object when there is no file, an error when it is not a JSON object.
Result<Value> readSettingsFile() {
  settingsFileReads.fetch_add(1, std::memory_order_relaxed);
  fs::path path = settingsPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Only a file that is surely absent counts as empty. If even looking fails, an empty object
    // here would let a writer replace settings it could not see.
    if (!fs::exists(path, ec) && !ec) return Value::object();
    return settingsError("The settings file " + path.string() + " cannot be read");
  }
  // A directory opens as a stream that reads nothing: it is unreadable, not empty text.
  std::error_code kind;
  if (!fs::is_regular_file(path, kind)) {
    return settingsError("The settings file " + path.string() + " cannot be read (it is not a file)");
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parseJsonDocument(text.str(), "The settings file " + path.string());
  if (!parsed) return settingsError(parsed.error().localizedDescription());
  if (!parsed->is_object()) return settingsError("The settings file " + path.string() + " does not hold a JSON object");
  return std::move(*parsed);
}

// The caller holds the settings lock, as both writers use the same .tmp name. The rename swaps the
// file in one step, so a write that stops early leaves the old settings whole.
Status writeSettingsFile(const Value& settings) {
  fs::path target = settingsPath();
  fs::path tmp = target;
  tmp += ".tmp";
  // A write that fails part way (a full disk) leaves no half-written file beside the settings.
  auto failed = [&tmp, &target](std::error_code ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return writeError(target, ec);
  };
  {
    // Streams give no cause of failure, so errno is cleared first to keep an older error out of
    // the message.
    errno = 0;
    std::ofstream out(tmp, std::ios::trunc);
    out << settings.dump(2) << '\n';
    // Closing flushes the buffer, so a full disk may show only here; the check has to come after
    // it.
    out.close();
    if (!out) return failed(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return failed(ec);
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

// Makes the folders even for a read, because the lock file must be creatable on a new device.
fs::path Device::path(const fs::path& relative) {
  fs::path full = directory() / relative;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  return full;
}

std::uint64_t DeviceSettings::fileReads() { return settingsFileReads.load(std::memory_order_relaxed); }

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

Result<Value> DeviceSettings::read() {
  Value merged = defaults();
  FileLock lock(Device::path("settings.lock"));
  auto file = readSettingsFile();
  if (!file) return file.error();
  // Values are replaced whole, null included: {"locale": null} in the file makes get("locale")
  // return nothing, not "en_US".
  for (auto& [k, v] : file->items()) merged[k] = v;
  return merged;
}

Value DeviceSettings::all() {
  auto settings = read();
  if (settings) return std::move(*settings);
  // Said once for each fault, not on every one of the many reads that follow it.
  static std::mutex said;
  static std::string lastSaid;
  std::string why = settings.error().localizedDescription();
  {
    std::lock_guard lock(said);
    // Only the latest message is kept, so a different fault is logged again.
    if (why == lastSaid) return defaults();
    lastSaid = why;
  }
  logf("DeviceSettings: %@; the defaults serve", {why});
  return defaults();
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

// Text counts only in these exact spellings; "YES" or the number 1 gives the fallback.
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
  if (auto s = validate(key, value); !s) return s;
  FileLock lock(Device::path("settings.lock"));
  auto settings = readSettingsFile();
  if (!settings) return settings.error();
  (*settings)[key] = value;
  return writeSettingsFile(*settings);
}

Status DeviceSettings::remove(const std::string& key) {
  FileLock lock(Device::path("settings.lock"));
  auto settings = readSettingsFile();
  if (!settings) return settings.error();
  // Leaves the file unwritten, or uncreated, when there is nothing to remove.
  if (!settings->contains(key)) return Status::success();
  settings->erase(key);
  return writeSettingsFile(*settings);
}

}  // namespace ns
