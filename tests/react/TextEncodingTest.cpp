#include "platform/react/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncoding, FindsTheFirstByteThatIsNotUTF8) {
  struct Row {
    std::string text;
    std::optional<std::size_t> offset;
    std::size_t line;
  };
  const Row rows[] = {
      {"plain ascii\nand more", std::nullopt, 0},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt, 0},
      {std::string("nul\0inside", 10), std::nullopt, 0},
      {"a\nb\ncaf\xE9", 7, 3},                // Latin-1
      {"\xC0\xAF", 0, 1},                     // overlong "/"
      {"x\xED\xA0\x80", 1, 1},                // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80", 0, 1},             // past U+10FFFF
      {"ends early \xE2\x82", 11, 1},         // cut short
      {"\n\n\x80", 2, 3},                     // a lone continuation byte
  };
  for (const auto& row : rows) {
    auto fault = rn::firstInvalidUTF8(row.text);
    ASSERT_EQ(fault.has_value(), row.offset.has_value()) << row.text;
    if (!fault) continue;
    EXPECT_EQ(fault->offset, *row.offset) << row.text;
    EXPECT_EQ(fault->line, row.line) << row.text;
    EXPECT_EQ(fault->byte, static_cast<unsigned char>(row.text[*row.offset])) << row.text;
  }
}

TEST(TextEncoding, ConvertsWholeTextBothWays) {
  const std::string text("a\0b caf\xC3\xA9 \xF0\x9F\x98\x80", 14);
  std::u16string units = rn::utf16FromUTF8(text);
  EXPECT_EQ(units, std::u16string(u"a\0b caf\u00e9 \U0001F600", 11));
  EXPECT_EQ(rn::utf8FromUTF16(units.data(), units.size()), text);
  // What cannot be converted becomes U+FFFD, one for each bad byte or lone half of a pair.
  EXPECT_EQ(rn::utf16FromUTF8("caf\xE9!"), u"caf\uFFFD!");
  const char16_t lone[] = {u'o', u'k', 0xD83D, u' ', 0xDE00};
  EXPECT_EQ(rn::utf8FromUTF16(lone, 5), "ok\xEF\xBF\xBD \xEF\xBF\xBD");
}

}  // namespace
