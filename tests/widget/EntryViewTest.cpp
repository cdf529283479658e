/*
 * Checks the widget's view from its description down to its placement on the home screen. A helper
 * builds the view from an entry, a colour scheme and a size, and the tests walk the resulting tree
 * for texts, images, background and link without drawing anything. Two tests pass the tree on to
 * the renderer's layout to measure positions and line breaks with the shipped fonts and artwork.
 * Colour parsing and link escaping are tested as plain functions, and the last test installs the
 * resources and looks each one up by name.
 */
#include "widget/DayCompleteWidgetEntryView.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/widgetkit/SvgRenderer.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

namespace {

using glowtally::DayCompleteWidgetEntryView;
using glowtally::SimpleEntry;
using wk::ColorScheme;
using wk::WidgetFamily;

constexpr double kMarch5Noon = 1709640000;  // 2024-03-05T12:00:00Z

// The entry's time is fixed, so the day in the link depends only on the device's settings. Leaving
// out the provided scheme lets the environment's scheme decide.
DayCompleteWidgetEntryView makeView(bool completed, ColorScheme system, WidgetFamily family,
                                    std::optional<ColorScheme> provided = std::nullopt) {
  DayCompleteWidgetEntryView view(SimpleEntry{ns::Date{kMarch5Noon}, completed}, provided);
  view.environment(wk::Environment{system, family});
  return view;
}

// Serves both as what was found in a tree and as the expected rows in the tables, in the same
// field order.
struct ShownText {
  std::string text;
  std::string font;
  double size;
  // Zero stands for a text without a limit.
  int lineLimit;
  std::string colour;
};

// Returns the texts in the order the tree is visited, which the tables rely on. What every text
// must share, namely shrinking down to half size, tightening and the relative text style, is
// checked here, so any test that calls this checks it too.
std::vector<ShownText> textsOf(const wk::View& tree) {
  std::vector<ShownText> out;
  // The resolved values include what a text inherits from the views around it, so it doesn't
  // matter at which level a modifier was applied.
  tree.visit([&](const wk::View& v, const wk::View::Resolved& env) {
    if (v.kind != wk::ViewKind::text) return;
    EXPECT_DOUBLE_EQ(env.minimumScaleFactor, 0.5) << v.text;
    EXPECT_TRUE(env.allowsTightening) << v.text;
    EXPECT_EQ(env.font->relativeTo, wk::TextStyle::subheadline) << v.text;
    out.push_back({v.text, env.font->name, env.font->size, env.lineLimit.value_or(0),
                   env.foregroundStyle.value_or(wk::Color::clear()).hexRGB()});
  });
  return out;
}

// Names come in tree order, so the mascot is expected before the icon.
std::vector<std::string> imagesOf(const wk::View& tree) {
  std::vector<std::string> names;
  for (const auto* image : tree.all(wk::ViewKind::image)) names.push_back(image->imageName);
  return names;
}

class EntryViewTest : public ::testing::Test {
 protected:
  TempDevice device_;  // the day text reads the device's settings
  // The widget's own artwork and fonts, as shipped.
  wk::ResourceBundle resources_{std::filesystem::path(MOODMERE_SOURCE_DIR) / "widget" / "Resources"};
};

TEST_F(EntryViewTest, PaletteAndArtworkFollowSchemeAndState) {
  struct Case {
    ColorScheme scheme;
    bool completed;
    const char* background;
    const char* text;
    const char* mascot;
    const char* icon;
  };
  // Completion changes the background only in the dark scheme; in the light one just the artwork
  // differs. The neutral mascot has a dark variant, while the pleased one serves both schemes.
  const Case cases[] = {
      {ColorScheme::dark, true, "#254A4A", "#FFFFFF", "tuvoPleased", "tickCircle"},
      {ColorScheme::dark, false, "#1C1C1E", "#FFFFFF", "tuvoNeutralDarkMode", "plusCircle"},
      {ColorScheme::light, true, "#E3F7FF", "#19345D", "tuvoPleased", "tickCircle"},
      {ColorScheme::light, false, "#E3F7FF", "#19345D", "tuvoNeutral", "plusCircle"},
  };
  for (auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(wk::familyName(family)) + " " + std::string(wk::schemeName(c.scheme)) +
                   (c.completed ? " completed" : " open"));
      wk::View tree = makeView(c.completed, c.scheme, family).body();
      // Must be fatal, because the next check dereferences the background.
      ASSERT_TRUE(tree.widgetBackground().has_value());
      EXPECT_EQ(tree.widgetBackground()->hexRGB(), c.background);
      EXPECT_EQ(imagesOf(tree), (std::vector<std::string>{c.mascot, c.icon}));
      auto texts = textsOf(tree);
      ASSERT_FALSE(texts.empty());
      // Only the first text follows the palette: the second line of the small completed layout has
      // a colour of its own.
      EXPECT_EQ(texts.front().colour, c.text);
    }
  }
}

