/*
 * Renders small view trees and looks for exact pieces of the SVG text, so attribute order and
 * spacing in the output count as tested behaviour. The first two tests go through SvgRenderer, one
 * with a resource bundle on disk and one with none. The other two call the font helpers directly:
 * familyAndWeight for splitting a name, TextMetrics for measuring text when no bundle supplies the
 * font.
 */
#include "platform/widgetkit/SvgRenderer.h"

#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace wk;

TEST(SvgRenderer, DrawsBackgroundTextsImagesAndLink) {
  TempDevice device;
  auto root = device.path() / "Bundle";
  std::filesystem::create_directories(root / "Assets");
  // The view asks for "dot" without folder or extension. The stream is a temporary, so the file is
  // flushed and closed before the bundle is built over it.
  std::ofstream(root / "Assets" / "dot.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
  ResourceBundle bundle(root);
  SvgRenderer renderer(&bundle);

  View tree = VStack(Alignment::center(), std::nullopt,
                     {Text("Fish & <chips>").font(Font::custom("Montserrat-SemiBold", 14)).foregroundStyle(Color{1, 0, 0, 1}),
                      Image("dot")})
                  .containerBackground(Color{0, 0, 1, 1})
                  .widgetURL("app://x?a=1&b=2");
  std::string svg = renderer.render(tree, Environment{ColorScheme::light, WidgetFamily::systemMedium});

  EXPECT_NE(svg.find("width=\"364\" height=\"170\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#0000FF\""), std::string::npos);
  EXPECT_NE(svg.find("Fish &amp; &lt;chips&gt;"), std::string::npos);
  EXPECT_NE(svg.find("font-family=\"Montserrat, 'DejaVu Sans', sans-serif\" font-weight=\"600\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#FF0000\""), std::string::npos);
  // The image is embedded, not referred to by path.
  EXPECT_NE(svg.find("href=\"data:image/svg+xml;base64,"), std::string::npos);
  EXPECT_EQ(svg.find(root.string()), std::string::npos);
  EXPECT_NE(svg.find("<a href=\"app://x?a=1&amp;b=2\">"), std::string::npos);
}

TEST(SvgRenderer, ContentSitsInsideTheMarginsOfEveryFamily) {
  TempDevice device;
  SvgRenderer renderer(nullptr);
  // A frame with infinite maxima takes all the room it is offered, so its placed rectangle shows
  // the content area itself.
  View fill = Text("x").frame(View::Flexible{.maxWidth = infinity, .maxHeight = infinity});
  for (auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
    SCOPED_TRACE(familyName(family));
    LaidOutView placed = renderer.layout(fill, family);
    Size size = displaySize(family);
    EXPECT_DOUBLE_EQ(placed.frame.x, SvgRenderer::contentMargin);
    EXPECT_DOUBLE_EQ(placed.frame.width, size.width - 2 * SvgRenderer::contentMargin);
    EXPECT_DOUBLE_EQ(placed.frame.maxY(), size.height - SvgRenderer::contentMargin);
  }
}

TEST(TextMetrics, FontNamesGiveFamilyAndWeight) {
  struct Case {
    const char* name;
    const char* family;
    int weight;
  };
  // The part after the last hyphen is read as the style, so "Open-Sans-Light" keeps "Open-Sans".
  // An unknown style is still cut off and weighs 400, as does a name without a hyphen.
  const Case cases[] = {{"Montserrat-SemiBold", "Montserrat", 600},
                        {"Montserrat-Bold", "Montserrat", 700},
                        {"Helvetica", "Helvetica", 400},
                        {"Open-Sans-Light", "Open-Sans", 300},
                        {"Odd-Style", "Odd", 400}};
  for (const auto& c : cases) {
    auto [family, weight] = familyAndWeight(c.name);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(weight, c.weight) << c.name;
  }
}

TEST(TextMetrics, UnknownFontsStillMeasure) {
  TextMetrics metrics(nullptr);
  ResolvedFont font = metrics.resolve(Font::custom("Nowhere-Bold", 14));
  EXPECT_FALSE(font.fromBundle);
  double one = metrics.width(font, "ab", 14);
  EXPECT_GT(one, 0);
  // Twice the text or twice the size must give twice the width; the tolerance covers rounding
  // only.
  EXPECT_NEAR(metrics.width(font, "abab", 14), 2 * one, 1e-9);
  EXPECT_NEAR(metrics.width(font, "ab", 28), 2 * one, 1e-9);
  // A variation selector takes no room; malformed UTF-8 still measures without reading past the end.
  EXPECT_NEAR(metrics.width(font, "a\xEF\xB8\x8F", 14), metrics.width(font, "a", 14), 1e-9);
  // E2 announces a three-byte sequence, and only two bytes are there.
  EXPECT_GT(metrics.width(font, "\xE2\x9D", 14), 0);
}

}  // namespace
