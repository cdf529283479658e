#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// An installed bundle: a folder of resources inside the device directory.
//   the app:    <device>/Applications/Moodmere.app      ("co.norvelle.moodmere")
//   the widget: <device>/Applications/Glowtally.appex   ("co.norvelle.moodmere.glowtally")
// Paths are resolved against the device directory when a bundle is asked for, so a bundle follows
// Device::setDirectory().
class Bundle {
 public:
  // The bundle of the running program: the app's, unless the program chose another (the widget
  // extension chooses its own with setMain(Bundle::widget())).
  static Bundle main();
  static void setMain(const Bundle& bundle);
  static Bundle app();
  static Bundle widget();
  // A bundle for any folder: a relative path is taken inside the device directory.
  static Bundle atPath(const std::filesystem::path& folder, std::string identifier = {});

  const std::filesystem::path& bundlePath() const { return path_; }
  // Empty for a bundle made by atPath() without one.
  const std::string& bundleIdentifier() const { return identifier_; }

  // The file "<name>.<ext>" at the top of the bundle, when it exists and really lies inside the
  // bundle. A name or extension that is empty or holds "/", "\0" or ".." finds nothing, and so does
  // a symbolic link that leads out of the bundle.
  std::optional<std::filesystem::path> urlForResource(std::string_view name, std::string_view ext) const;

  // Where the store receipt would be: the device setting "receiptPath", relative to the bundle or
  // absolute; nothing when the setting is empty. The file need not exist.
  std::optional<std::filesystem::path> appStoreReceiptURL() const;

 private:
  Bundle(std::filesystem::path path, std::string identifier)
      : path_(std::move(path)), identifier_(std::move(identifier)) {}
  std::filesystem::path path_;
  std::string identifier_;
};

// A file of an installed bundle as this process installed it. Two processes may install different
// files under one path (two apps started with different bundles); each keeps the file it put in
// place open, and reads it through the path that readableInstalledFile() gives, whatever has been
// renamed over the path since. Takes the descriptor (one file kept per path; a later one replaces
// it).
void keepInstalledFile(const std::filesystem::path& path, int descriptor);
// Where to read `path`: the file kept for it, or the path itself.
std::filesystem::path readableInstalledFile(const std::filesystem::path& path);

// The app's caches directory, <device>/Library/Caches, made when missing.
std::filesystem::path cachesDirectory();
// The app's temporary directory, <device>/tmp, made when missing.
std::filesystem::path temporaryDirectory();

}  // namespace ns
