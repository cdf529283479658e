/*
 * Resolves bundle folders, their resources and the device's writable directories. Folders are
 * stored relative to the device directory where possible and joined to it in atPath(), which
 * main(), app() and widget() all go through. The choice of main bundle and the table of kept files
 * are process-wide, each behind its own mutex. A resource lookup compares canonical paths, so
 * symbolic links are followed before the result is accepted.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/Device.h"

#include <unistd.h>

#include <map>
#include <mutex>

namespace ns {
namespace fs = std::filesystem;
namespace {

constexpr const char* kAppFolder = "Applications/Moodmere.app";
constexpr const char* kAppIdentifier = "co.norvelle.moodmere";
constexpr const char* kWidgetFolder = "Applications/Glowtally.appex";
constexpr const char* kWidgetIdentifier = "co.norvelle.moodmere.glowtally";

struct MainChoice {
  fs::path folder = kAppFolder;  // relative folders follow the device directory
  std::string identifier = kAppIdentifier;
};

std::mutex& mainMutex() {
  static std::mutex m;
  return m;
}
MainChoice& mainChoice() {
  static MainChoice choice;
  return choice;
}

bool isSafeComponent(std::string_view part) {
  return !part.empty() && part.find('/') == std::string_view::npos &&
         part.find('\0') == std::string_view::npos && part.find("..") == std::string_view::npos;
}

// True when `inner` is `outer` or lies below it (both already canonical).
bool isWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole components, not characters: "/a/bc" is not within "/a/b".
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct KeptFiles {
  std::mutex mutex;
  std::map<fs::path, int> descriptors;
};
KeptFiles& keptFiles() {
  static auto* kept = new KeptFiles;
  return *kept;
}

}  // namespace

void keepInstalledFile(const fs::path& path, int descriptor) {
  auto& kept = keptFiles();
  std::lock_guard lock(kept.mutex);
  auto [it, added] = kept.descriptors.emplace(path, descriptor);
  // The table owns its descriptors: replacing one closes the old file, so a /proc/self/fd path
  // handed out earlier for it must no longer be used.
  if (!added) {
    ::close(it->second);
    it->second = descriptor;
  }
}

fs::path readableInstalledFile(const fs::path& path) {
  auto& kept = keptFiles();
  std::lock_guard lock(kept.mutex);
  auto it = kept.descriptors.find(path);
  if (it == kept.descriptors.end()) return path;
  return fs::path("/proc/self/fd") / std::to_string(it->second);
}

Bundle Bundle::main() {
  MainChoice choice;
  {
    std::lock_guard lock(mainMutex());
    choice = mainChoice();
  }
  return atPath(choice.folder, choice.identifier);
}

void Bundle::setMain(const Bundle& bundle) {
  std::lock_guard lock(mainMutex());
  // Keep bundles inside the device directory relative, so they follow a later device change.
  fs::path folder = bundle.path_;
  fs::path device = Device::directory();
  // With the device at /dev1, "/dev1/Applications/X" is stored as "Applications/X". A folder
  // outside gives a relative path that starts with "..", and stays as it was.
  if (auto rel = folder.lexically_relative(device); !rel.empty() && *rel.begin() != "..") folder = rel;
  mainChoice() = MainChoice{folder, bundle.identifier_};
}

Bundle Bundle::app() { return atPath(kAppFolder, kAppIdentifier); }
Bundle Bundle::widget() { return atPath(kWidgetFolder, kWidgetIdentifier); }

Bundle Bundle::atPath(const fs::path& folder, std::string identifier) {
  fs::path full = folder.is_absolute() ? folder : Device::directory() / folder;
  return Bundle(full.lexically_normal(), std::move(identifier));
}

std::optional<fs::path> Bundle::urlForResource(std::string_view name, std::string_view ext) const {
  if (!isSafeComponent(name) || !isSafeComponent(ext)) return std::nullopt;
  std::string file(name);
  file += '.';
  file += ext;
  fs::path candidate = path_ / file;
  std::error_code ec;
  // Both paths are made canonical because the bundle folder may itself be reached through a link.
  // A missing file makes canonical() fail, which is how absence is detected.
  fs::path root = fs::canonical(path_, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(candidate, ec);
  // A link that points back at the bundle folder passes isWithin(), hence the separate test
  // against the root.
  if (ec || !isWithin(real, root) || real == root) return std::nullopt;
  return candidate;
}

std::optional<fs::path> Bundle::appStoreReceiptURL() const {
  std::string setting = DeviceSettings::get("receiptPath", "");
  if (setting.empty()) return std::nullopt;
  fs::path receipt(setting);
  if (receipt.is_absolute()) return receipt.lexically_normal();
  return (path_ / receipt).lexically_normal();
}

fs::path cachesDirectory() {
  fs::path dir = Device::directory() / "Library" / "Caches";
  std::error_code ec;
  // The error code keeps a failure from throwing; the path is returned either way.
  fs::create_directories(dir, ec);
  return dir;
}

fs::path temporaryDirectory() {
  fs::path dir = Device::directory() / "tmp";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace ns
