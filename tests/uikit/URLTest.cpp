/*
 * Checks how URL text is split into components, which text is refused, and how schemes are
 * compared and sensitive parts removed. A parameterised test runs each table row through
 * fromString and compares the optional parts for presence before comparing their values. The
 * remaining tests cover scheme matching and the trimmed form of a URL.
 */
#include "platform/foundation/URL.h"

#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

namespace {

// One row of input and expected parts. When valid is false the test returns before reading the
// remaining fields, so those are mere placeholders. The nullable fields keep an absent part
// distinct from one that is present but empty.
struct UrlCase {
  const char* text;
  bool valid;
  const char* scheme;
  const char* host;  // nullptr: no host
  const char* path;
  const char* query;     // nullptr: none
  const char* fragment;  // nullptr: none
};

// The row's name stands for it in test names and listings, so neither carries tabs or quotes.
std::string rowName(const UrlCase& c) { return param_name::fromText(c.text); }
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it the struct would be dumped as raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << rowName(c); }

class URLParsing : public ::testing::TestWithParam<UrlCase> {};

TEST_P(URLParsing, SplitsComponentsOrRefuses) {
  const auto& c = GetParam();
  auto url = ns::URL::fromString(c.text);
  // A mismatch has to end the test here, since the checks below dereference the result.
  ASSERT_EQ(url.has_value(), c.valid) << c.text;
  if (!url) return;
  EXPECT_EQ(url->absoluteString(), c.text);
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->host().has_value(), c.host != nullptr);
  if (c.host) {
    EXPECT_EQ(*url->host(), c.host);
  }
  EXPECT_EQ(url->path(), c.path);
  EXPECT_EQ(url->query().has_value(), c.query != nullptr);
  if (c.query) {
    EXPECT_EQ(*url->query(), c.query);
  }
  EXPECT_EQ(url->fragment().has_value(), c.fragment != nullptr);
  if (c.fragment) {
    EXPECT_EQ(*url->fragment(), c.fragment);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, URLParsing,
    ::testing::Values(
        UrlCase{"co.norvelle.moodmere://dayComplete/complete?date=2026-03-01&size=small", true, "co.norvelle.moodmere",
                "dayComplete", "/complete", "date=2026-03-01&size=small", nullptr},
        UrlCase{"https://user:pw@example.com:8443/a/b?x=1#top", true, "https", "example.com", "/a/b", "x=1", "top"},
        UrlCase{"fb123://authorize#access_token=abc", true, "fb123", "authorize", "", nullptr, "access_token=abc"},
        UrlCase{"mailto:someone@example.com", true, "mailto", nullptr, "someone@example.com", nullptr, nullptr},
        UrlCase{"feedback", true, "", nullptr, "feedback", nullptr, nullptr},
        UrlCase{"/a:b?c", true, "", nullptr, "/a:b", "c", nullptr},
        UrlCase{"http://[::1]:80/x", true, "http", "[::1]", "/x", nullptr, nullptr},
        UrlCase{"a%20b", true, "", nullptr, "a%20b", nullptr, nullptr},
        UrlCase{"", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"has space", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"bad%2", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"bad%zz", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"two#frag#ments", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"caf\xc3\xa9://x", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"tab\there", false, "", nullptr, "", nullptr, nullptr},
        UrlCase{"quote\"d", false, "", nullptr, "", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<UrlCase>& row) { return rowName(row.param); });

TEST(URL, SchemesCompareWithoutCase) {
  auto url = ns::URL::fromString("CO.Norvelle.Moodmere://x");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->hasScheme("co.norvelle.moodmere"));
  // A scheme that is one letter short must not match as a prefix.
  EXPECT_FALSE(url->hasScheme("co.norvelle.moodmer"));
  // A URL without a scheme reports "" from scheme(), yet asking for "" is still not a match.
  EXPECT_FALSE(ns::URL::fromString("moodmere")->hasScheme(""));
}

TEST(URL, WithoutQueryAndFragmentDropsWhatMayBeSecret) {
  // The slash before the question mark belongs to the path and is kept.
  EXPECT_EQ(ns::URL::fromString("fb1://authorize/?code=1#access_token=s")->withoutQueryAndFragment(), "fb1://authorize/");
  EXPECT_EQ(ns::URL::fromString("fb1://a#t")->withoutQueryAndFragment(), "fb1://a");
}

}  // namespace
