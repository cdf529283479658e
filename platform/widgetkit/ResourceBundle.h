#pragma once

#include "platform/foundation/Result.h"
#include "platform/widgetkit/Environment.h"

#include <filesystem>
#include <optional>
#include <string>

namespace wk {

// A widget extension's bundle in the device directory: its asset catalogue (Assets/<name>.svg or
// .png) and its fonts (Fonts/<PostScript name>.ttf or .otf).
class ResourceBundle {
 public:
  explicit ResourceBundle(std::filesystem::path root) : root_(std::move(root)) {}

  // Copies the files of `source` into `target` where they are missing or differ, so the first use
  // on a device installs them and a newer build replaces them. Safe when two processes install at
  // once: each file lands whole by rename.
  static ns::Result<ResourceBundle> install(const std::filesystem::path& source, const std::filesystem::path& target);

  const std::filesystem::path& root() const { return root_; }
  std::optional<std::filesystem::path> imagePath(const std::string& name) const;
  std::optional<std::filesystem::path> fontPath(const std::string& postScriptName) const;

  // The natural size of an image in points: the width and height (or the viewBox) of an SVG, the
  // pixel size of a PNG. Nothing for an image that is absent or unreadable.
  std::optional<Size> imageSize(const std::string& name) const;

 private:
  std::optional<std::filesystem::path> firstExisting(const std::filesystem::path& folder, const std::string& stem,
                                                     std::initializer_list<const char*> extensions) const;
  std::filesystem::path root_;
};

}  // namespace wk
