/*
 * Checks that a resource bundle is copied into place, finds images and fonts by bare name, and
 * reads image sizes from the SVG text. The fixture builds a source folder with Assets and Fonts on
 * the temporary device. Tests either install it to a target or open a ResourceBundle straight on a
 * folder, since lookups need no installation.
 */
#include "platform/widgetkit/ResourceBundle.h"

#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using wk::ResourceBundle;

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = device_.path() / "source";
    fs::create_directories(source_ / "Assets");
    fs::create_directories(source_ / "Fonts");
    std::ofstream(source_ / "Assets" / "mascot.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="90"/>)";
    std::ofstream(source_ / "Assets" / "boxed.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 32"/>)";
    // The content is no real font, which is enough here because only the path is looked up.
    std::ofstream(source_ / "Fonts" / "Family-Bold.ttf") << "not really a font";
  }
  TempDevice device_;
  fs::path source_;
};

TEST_F(ResourceBundleTest, InstallsOnFirstUseAndReplacesChangedFiles) {
  fs::path target = device_.path() / "Applications" / "W.appex";
  auto first = ResourceBundle::install(source_, target);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->root(), target);
  ASSERT_TRUE(first->imagePath("mascot").has_value());
  // The paths have to point into the installed copy, not back to the source.
  EXPECT_EQ(*first->imagePath("mascot"), target / "Assets" / "mascot.svg");
  EXPECT_EQ(first->fontPath("Family-Bold"), target / "Fonts" / "Family-Bold.ttf");

  // Changes the source after the first install, so the second one passes only if it overwrites a
  // file that already exists in the target.
  std::ofstream(source_ / "Assets" / "mascot.svg", std::ios::trunc) << R"(<svg width="10" height="20"/>)";
  auto second = ResourceBundle::install(source_, target);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(slurp(target / "Assets" / "mascot.svg"), R"(<svg width="10" height="20"/>)");
}

TEST_F(ResourceBundleTest, MissingSourceIsAnError) {
  auto result = ResourceBundle::install(device_.path() / "nowhere", device_.path() / "x");
  // Has to stop the test on success, because error() below is meaningful only for a failed result.
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().localizedDescription().find("missing"), std::string::npos);
}

TEST_F(ResourceBundleTest, ImageSizesComeFromTheSvg) {
  ResourceBundle bundle(source_);
  // The mascot states width and height; "boxed" has only a viewBox, whose last two numbers give 64
  // by 32.
  EXPECT_EQ(bundle.imageSize("mascot"), (wk::Size{120, 90}));
  EXPECT_EQ(bundle.imageSize("boxed"), (wk::Size{64, 32}));
  EXPECT_FALSE(bundle.imageSize("absent").has_value());
}

TEST_F(ResourceBundleTest, NamesNeverLeaveTheBundle) {
  std::ofstream(device_.path() / "outside.svg") << "<svg width='1' height='1'/>";
  ResourceBundle bundle(source_ / "Assets");
  // Parent steps, an empty name and a name with a slash must all be refused, for images and fonts
  // alike.
  for (const char* name : {"../outside", "..", "", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(bundle.imagePath(name).has_value());
    EXPECT_FALSE(bundle.fontPath(name).has_value());
  }
}

}  // namespace
