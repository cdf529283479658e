/*
 * Resolves the text that names a piece of media into a file URL on this device. getURLFromString
 * tries three readings in turn: a web address is downloaded into the caches directory, an absolute
 * path is converted as it is, and anything else is looked up in the main bundle. A download blocks
 * the calling thread until it has finished or failed. An empty result means that no file could be
 * provided.
 */
#include "notifications/BelltideCoreNSURLSession.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UUID.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// A resource at the top of the main bundle named exactly so. Names that could reach elsewhere
// ("/", "..", NUL) find nothing, and so does a link that leads out of the bundle.
std::optional<fs::path> mainBundleResource(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
      name.find("..") != std::string::npos) {
    return std::nullopt;
  }
  ns::Bundle bundle = ns::Bundle::main();
  auto dot = name.rfind('.');
  // Splits at the last dot, so "a.b.png" is looked up as "a.b" with extension "png". Names such as
  // ".env" or "photo." have no usable split and are checked as whole names below.
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    return bundle.urlForResource(std::string_view(name).substr(0, dot), std::string_view(name).substr(dot + 1));
  }
  std::error_code ec;
  fs::path root = fs::weakly_canonical(bundle.bundlePath(), ec);
  if (ec) return std::nullopt;
  fs::path candidate = fs::weakly_canonical(bundle.bundlePath() / name, ec);
  // Both paths are canonical here, so a link is judged by where it leads, and the file must sit
  // directly in the bundle's root.
  if (ec || candidate.parent_path() != root || !fs::is_regular_file(candidate, ec)) return std::nullopt;
  return bundle.bundlePath() / name;
}

}  // namespace

std::string fileURLFromPath(const std::string& path) {
  std::string url = "file://";
  std::size_t start = 0;
  // The bound includes the end of the path, so a trailing slash leads to one last empty segment
  // and is preserved.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    url += ns::percent::encode(std::string_view(path).substr(start, end - start));
    if (slash == std::string::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

bool isRemoteMediaURL(const std::string& text) { return startsWith(text, "http://") || startsWith(text, "https://"); }

std::string BelltideCoreUtil::generateCachedFileName() { return ns::UUID().uuidString(); }

std::optional<std::string> BelltideCoreUtil::getURLFromString(const std::string& text) {
  if (isRemoteMediaURL(text)) return downloadMediaSynchronously(text);
  if (startsWith(text, "/")) return fileURLFromPath(text);
  auto resource = mainBundleResource(text);
  if (!resource) return std::nullopt;
  return fileURLFromPath(resource->string());
}

std::optional<std::string> BelltideCoreUtil::downloadMediaSynchronously(const std::string& url) {
  const std::string name = generateCachedFileName();
  const fs::path directory = ns::cachesDirectory();
  const fs::path file = directory / name;

  auto suggested = BelltideCoreNSURLSession::downloadItemAtURL(url, file);
  if (!suggested) {
    ns::logf("BelltideCore: Failed to download attachement with URL %@: %@",
             {url, suggested.error().localizedDescription()});
    return std::nullopt;
  }

  auto extension = BelltideCoreNSURLSession::fileExtensionFromSuggestedFilename(*suggested);
  std::error_code ec;
  if (!extension) {
    ns::logf("BelltideCore: Failed to determine file extension for attachment with URL %@ and suggested filename %@",
             {url, *suggested});
    // The download has succeeded by now, so it is deleted here rather than left in the caches
    // directory without an owner.
    fs::remove(file, ec);
    return std::nullopt;
  }
  // The extension brings its own dot: the name N with ".png" becomes "N.png".
  const fs::path named = directory / (name + *extension);
  fs::rename(file, named, ec);
  if (ec) {
    // The file stays usable under its plain name rather than being lost.
    return fileURLFromPath(file.string());
  }
  return fileURLFromPath(named.string());
}
