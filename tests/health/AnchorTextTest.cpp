/*
 * Checks that anchor text turns back into the same anchor and that altered or malformed option
 * values give nullopt. Valid text is Base64 of thirteen bytes: four tag bytes, a version byte and
 * the anchor as eight big-endian bytes.
 */
#include "health/AnchorText.h"

#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(AnchorText, RoundTripsAndRefusesAnythingElse) {
  for (health::QueryAnchor anchor : {0ull, 1ull, 4096ull, 0xFFFFFFFFFFFFFFFFull}) {
    const std::string text = health::anchorText(anchor);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(health::hkAnchorFromOptions({{"anchor", text}}), anchor) << text;
  }
  const std::string good = health::anchorText(77);
  std::string wrongVersion = ns::base64::encode(std::string("VHQA\x02\0\0\0\0\0\0\0\x4d", 13));
  std::string wrongTag = ns::base64::encode(std::string("XHQA\x01\0\0\0\0\0\0\0\x4d", 13));
  std::string tooLong = ns::base64::encode(std::string("VHQA\x01\0\0\0\0\0\0\0\x4d\0", 14));
  // Proves the hand-built layout is accepted, so the refusals below come from the one changed byte
  // or the extra one. Lengths are explicit because the embedded zeros would otherwise end the
  // string.
  ASSERT_EQ(health::hkAnchorFromOptions({{"anchor", ns::base64::encode(std::string("VHQA\x01\0\0\0\0\0\0\0\x4d", 13))}}),
            77u);
  const ns::Value refused[] = {
      ns::Value::object(),
      {{"anchor", ""}},
      {{"anchor", nullptr}},
      {{"anchor", 77}},
      {{"anchor", good + "\n"}},
      {{"anchor", good.substr(0, good.size() - 1)}},
      {{"anchor", "not base64!"}},
      {{"anchor", wrongVersion}},
      {{"anchor", wrongTag}},
      {{"anchor", tooLong}},
  };
  for (const ns::Value& options : refused) {
    EXPECT_EQ(health::hkAnchorFromOptions(options), std::nullopt) << options.dump();
  }
}

}  // namespace
