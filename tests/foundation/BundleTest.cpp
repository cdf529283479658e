/*
 * Drives bundle paths, resource lookup and the receipt location against dir_, the device directory
 * of the fixture. The choice of main bundle, the device directory and the receipt setting are
 * changed through static calls, so a test that changes them partway has to put them back before
 * its later checks. The lookup test builds a real folder tree with links, because its answers
 * depend on what is on disk.
 */
#include "platform/foundation/Bundle.h"

#include "TempDeviceDirectory.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

class BundleTest : public TempDeviceDirectory {
 protected:
  static void writeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
};

TEST_F(BundleTest, BundlesLiveInTheDeviceDirectory) {
  EXPECT_EQ(ns::Bundle::main().bundlePath(), dir_ / "Applications/Moodmere.app");
  EXPECT_EQ(ns::Bundle::main().bundleIdentifier(), "co.norvelle.moodmere");
  EXPECT_EQ(ns::Bundle::widget().bundlePath(), dir_ / "Applications/Glowtally.appex");

  ns::Bundle::setMain(ns::Bundle::widget());
  EXPECT_EQ(ns::Bundle::main().bundleIdentifier(), "co.norvelle.moodmere.glowtally");
  // The choice follows a later change of device directory.
  fs::path other = dir_ / "other";
  ns::Device::setDirectory(other);
  EXPECT_EQ(ns::Bundle::main().bundlePath(), other / "Applications/Glowtally.appex");
  // Both changes are undone here, since the checks that follow expect dir_ and the app bundle
  // again.
  ns::Device::setDirectory(dir_);
  ns::Bundle::setMain(ns::Bundle::app());
  EXPECT_EQ(ns::Bundle::main().bundleIdentifier(), "co.norvelle.moodmere");

  EXPECT_EQ(ns::cachesDirectory(), dir_ / "Library/Caches");
  EXPECT_TRUE(fs::is_directory(ns::cachesDirectory()));
  EXPECT_TRUE(fs::is_directory(ns::temporaryDirectory()));
  EXPECT_EQ(ns::temporaryDirectory().parent_path(), dir_);
}

TEST_F(BundleTest, ResourceLookupStaysInsideTheBundle) {
  ns::Bundle app = ns::Bundle::app();
  fs::path root = app.bundlePath();
  writeFile(root / "main.jsbundle");
  writeFile(root / "sub/inner.png");
  // Both files exist so that a refusal cannot be put down to a missing file: the first is the
  // target of the link below, the second is where "../secret" leads from the bundle folder.
  writeFile(dir_ / "secret.txt");
  writeFile(dir_ / "Applications/secret.txt");
  fs::create_symlink(dir_ / "secret.txt", root / "escape.txt");
  fs::create_symlink(root / "main.jsbundle", root / "alias.jsbundle");

  EXPECT_EQ(app.urlForResource("main", "jsbundle"), root / "main.jsbundle");
  // A link that stays inside the bundle is found, and the answer is the path of the link, not of
  // its target.
  EXPECT_EQ(app.urlForResource("alias", "jsbundle"), root / "alias.jsbundle");

  struct Case {
    const char* name;
    const char* ext;
  };
  // "sub/inner" is refused although that file is in the bundle, so a name holding a separator
  // finds nothing even when it would not leave the folder.
  const Case nothing[] = {
      {"missing", "jsbundle"}, {"", "jsbundle"},   {"main", ""},         {"../secret", "txt"},
      {"..", "txt"},           {"sub/inner", "png"}, {"escape", "txt"}, {"main", "jsbundle/.."},
      {"/etc/passwd", "x"},    {"secret", "./../txt"}, {"main.", "jsbundle"},
  };
  for (const auto& c : nothing) {
    EXPECT_FALSE(app.urlForResource(c.name, c.ext).has_value()) << c.name << "." << c.ext;
  }
  // The length of 6 keeps the zero byte and the x in the name. Cut at the zero byte it would read
  // "main" and match the existing file.
  EXPECT_FALSE(app.urlForResource(std::string_view("main\0x", 6), "jsbundle").has_value());
  // A bundle folder that does not exist holds nothing.
  EXPECT_FALSE(ns::Bundle::widget().urlForResource("main", "jsbundle").has_value());
}

TEST_F(BundleTest, ReceiptLocationComesFromTheDeviceSetting) {
  ns::Bundle app = ns::Bundle::app();
  struct Case {
    const char* setting;
    std::optional<fs::path> expected;
  };
  // A relative setting is joined to the bundle path, an absolute one stands as it is, and an empty
  // one means no location.
  const Case cases[] = {
      {"StoreKit/receipt", app.bundlePath() / "StoreKit/receipt"},
      {"StoreKit/sandboxReceipt", app.bundlePath() / "StoreKit/sandboxReceipt"},
      {"/var/receipts/sandboxReceipt", fs::path("/var/receipts/sandboxReceipt")},
      {"", std::nullopt},
  };
  // This has to come before the loop, which overwrites the setting.
  EXPECT_EQ(app.appStoreReceiptURL(), app.bundlePath() / "StoreKit/receipt");  // the default setting
  for (const auto& c : cases) {
    ASSERT_TRUE(ns::DeviceSettings::set("receiptPath", c.setting).ok());
    EXPECT_EQ(app.appStoreReceiptURL(), c.expected) << c.setting;
  }
}

}  // namespace