// The provided scheme is set against the opposite environment in both directions, so neither
// result could come from the environment or from a fixed default. The last check leaves it out and
// gets the environment's.
TEST_F(EntryViewTest, ProvidedSchemeWinsOverTheEnvironment) {
  EXPECT_EQ(makeView(false, ColorScheme::light, WidgetFamily::systemSmall, ColorScheme::dark).body().widgetBackground()->hexRGB(),
            "#1C1C1E");
  EXPECT_EQ(makeView(false, ColorScheme::dark, WidgetFamily::systemSmall, ColorScheme::light).body().widgetBackground()->hexRGB(),
            "#E3F7FF");
  EXPECT_EQ(makeView(false, ColorScheme::dark, WidgetFamily::systemSmall).body().widgetBackground()->hexRGB(), "#1C1C1E");
}

TEST_F(EntryViewTest, TextsOfEachLayout) {
  struct Case {
    WidgetFamily family;
    bool completed;
    std::vector<ShownText> texts;
  };
  // The large size shares the medium layout's text. The small completed layout is the only one
  // with two texts, and the small open message the only one allowed two lines.
  const Case cases[] = {
      {WidgetFamily::systemSmall, true,
       {{"Nice one! \xE2\x9D\xA4\xEF\xB8\x8F", "Montserrat-Bold", 14, 1, "#19345D"},
        {"Day complete", "Montserrat-Bold", 14, 1, "#3BB7B0"}}},
      {WidgetFamily::systemSmall, false, {{"Complete your entries today", "Montserrat-SemiBold", 14, 2, "#19345D"}}},
      {WidgetFamily::systemMedium, true, {{"Day complete, nice!", "Montserrat-SemiBold", 20, 1, "#19345D"}}},
      {WidgetFamily::systemMedium, false, {{"Complete today's entries", "Montserrat-SemiBold", 20, 1, "#19345D"}}},
      {WidgetFamily::systemLarge, false, {{"Complete today's entries", "Montserrat-SemiBold", 20, 1, "#19345D"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(wk::familyName(c.family)) + (c.completed ? " completed" : " open"));
    auto texts = textsOf(makeView(c.completed, ColorScheme::light, c.family).body());
    // Fatal, since the loop indexes the expected rows by the number of texts found.
    ASSERT_EQ(texts.size(), c.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].text, c.texts[i].text);
      EXPECT_EQ(texts[i].font, c.texts[i].font);
      EXPECT_DOUBLE_EQ(texts[i].size, c.texts[i].size);
      EXPECT_EQ(texts[i].lineLimit, c.texts[i].lineLimit);
      EXPECT_EQ(texts[i].colour, c.texts[i].colour);
    }
  }
  // Dark: the first line turns white, the second keeps its teal.
  auto dark = textsOf(makeView(true, ColorScheme::dark, WidgetFamily::systemSmall).body());
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_EQ(dark[0].colour, "#FFFFFF");
  EXPECT_EQ(dark[1].colour, "#3BB7B0");
}

