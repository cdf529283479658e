/*
 * Installs a small payload tree into a temporary device directory and checks what lands there,
 * what is left alone and what is refused. SetUp points the process-wide device directory at a root
 * of the test's own before anything is installed, because installApp is given no destination. The
 * tests then install, alter the payload or the installed file, often install again, and read the
 * result back as bytes.
 */
#include "app/AppInstaller.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a text
// mismatch and not as an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side out of each other's folders; an id
    // can come round again, so old contents are cleared next.
    root_ = fs::temp_directory_path() / ("moodmere-install-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    payload_ = root_ / "Payload";
    ns::Device::setDirectory(root_ / "device");
    write(payload_ / "Moodmere.app" / "main.jsbundle", "shipped();");
    write(payload_ / "Glowtally.appex" / "images" / "tick.svg", "<svg/>");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path installed(const fs::path& rel) { return root_ / "device" / "Applications" / rel; }

  fs::path root_, payload_;
};

TEST_F(Installer, CopiesThePayloadTreeIntoTheDevice) {
  ASSERT_TRUE(app::installApp(payload_));
  EXPECT_EQ(read(installed("Moodmere.app/main.jsbundle")), "shipped();");
  EXPECT_EQ(read(installed("Glowtally.appex/images/tick.svg")), "<svg/>");
  EXPECT_EQ(ns::Bundle::main().urlForResource("main", "jsbundle"), installed("Moodmere.app/main.jsbundle"));
}

// Two apps on one device, each started with a bundle of its own: whichever installs last, each
// runs the bundle it was given.
TEST_F(Installer, EachProcessReadsTheBundleItInstalled) {
  const fs::path given = root_ / "given.jsbundle";
  write(given, "given();");
  ASSERT_TRUE(app::installApp(payload_, given));
  const fs::path bundle = installed("Moodmere.app/main.jsbundle");
  // The other process installs its own: written beside the file and renamed over it.
  write(root_ / "other.jsbundle", "other();");
  fs::rename(root_ / "other.jsbundle", bundle);
  EXPECT_EQ(read(bundle), "other();");
  // The path itself now reads "other();", so returning it unchanged would fail here: the result
  // has to lead to the bytes this process installed.
  EXPECT_EQ(read(ns::readableInstalledFile(bundle)), "given();");

  // Installed again without one, this process runs the shipped bundle.
  ASSERT_TRUE(app::installApp(payload_));
  // With nothing left at the path, the text can't come from there.
  fs::rename(bundle, root_ / "moved-away.jsbundle");
  EXPECT_EQ(read(ns::readableInstalledFile(bundle)), "shipped();");
}

TEST_F(Installer, ASecondInstallLeavesUnchangedFilesAlone) {
  ASSERT_TRUE(app::installApp(payload_));
  auto before = fs::last_write_time(installed("Moodmere.app/main.jsbundle"));
  // Back-dating by an hour makes a rewrite visible even where file times are too coarse to tell
  // two quick installs apart.
  fs::last_write_time(installed("Moodmere.app/main.jsbundle"), before - std::chrono::hours(1));
  ASSERT_TRUE(app::installApp(payload_));
  EXPECT_EQ(fs::last_write_time(installed("Moodmere.app/main.jsbundle")), before - std::chrono::hours(1));
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "device")) {
    EXPECT_EQ(entry.path().string().find(".installing-"), std::string::npos) << entry.path();
  }
}

TEST_F(Installer, ANewerProgramReplacesAStaleBundle) {
  ASSERT_TRUE(app::installApp(payload_));
  write(payload_ / "Moodmere.app" / "main.jsbundle", "newer();");
  ASSERT_TRUE(app::installApp(payload_));
  EXPECT_EQ(read(installed("Moodmere.app/main.jsbundle")), "newer();");
}

// Same size, different bytes: only a comparison of the contents notices, wherever the change lies.
TEST_F(Installer, AChangeOfTheSameSizeIsInstalled) {
  const std::string big(200000, 'a');
  // The first byte, the last, and both sides of offset 65536: a comparison in blocks of 65,536
  // bytes that stopped after one block would miss a change at 65536 but not at 65535.
  for (std::size_t at : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, big.size() - 1}) {
    // Installing the plain text again first leaves exactly one byte of difference for the second
    // install to find.
    write(payload_ / "Glowtally.appex" / "font.ttf", big);
    ASSERT_TRUE(app::installApp(payload_));
    std::string changed = big;
    changed[at] = 'b';
    write(payload_ / "Glowtally.appex" / "font.ttf", changed);
    ASSERT_TRUE(app::installApp(payload_));
    EXPECT_EQ(read(installed("Glowtally.appex/font.ttf")), changed) << "byte " << at;
  }
}

TEST_F(Installer, ADevelopmentBundleRunsOnceThenTheShippedOneComesBack) {
  write(root_ / "dev.js", "dev();");
  ASSERT_TRUE(app::installApp(payload_, root_ / "dev.js"));
  EXPECT_EQ(read(installed("Moodmere.app/main.jsbundle")), "dev();");
  ASSERT_TRUE(app::installApp(payload_));
  EXPECT_EQ(read(installed("Moodmere.app/main.jsbundle")), "shipped();");
}

TEST_F(Installer, FailuresAreErrorsNotCrashes) {
  EXPECT_FALSE(app::installApp(root_ / "missing"));
  EXPECT_FALSE(app::installApp(payload_, root_ / "missing.js"));
  // A device directory that is a file cannot take the app.
  write(root_ / "not-a-folder", "x");
  ns::Device::setDirectory(root_ / "not-a-folder");
  auto status = app::installApp(payload_);
  // Stops the test on success, since the next line reads an error that only a failure holds.
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().localizedDescription().find("cannot"), std::string::npos);
}

}  // namespace
