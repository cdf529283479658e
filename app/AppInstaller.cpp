#include "app/AppInstaller.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace app {
namespace fs = std::filesystem;
namespace {

ns::Error installError(const std::string& what, const fs::path& path, const std::error_code& ec = {}) {
  std::string text = what + ": " + path.string();
  if (ec) text += " (" + ec.message() + ")";
  return ns::Error::make("AppInstaller", 1, text);
}

bool sameContents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  // Every launch compares the whole payload (fonts included), so in blocks rather than by character.
  std::array<char, 1 << 16> ba, bb;
  while (fa && fb) {
    fa.read(ba.data(), ba.size());
    fb.read(bb.data(), bb.size());
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0)
      return false;
  }
  return !fa.bad() && !fb.bad() && fa.eof() && fb.eof();
}

// Writes beside the target and renames, so a program reading the bundle meanwhile (the widget)
// sees the old file or the new one, never half of one. With `kept`, the file installed stays open
// there, so this process reads what it installed whatever another installs later.
ns::Status copyFile(const fs::path& from, const fs::path& to, int* kept = nullptr) {
  if (kept != nullptr) {
    // Compared through the file kept open, so the one compared is the one kept.
    const int current = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (current >= 0 && sameContents(from, fs::path("/proc/self/fd") / std::to_string(current))) {
      *kept = current;
      return {};
    }
    if (current >= 0) ::close(current);
  } else if (sameContents(from, to)) {
    return {};
  }
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return installError("cannot make the folder", to.parent_path(), ec);
  fs::path partial = to;
  partial += ".installing-" + std::to_string(::getpid());
  // Whether the device may be written is asked first, so a read-only device is blamed, not the file.
  if (std::ofstream probe(partial, std::ios::binary | std::ios::trunc); !probe) {
    return installError("cannot write into the device directory", to.parent_path(),
                        std::error_code(errno, std::generic_category()));
  }
  auto abandon = [&](const char* what, const fs::path& path) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return installError(what, path, ec);
  };
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (ec) return abandon("cannot copy", from);
  const int copy = kept != nullptr ? ::open(partial.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (kept != nullptr && copy < 0) {
    ec = std::error_code(errno, std::generic_category());
    return abandon("cannot read back", partial);
  }
  fs::rename(partial, to, ec);
  if (ec) {
    if (copy >= 0) ::close(copy);
    return abandon("cannot install", to);
  }
  if (kept != nullptr) *kept = copy;
  return {};
}

// Installs the app's JavaScript bundle and keeps it for this process to run.
ns::Status installBundle(const fs::path& from) {
  const fs::path to = ns::Bundle::app().bundlePath() / "main.jsbundle";
  int kept = -1;
  if (auto status = copyFile(from, to, &kept); !status) return status;
  ns::keepInstalledFile(to, kept);
  return {};
}

}  // namespace

ns::Status installApp(const fs::path& payload, const std::optional<fs::path>& developmentBundle) {
  const fs::path applications = ns::Bundle::app().bundlePath().parent_path();
  std::error_code ec;
  if (!fs::is_directory(payload, ec)) return installError("no app payload at", payload, ec);
  // The bundle goes in last, the one this process was given: the development bundle, else the
  // payload's own.
  const fs::path shippedBundle = payload / "Moodmere.app" / "main.jsbundle";
  for (auto it = fs::recursive_directory_iterator(payload, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path() == shippedBundle) continue;
    if (auto status = copyFile(it->path(), applications / it->path().lexically_relative(payload)); !status) return status;
  }
  if (ec) return installError("cannot read the app payload", payload, ec);
  if (developmentBundle && !fs::is_regular_file(*developmentBundle, ec)) {
    return installError("no bundle at", *developmentBundle, ec);
  }
  if (developmentBundle) return installBundle(*developmentBundle);
  if (fs::is_regular_file(shippedBundle, ec)) return installBundle(shippedBundle);
  return {};
}

fs::path payloadDirectory() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::current_path(ec) : program.parent_path()) / "Payload";
}

}  // namespace app
