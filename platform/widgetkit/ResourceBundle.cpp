/*
 * Installs a folder of resources into a target folder and finds images and fonts there by name.
 * install copies only files whose content differs and returns a bundle rooted at the target; the
 * lookups then try a fixed folder and a list of extensions. Image sizes are read from the file's
 * header or opening tag, without decoding the picture.
 */
#include "platform/widgetkit/ResourceBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace wk {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool sameContent(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::exists(b, ec)) return false;
  // Comparing sizes first avoids reading both files when they can't be equal. An error counts as
  // different, which leads to a fresh copy.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  auto left = readFile(a);
  auto right = readFile(b);
  return left && right && *left == *right;
}

// The copy is written beside its destination and then renamed over it, so a reader finds the old
// file or the new one, not a half-written one. The process id keeps two processes installing at
// once from sharing a temporary file.
ns::Status copyWhole(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".tmp." + std::to_string(::getpid());
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return ns::Error::make("NSCocoaErrorDomain", 640, "The resource " + from.filename().string() + " could not be installed.");
  }
  return ns::Status::success();
}

// A length of an SVG attribute ("170", "170px", "170pt"); units are taken as points.
std::optional<double> svgLength(const std::string& svgTag, const char* attribute) {
  // The whitespace before the name is needed: without it "width" would also match inside
  // "stroke-width".
  std::regex pattern(std::string("\\s") + attribute + "\\s*=\\s*\"\\s*([0-9.]+)");
  std::smatch m;
  if (!std::regex_search(svgTag, m, pattern)) return std::nullopt;
  return std::strtod(m[1].str().c_str(), nullptr);
}

std::optional<Size> svgSize(const std::string& text) {
  auto start = text.find("<svg");
  if (start == std::string::npos) return std::nullopt;
  auto end = text.find('>', start);
  std::string tag = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  auto w = svgLength(tag, "width");
  auto h = svgLength(tag, "height");
  // Both lengths must be present and positive. Otherwise the last two numbers of the viewBox are
  // used, so "0 0 24 16" gives 24 by 16.
  if (w && h && *w > 0 && *h > 0) return Size{*w, *h};
  std::regex viewBox("viewBox\\s*=\\s*\"\\s*[-0-9.]+[\\s,]+[-0-9.]+[\\s,]+([0-9.]+)[\\s,]+([0-9.]+)");
  std::smatch m;
  if (std::regex_search(tag, m, viewBox)) {
    double vw = std::strtod(m[1].str().c_str(), nullptr);
    double vh = std::strtod(m[2].str().c_str(), nullptr);
    if (vw > 0 && vh > 0) return Size{vw, vh};
  }
  return std::nullopt;
}

std::optional<Size> pngSize(const std::string& data) {
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  // A PNG opens with an 8-byte signature and the IHDR chunk, whose width and height are at bytes
  // 16 and 20, so 24 bytes are enough.
  if (data.size() < 24 || data.compare(0, 8, signature) != 0) return std::nullopt;
  auto be32 = [&](size_t at) {
    // The cast to unsigned char comes first because a plain char may be signed, and a byte above
    // 0x7F would then spread ones over the higher bits.
    return (static_cast<unsigned>(static_cast<unsigned char>(data[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(data[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(data[at + 3]));
  };
  return Size{static_cast<double>(be32(16)), static_cast<double>(be32(20))};
}

}  // namespace

// Stops at the first file that fails and leaves those already copied in place; a second run skips
// them as equal. Files found only in the target are not removed.
ns::Result<ResourceBundle> ResourceBundle::install(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    return ns::Error::make("NSCocoaErrorDomain", 260, "The bundle resources at " + source.string() + " are missing.");
  }
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    fs::path relative = fs::relative(it->path(), source, ec);
    if (ec) break;
    fs::path destination = target / relative;
    if (sameContent(it->path(), destination)) continue;
    if (auto status = copyWhole(it->path(), destination); !status) return status.error();
  }
  // A failed step also ends the loop, so only ec tells a full walk from one that broke off.
  if (ec) return ns::Error::make("NSCocoaErrorDomain", 256, "The bundle resources could not be read.");
  return ResourceBundle(target);
}

std::optional<fs::path> ResourceBundle::firstExisting(const fs::path& folder, const std::string& stem,
                                                      std::initializer_list<const char*> extensions) const {
  // Names come from code, but a name must never reach outside the bundle.
  if (stem.empty() || stem.find('/') != std::string::npos || stem == "." || stem == "..") return std::nullopt;
  // The order of the extensions is the order of preference: an image that exists as both .svg and
  // .png is taken from the .svg.
  for (const char* extension : extensions) {
    fs::path candidate = root_ / folder / (stem + extension);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> ResourceBundle::imagePath(const std::string& name) const {
  return firstExisting("Assets", name, {".svg", ".png"});
}

std::optional<fs::path> ResourceBundle::fontPath(const std::string& postScriptName) const {
  return firstExisting("Fonts", postScriptName, {".ttf", ".otf"});
}

// Gives nothing when the file is missing, can't be read or states no usable size, so callers can't
// tell these cases apart.
std::optional<Size> ResourceBundle::imageSize(const std::string& name) const {
  auto path = imagePath(name);
  if (!path) return std::nullopt;
  auto data = readFile(*path);
  if (!data) return std::nullopt;
  return path->extension() == ".svg" ? svgSize(*data) : pngSize(*data);
}

}  // namespace wk
