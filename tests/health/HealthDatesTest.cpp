/*
 * Checks the conversions between ns::Date and ISO 8601 text against fixed instants and against
 * texts that must be refused. The zone comes from the device setting "timeZone" when text is
 * built, while parsing takes it from the offset inside the text. Both directions report failure as
 * std::nullopt rather than as a substitute date.
 */
#include "health/HealthDates.h"

#include "TempDevice.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using health::buildISO8601StringFromDate;
using health::parseISO8601DateFromString;

class HealthDates : public TempDevice {};

// 2024-03-05T14:07:09.120Z and a summer instant, in several device zones.
TEST_F(HealthDates, TextFollowsTheDeviceZoneAndParsesBackToTheSameInstant) {
  struct Case {
    const char* zone;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", 1709647629.120, "2024-03-05T14:07:09.120+0000"},
      {"Europe/Berlin", 1709647629.120, "2024-03-05T15:07:09.120+0100"},
      {"Europe/Berlin", 1719842400.5, "2024-07-01T16:00:00.500+0200"},
      {"America/New_York", 1709647629.120, "2024-03-05T09:07:09.120-0500"},
      {"Asia/Kolkata", 1709647629.120, "2024-03-05T19:37:09.120+0530"},
      {"Pacific/Chatham", 1709647629.120, "2024-03-06T03:52:09.120+1345"},
      {"UTC", 0, "1970-01-01T00:00:00.000+0000"},
  };
  for (const Case& c : cases) {
    setSetting("timeZone", c.zone);
    EXPECT_EQ(buildISO8601StringFromDate(ns::Date{c.seconds}), c.text) << c.zone;
    // Whatever the device zone, the text carries its offset and so its instant.
    setSetting("timeZone", "Australia/Sydney");
    // Sydney shares no offset with the cases, so a parser that used the device zone would land
    // hours off.
    std::optional<ns::Date> parsed = parseISO8601DateFromString(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // The text keeps three decimals, so an instant can come back up to half a millisecond away.
    EXPECT_NEAR(parsed->secondsSince1970, c.seconds, 0.0005) << c.text;
  }
}

TEST_F(HealthDates, ParseIsStrict) {
  const char* rejected[] = {
      "",
      "2024-03-05T14:07:09+0100",        // no milliseconds
      "2024-03-05T14:07:09.120",         // no offset
      "2024-03-05 14:07:09.120+0100",
      "2024-03-05T14:07:09.120+0100 ",   // trailing text
      "2024-13-05T14:07:09.120+0100",    // month 13
      "2024-02-30T14:07:09.120+0100",    // no such day
      "2024-03-05T25:07:09.120+0100",
      "1709647629",
  };
  for (const char* text : rejected) EXPECT_EQ(parseISO8601DateFromString(text), std::nullopt) << text;
}

TEST_F(HealthDates, DatesWithoutTextAreRefusedAndLogged) {
  ns::LogCapture log;
  // None of the three has a calendar text: NaN, infinity, and 1e300 seconds, which is finite but
  // far beyond any year the format can hold.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_EQ(buildISO8601StringFromDate(ns::Date{bad}), std::nullopt);
  }
  EXPECT_TRUE(log.contains("RNVeltrum: An error occured while trying parse ISO8601 string from date"));
}

}  // namespace