// Laid out as the home screen shows it: where the message, the mascot and the icon end up.
TEST_F(EntryViewTest, LayoutsPlaceMessageMascotAndIcon) {
  wk::SvgRenderer renderer(&resources_);
  // Reports a missing image without ending the test, because a fatal assertion cannot be used in a
  // function that returns a value. The empty rectangle it then returns makes the position checks
  // fail as well.
  auto placedImage = [](const wk::LaidOutView& placed, const std::string& name) {
    for (const auto* node : placed.all(wk::ViewKind::image)) {
      if (node->view->imageName == name) return node->frame;
    }
    ADD_FAILURE() << "no image " << name;
    return wk::Rect{};
  };
  const double margin = wk::SvgRenderer::contentMargin;
  for (bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "open");
    // The tree is kept in a variable because the placed nodes point to views instead of holding
    // them.
    auto small = makeView(completed, ColorScheme::light, WidgetFamily::systemSmall).body();
    wk::LaidOutView placed = renderer.layout(small, WidgetFamily::systemSmall);
    auto texts = placed.all(wk::ViewKind::text);
    ASSERT_FALSE(texts.empty());
    EXPECT_NEAR(texts.front()->frame.x, margin, 0.5);  // top left
    EXPECT_NEAR(texts.front()->frame.y, margin, 0.5);
    if (completed) {
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_NEAR(texts[1]->frame.y, texts[0]->frame.maxY(), 0.01);  // no space between the lines
    }
    // The icon sits in its 40-point frame at the bottom right; the mascot bottom left.
    wk::Rect icon = placedImage(placed, completed ? "tickCircle" : "plusCircle");
    wk::Rect mascot = placedImage(placed, completed ? "tuvoPleased" : "tuvoNeutral");
    // The small widget is 170 points square, so the icon's right and bottom edges lie one margin
    // inside 170.
    EXPECT_NEAR(icon.maxX(), 170 - margin, 0.5);
    EXPECT_NEAR(icon.maxY(), 170 - margin, 0.5);
    EXPECT_LT(mascot.x, 170.0 / 2);
    // Measured against the last text, so the mascot stays clear of the second line when there is
    // one.
    EXPECT_GT(mascot.y, texts.back()->frame.maxY());
  }
  auto medium = makeView(true, ColorScheme::light, WidgetFamily::systemMedium).body();
  wk::LaidOutView placed = renderer.layout(medium, WidgetFamily::systemMedium);
  auto texts = placed.all(wk::ViewKind::text);
  ASSERT_EQ(texts.size(), 1u);
  // Half of the medium widget's width of 364 is 182, where the middle of the line has to fall.
  EXPECT_NEAR(texts[0]->frame.x + texts[0]->frame.width / 2, 364.0 / 2, 0.5);  // centred line
  wk::Rect icon = placedImage(placed, "tickCircle");
  EXPECT_NEAR(icon.maxX(), 364 - margin, 0.5);
  EXPECT_NEAR(icon.maxY(), 170 - margin, 0.5);
}

TEST_F(EntryViewTest, SmallLayoutWrapsTheOpenMessageAndShrinksRatherThanCuts) {
  wk::SvgRenderer renderer(&resources_);
  wk::View tree = makeView(false, ColorScheme::light, WidgetFamily::systemSmall).body();
  auto placed = renderer.layout(tree, WidgetFamily::systemSmall);
  auto texts = placed.all(wk::ViewKind::text);
  ASSERT_EQ(texts.size(), 1u);
  // The message uses both lines its limit allows. If it were still too wide, it would have to
  // shrink, since a cut text fails the next check.
  EXPECT_EQ(texts[0]->text->lines.size(), 2u);
  EXPECT_FALSE(texts[0]->text->truncated);
}

TEST_F(EntryViewTest, ColorFromHex) {
  struct Case {
    const char* hex;
    // Written as whole numbers from 0 to 255 for legibility and divided by 255 in the checks, as
    // the colour's components run from 0 to 1.
    double red, green, blue, opacity;  // over 255
  };
  // The length after trimming and dropping '#' picks the format: three digits, six, or eight with
  // opacity first. Other lengths give opaque black. Three digits are each multiplied by 17, so F
  // becomes 255. In "#80FF0000" the leading 80 is 128 of opacity. The length counts characters but
  // the value is what the scan could read: "#12G" is scanned as 0x12, taken as the digits 0, 1, 2
  // and so 0, 17, 34, while "0x1234" is 0x001234, giving 0, 18, 52.
  const Case cases[] = {
      {"#19345D", 25, 52, 93, 255},
      {"#F00", 255, 0, 0, 255},
      {"#80FF0000", 255, 0, 0, 128},
      {"  #19345D \n", 25, 52, 93, 255},
      {"19345D", 25, 52, 93, 255},
      {"#19-345D", 0, 0, 0, 255},   // seven characters after trimming
      {"#12345", 0, 0, 0, 255},     // five digits
      {"", 0, 0, 0, 255},
      {"#GGGGGG", 0, 0, 0, 255},    // six characters, no digit read
      {"#12G", 0, 17, 34, 255},     // "12" read, the rest stops the scan: 0x12
      {"#abc", 170, 187, 204, 255},  // lower case
      {"0x1234", 0, 18, 52, 255},   // the scanner's own prefix, six characters
      {"#\xD9\xA1\xD9\xA2\xD9\xA3", 0, 0, 0, 255},  // Arabic-Indic digits count but are not hex
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    wk::Color color = DayCompleteWidgetEntryView::colorFromHex(c.hex);
    EXPECT_DOUBLE_EQ(color.red, c.red / 255);
    EXPECT_DOUBLE_EQ(color.green, c.green / 255);
    EXPECT_DOUBLE_EQ(color.blue, c.blue / 255);
    EXPECT_DOUBLE_EQ(color.opacity, c.opacity / 255);
  }
}

