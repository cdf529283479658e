/*
 * Lays out small view trees in a room of known size and compares the resulting frames with
 * positions worked out by hand. The fixture writes two SVG images into a temporary bundle, then
 * builds the text metrics on that bundle and the layout engine on both. Tests pass a view through
 * lay(), which starts the room at 0,0, and pick image or text nodes out of the result. Those nodes
 * are pointers into the laid-out tree, so the tree has to stay alive while they are read.
 */
#include "platform/widgetkit/Layout.h"

#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace wk;

// A bundle with two images: a 100x50 picture and a 40x40 icon.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = device_.path() / "Bundle";
    std::filesystem::create_directories(root_ / "Assets");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bundle reads it. This image gets its size from the viewBox, the icon from width and height.
    std::ofstream(root_ / "Assets" / "wide.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50"></svg>)";
    std::ofstream(root_ / "Assets" / "icon.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"></svg>)";
    // Built in this order because the metrics keep to the bundle and the engine takes both; the
    // members are declared in the same order, so they are destroyed in reverse.
    bundle_.emplace(root_);
    metrics_.emplace(&*bundle_);
    engine_.emplace(*metrics_, &*bundle_);
  }

  LaidOutView lay(const View& v, double w, double h) { return engine_->layout(v, Rect{0, 0, w, h}); }

  TempDevice device_;
  std::filesystem::path root_;
  std::optional<ResourceBundle> bundle_;
  std::optional<TextMetrics> metrics_;
  std::optional<LayoutEngine> engine_;
};

// Returns the first match in the order of all(), or null when no image has that name. The pointer
// is valid only as long as `placed`.
const LaidOutView* firstImage(const LaidOutView& placed, const std::string& name) {
  for (const auto* node : placed.all(ViewKind::image)) {
    if (node->view->imageName == name) return node;
  }
  return nullptr;
}

TEST_F(LayoutTest, SpacerPushesStackChildrenToTheEnds) {
  // The two icons take 80 of the 200 in height and the spacer the remaining 120. Across, (100 -
  // 40) / 2 puts them at x = 30.
  View v = VStack(Alignment::center(), 0,
                  {Image("icon"), Spacer(), Image("icon")})
               .frame(View::Flexible{.maxWidth = infinity, .maxHeight = infinity});
  auto placed = lay(v, 100, 200);
  auto icons = placed.all(ViewKind::image);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_DOUBLE_EQ(icons[0]->frame.y, 0);
  EXPECT_DOUBLE_EQ(icons[1]->frame.maxY(), 200);
  EXPECT_DOUBLE_EQ(icons[0]->frame.x, 30);  // centred in 100
  EXPECT_DOUBLE_EQ(icons[0]->frame.width, 40);
}

