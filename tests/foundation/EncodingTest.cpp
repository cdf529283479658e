/*
 * Checks three text encodings: UUID text, Base64 and percent-encoding. Valid values are turned
 * into text and read back, and malformed text must give an empty optional instead of a partial
 * result. The tests share no state and can run in any order.
 */
#include "platform/foundation/Base64.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(UUIDTest, RandomIdentifiersAreVersionFourUpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    ns::UUID id;
    std::string text = id.uuidString();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 is the version digit. Index 19 holds the variant, whose top two bits are 10, which
    // leaves 8, 9, A or B.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    for (char c : text) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << text;
    auto parsed = ns::UUID::fromString(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, id);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UUIDTest, ParseIsStrict) {
  struct Case {
    const char* text;
    bool valid;
  };
  // One refused text has the right length but its last hyphen sits one place late, so length and
  // characters alone do not make a UUID.
  const Case cases[] = {
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
      {"", false},
      {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
      {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", false},
      {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
      {"E621E1F8-C36C-495A-93FC0-C247A3E6E5F", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", false},
      {"E621E1F8+C36C-495A-93FC-0C247A3E6E5F", false},
      {"not a uuid at all, but thirty six c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ns::UUID::fromString(c.text).has_value(), c.valid) << c.text;
  EXPECT_EQ(ns::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->uuidString(),
            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(Base64Test, EncodesAndDecodesEveryPaddingLength) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // The byte f is 01100110: 011001 gives Z, and 10 filled up with four zero bits gives g, then two
  // padding characters follow. The last row needs its explicit length, or the string would end at
  // the zero byte.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ns::base64::encode(std::string_view(c.bytes)), c.text);
    auto decoded = ns::base64::decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(ns::stringFromData(*decoded), c.bytes);
  }
  ns::Data all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(ns::base64::decode(ns::base64::encode(all)), all);
}

TEST(Base64Test, DecodeRejectsMalformedText) {
  // Zh== would decode to the same byte as Zg==, since they differ only in the four unused bits;
  // refusing it leaves one text for each byte sequence.
  const char* bad[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Zm9v\n",    // line break
      "Zm 9v",     // space
      "Zm9v====",  // padding only block
      "Z===",      // three padding characters
      "Zg==Zm9v",  // padding in the middle
      "Zm=v",      // padding before data
      "Zm9-",      // URL-safe alphabet
      "Zm9_",      // URL-safe alphabet
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zm9v\xc3\xa9=",
  };
  for (const char* text : bad) EXPECT_FALSE(ns::base64::decode(text).has_value()) << text;
}

TEST(PercentEncodingTest, EncodesAllButTheUnreservedSet) {
  struct Case {
    std::string text;
    const char* encoded;
  };
  const Case cases[] = {
      {"water reminder", "water%20reminder"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b?c=d&e+f%", "a%2Fb%3Fc%3Dd%26e%2Bf%25"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"__x__", "__x__"},
      {std::string("\x00\x7f", 2), "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ns::percent::encode(c.text), c.encoded);
    EXPECT_EQ(ns::percent::decode(c.encoded), c.text) << c.encoded;
  }
  EXPECT_EQ(ns::percent::decode("caf%c3%a9"), "caf\xc3\xa9");
  // A plus is kept as it is, unlike in form encoding, where it means a space.
  EXPECT_EQ(ns::percent::decode("a+b"), "a+b");
}

TEST(PercentEncodingTest, DecodeRejectsBadSequencesAndInvalidUtf8) {
  // The decoded bytes must also form valid UTF-8. %C0%AF is a two-byte spelling of the slash,
  // 0x2F, which has a one-byte form; in %C3%28 a lead byte has no continuation byte after it.
  const char* bad[] = {
      "%",        "abc%",     "%4",      "%G1",    "%1G",     "100%%",  // broken escapes
      "%FF",      "%C3",      "%C3%28",  "%C0%AF", "%E0%80%AF",         // invalid or overlong UTF-8
      "%ED%A0%80",                                                      // surrogate
      "%F4%90%80%80",                                                   // past U+10FFFF
      "\xff",                                                           // raw invalid byte
  };
  for (const char* text : bad) EXPECT_FALSE(ns::percent::decode(text).has_value()) << text;
  // A valid four-byte sequence, U+1F600, shows that the refusals above do not shut out four-byte
  // characters as such.
  EXPECT_TRUE(ns::percent::decode("%F0%9F%98%80").has_value());
}

}  // namespace