TEST_F(EntryViewTest, LinkNamesTheDayAndTheSize) {
  // Fixes the zone, since the day in the link is the device's local day.
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "UTC").ok());
  struct Case {
    WidgetFamily family;
    const char* link;
  };
  const Case cases[] = {
      {WidgetFamily::systemSmall, "co.norvelle.moodmere://dayComplete/complete?date=2024-03-05&source=CompleteDaySquare"},
      {WidgetFamily::systemMedium,
       "co.norvelle.moodmere://dayComplete/complete?date=2024-03-05&source=CompleteDayRectangle"},
      {WidgetFamily::systemLarge,
       "co.norvelle.moodmere://dayComplete/complete?date=2024-03-05&source=CompleteDayRectangle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wk::familyName(c.family));
    auto view = makeView(true, ColorScheme::light, c.family);
    // The readable text and the link attached to the view are the same here because every
    // character in it is allowed in a URL. The test with Arabic digits shows them apart.
    EXPECT_EQ(view.dayCompleteURL(), c.link);
    EXPECT_EQ(view.body().widgetLink(), c.link);
  }
}

TEST_F(EntryViewTest, NonLatinDigitsArePercentEncodedAndTheLinkStays) {
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "UTC").ok());
  ASSERT_TRUE(ns::DeviceSettings::set("locale", "ar_EG").ok());
  auto view = makeView(false, ColorScheme::light, WidgetFamily::systemSmall);
  std::string text = view.dayCompleteURL();
  // Each of these digits takes two bytes in UTF-8, so one digit becomes two escapes in the link:
  // D9 A2 turns into %D9%A2. The hyphens stay as they are.
  std::string arabicDate = "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA0\xD9\xA3-\xD9\xA0\xD9\xA5";  // ٢٠٢٤-٠٣-٠٥
  EXPECT_EQ(text, "co.norvelle.moodmere://dayComplete/complete?date=" + arabicDate + "&source=CompleteDaySquare");
  auto link = view.body().widgetLink();
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link,
            "co.norvelle.moodmere://dayComplete/complete?date=%D9%A2%D9%A0%D9%A2%D9%A4-%D9%A0%D9%A3-%D9%A0%D9%A5"
            "&source=CompleteDaySquare");
  // Decoding has to give back exactly the text that was encoded, so the app can recover the day in
  // the digits it was written with.
  EXPECT_EQ(ns::percent::decode(*link), text);
}

// Separators such as '?', '&', '=' and '#' keep their meaning and are left alone. A percent sign
// stays only when two hexadecimal digits follow: %41 is kept, whereas %zz and the one at the end
// become %25zz and %25. Anything outside ASCII is escaped byte by byte.
TEST(LinkText, OnlyWhatAUrlCannotCarryIsEscaped) {
  struct Case {
    const char* text;
    const char* url;
  };
  const Case cases[] = {
      {"app://h/p?a=1&b=2#f", "app://h/p?a=1&b=2#f"},
      {"app://h/a b", "app://h/a%20b"},
      {"app://h/?q=\"<x>\"", "app://h/?q=%22%3Cx%3E%22"},
      {"app://h/%41%zz%", "app://h/%41%25zz%25"},
      {"app://h/\xC3\xA9", "app://h/%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(glowtally::urlFromLinkText(c.text), c.url) << c.text;
}

}  // namespace

namespace {

TEST(WidgetResources, EveryImageAndFontResolvesByName) {
  TempDevice device;
  // Looks the resources up in an installed bundle on the temporary device, not in the source
  // folder, so a file that is not carried over by the installation fails here.
  auto installed = wk::ResourceBundle::install(std::filesystem::path(MOODMERE_SOURCE_DIR) / "widget" / "Resources",
                                               device.path() / "Applications" / "Glowtally.appex");
  ASSERT_TRUE(installed.ok());
  for (const char* name : {"tuvoPleased", "tuvoNeutral", "tuvoNeutralDarkMode", "tickCircle", "plusCircle"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(installed->imagePath(name).has_value());
    auto size = installed->imageSize(name);
    ASSERT_TRUE(size.has_value());
    EXPECT_GT(size->width, 0);
  }
  // The metrics take a pointer to the bundle inside the install result, so that result has to
  // outlive them.
  wk::TextMetrics metrics(&*installed);
  for (const char* font : {"Montserrat-SemiBold", "Montserrat-Bold"}) {
    SCOPED_TRACE(font);
    auto resolved = metrics.resolve(wk::Font::custom(font, 14));
    // A name that the bundle lacks could still resolve to some other font, so the origin is
    // checked as well as the family. Both weights belong to one family, hence the same name for
    // each.
    EXPECT_TRUE(resolved.fromBundle);
    EXPECT_EQ(resolved.family, "Montserrat");
  }
}

}  // namespace
