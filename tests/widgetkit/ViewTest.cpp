/*
 * Builds view trees with modifiers and checks the nodes they make and what visit() hands to each
 * descendant. Modifiers wrap a view from the inside out, so the last one in a chain is the
 * outermost node; which of two settings wins follows from that. The last test covers colour text
 * alone.
 */
#include "platform/widgetkit/View.h"

#include <gtest/gtest.h>

namespace {

using namespace wk;

TEST(View, EnvironmentModifiersShareANodeAndTheNearerOneWins) {
  View text = Text("hello").lineLimit(1).minimumScaleFactor(0.5).foregroundStyle(Color::white());
  // Three different values: one environment node around the text.
  ASSERT_EQ(text.kind, ViewKind::environment);
  ASSERT_EQ(text.children.size(), 1u);
  EXPECT_EQ(text.children[0].kind, ViewKind::text);

  // The same value set twice: the inner setting must stay in force for the text.
  View twice = Text("x").lineLimit(1).lineLimit(3);
  ASSERT_EQ(twice.kind, ViewKind::environment);
  ASSERT_EQ(twice.children[0].kind, ViewKind::environment);
  // lineLimit(1) was applied first and so sits nearer the text than lineLimit(3).
  std::optional<int> seen;
  twice.visit([&](const View& v, const View::Resolved& env) {
    if (v.kind == ViewKind::text) seen = env.lineLimit;
  });
  EXPECT_EQ(seen, 1);
}

TEST(View, ResolvedEnvironmentFlowsToEveryDescendant) {
  View tree = VStack(Alignment::center(), std::nullopt, {Text("a"), Text("b").foregroundStyle(Color::black())})
                  .foregroundStyle(Color::white())
                  .font(Font::custom("Montserrat-Bold", 14, TextStyle::subheadline));
  std::vector<std::pair<std::string, Color>> colours;
  tree.visit([&](const View& v, const View::Resolved& env) {
    if (v.kind == ViewKind::text) {
      // A failed ASSERT returns from this lambda only, and the walk goes on to the next view.
      ASSERT_TRUE(env.font.has_value());
      EXPECT_EQ(env.font->name, "Montserrat-Bold");
      // Clear stands for "no colour arrived" and equals neither expected value.
      colours.emplace_back(v.text, env.foregroundStyle.value_or(Color::clear()));
    }
  });
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].second, Color::white());
  EXPECT_EQ(colours[1].second, Color::black());
}

TEST(View, OutermostLinkAndBackgroundAreTheWidgets) {
  View tree = VStack(Alignment::center(), std::nullopt, {Text("a").widgetURL("inner://x")})
                  .containerBackground(Color{0.1, 0.2, 0.3, 1})
                  .widgetURL("outer://y");
  EXPECT_EQ(tree.widgetLink(), "outer://y");
  ASSERT_TRUE(tree.widgetBackground().has_value());
  // Components are scaled by 255 and rounded: 0.1 gives 25.5, so 26 or 1A; 0.2 gives 51 or 33; 0.3
  // gives 76.5, so 77 or 4D.
  EXPECT_EQ(tree.widgetBackground()->hexRGB(), "#1A334D");
  EXPECT_FALSE(Text("plain").widgetLink().has_value());
}

TEST(Color, HexTextClampsComponentsOutsideTheRange) {
  // Above the range becomes FF; below it, and NaN, become 00.
  EXPECT_EQ((Color{2.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1}.hexRGB()), "#FF0000");
  EXPECT_EQ((Color{25 / 255.0, 52 / 255.0, 93 / 255.0, 1}.hexRGB()), "#19345D");
}

}  // namespace