TEST_F(LayoutTest, FramesAndAlignmentsPlaceTheChild) {
  struct Case {
    const char* name;
    View view;
    Rect expected;  // of the image
  };
  // The room is 200 by 100. Bottom trailing gives 200 - 40 = 160 and 100 - 40 = 60. The 100x60
  // frame is centred at (50, 20) and its icon 30 and 10 further in, at (80, 30). A height of 30
  // makes the 2:1 picture 60 wide, centred at (70, 35).
  Case cases[] = {
      {"flexible frame, bottom trailing",
       Image("icon").frame(View::Flexible{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()}),
       {160, 60, 40, 40}},
      {"fixed frame larger than the image centres it", Image("icon").frame(100, 60), {80, 30, 40, 40}},
      {"resizable fit under a maximum height",
       Image("wide").resizableImage().aspectRatio(ContentMode::fit).frame(View::Flexible{.maxHeight = 30}),
       {70, 35, 60, 30}},
      {"resizable fit in the whole room", Image("wide").resizableImage().aspectRatio(ContentMode::fit), {0, 0, 200, 100}},
      {"padding on the top edge only",
       VStack(Alignment::center(), 0, {Image("icon")}).padding(Edge::top, 10).frame(View::Flexible{.maxHeight = infinity, .alignment = Alignment::top()}),
       {80, 10, 40, 40}},
      {"z-stack aligns its children", ZStack(Alignment::bottomLeading(), {Image("wide").frame(200, 100), Image("icon")}),
       {0, 60, 40, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = lay(c.view, 200, 100);
    // Takes the last image, which in the z-stack row is the icon laid over the wide picture; the
    // other rows have just one.
    const LaidOutView* image = placed.all(ViewKind::image).back();
    ASSERT_NE(image, nullptr);
    EXPECT_NEAR(image->frame.x, c.expected.x, 0.01);
    EXPECT_NEAR(image->frame.y, c.expected.y, 0.01);
    EXPECT_NEAR(image->frame.width, c.expected.width, 0.01);
    EXPECT_NEAR(image->frame.height, c.expected.height, 0.01);
  }
}

TEST_F(LayoutTest, HorizontalSpacerSeparatesLeftAndRight) {
  // No spacing is given, so the stack uses its default; the checks look only at the outer edges
  // and the bottoms, which that value does not affect.
  View v = HStack(Alignment::bottom(), std::nullopt, {Image("icon"), Spacer(), Image("wide").resizableImage().aspectRatio(ContentMode::fit).frame(60, 30)});
  auto placed = lay(v, 300, 100);
  auto* icon = firstImage(placed, "icon");
  auto* wide = firstImage(placed, "wide");
  ASSERT_TRUE(icon && wide);
  EXPECT_NEAR(icon->frame.x, 0, 0.01);
  EXPECT_NEAR(wide->frame.maxX(), 300, 0.01);
  // Bottom alignment inside the stack's height (the taller child, 40).
  EXPECT_NEAR(wide->frame.maxY(), icon->frame.maxY(), 0.01);
}

TEST_F(LayoutTest, GroupChildrenStackDirectlyUnderEachOther) {
  // The group's children count as the stack's own, so three icons follow one another without a
  // gap. Only neighbours are compared, so it does not matter where the whole stack sits in the
  // room.
  View v = VStack(Alignment::leading(), 0, {Group({Image("icon"), Image("icon")}), Image("icon")});
  auto placed = lay(v, 100, 200);
  auto icons = placed.all(ViewKind::image);
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_NEAR(icons[1]->frame.y, icons[0]->frame.maxY(), 0.01);
  EXPECT_NEAR(icons[2]->frame.y, icons[1]->frame.maxY(), 0.01);
}

TEST_F(LayoutTest, TextWrapsShrinksAndTruncatesWithinItsLimits) {
  // The bundle holds no fonts, so "Missing-Bold" cannot be found there and the widths come from
  // what the metrics use in its place.
  auto text = [](const char* s, std::optional<int> lines, double minimumScale) {
    View v = Text(s).font(Font::custom("Missing-Bold", 14));
    if (lines) v = v.lineLimit(*lines);
    return v.minimumScaleFactor(minimumScale);
  };
  const char* phrase = "Complete your entries today";
  struct Case {
    const char* name;
    View view;
    double width;
    size_t lines;
    bool shrunk;
    bool truncated;
  };
  // The phrase is one line too wide for each of its rows. Two lines let it wrap at full size at
  // 130; with one line it shrinks enough for 170, but at 60 it is still too wide at the smallest
  // size and is cut. A scale of 1.0 forbids shrinking, so only cutting is left.
  Case cases[] = {
      {"fits on one line", text("Day complete", 1, 0.5), 300, 1, false, false},
      {"wraps onto two lines", text(phrase, 2, 0.5), 130, 2, false, false},
      {"one line allowed: shrinks", text(phrase, 1, 0.5), 170, 1, true, false},
      {"cannot shrink enough: cut short", text(phrase, 1, 0.5), 60, 1, true, true},
      {"no shrinking allowed: cut short at full size", text(phrase, 1, 1.0), 100, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = lay(c.view, c.width, 200);
    auto texts = placed.all(ViewKind::text);
    ASSERT_EQ(texts.size(), 1u);
    const TextBlock& block = *texts[0]->text;
    EXPECT_EQ(block.lines.size(), c.lines);
    EXPECT_EQ(block.fontSize < 14, c.shrunk);
    // The smallest size allowed is 14 * 0.5 = 7; the small tolerance absorbs rounding in the
    // scaling.
    EXPECT_GE(block.fontSize, 7.0 - 1e-9);
    EXPECT_EQ(block.truncated, c.truncated);
    if (c.truncated) {
      // These three bytes are the ellipsis in UTF-8, which has to show on the last line when text
      // is cut.
      EXPECT_NE(block.lines.back().text.find("\xE2\x80\xA6"), std::string::npos);
    }
    EXPECT_LE(texts[0]->frame.width, c.width + 1e-9);
  }
}

TEST_F(LayoutTest, MissingImageTakesNoRoom) {
  // An unknown image name is no error: the view is still laid out, with an empty frame.
  auto placed = lay(Image("absent"), 100, 100);
  EXPECT_DOUBLE_EQ(placed.frame.width, 0);
  EXPECT_DOUBLE_EQ(placed.frame.height, 0);
}

}  // namespace
