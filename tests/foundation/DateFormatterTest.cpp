/*
 * Checks the pattern-based and the ISO 8601 date formatters in both directions, from moment to
 * text and back. One table of zone, locale and pattern rows drives the formatting test and, for
 * rows with seconds, the parsing test as well. Tests with a fixed setup build their formatter
 * through the local helper, while the device-settings test changes settings between calls on a
 * single formatter. The thread test shares one formatter between four threads.
 */
#include "platform/foundation/DateFormatter.h"

#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace {

using timetest::at;

// Quoted parts are literal text. The final Z writes the offset without a colon, as in +0530, so
// the text alone fixes the moment.
constexpr const char* kHealthPattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ";

// Fixes pattern, locale and zone but leaves the calendar unset, so the locale can bring its own:
// th_TH writes 2024 as 2567.
ns::DateFormatter formatter(const char* pattern, const char* locale, const char* zone) {
  ns::DateFormatter f;
  f.setDateFormat(pattern);
  f.setLocale(ns::Locale::named(locale));
  f.setTimeZone(timetest::zone(zone));
  return f;
}

// One row: date is the moment in UTC, text is what the formatter must write for it in that zone
// and locale. Around the New York spring change, 06:59:59Z gives 01:59:59 -0500 and one second
// later gives 03:00:00 -0400, because the local hour from 2 to 3 does not exist.
struct FormatCase {
  const char* zone;
  const char* locale;
  const char* pattern;
  const char* date;
  const char* text;
};

// Patterns in UTC, a half-hour zone and two daylight-saving zones on both sides of each change.
const FormatCase kFormatCases[] = {
    {"UTC", "en_US_POSIX", kHealthPattern, "2024-03-05T08:00:00.120Z", "2024-03-05T08:00:00.120+0000"},
    {"Asia/Kolkata", "en_US_POSIX", kHealthPattern, "2024-03-05T08:00:00.120Z", "2024-03-05T13:30:00.120+0530"},
    {"America/New_York", "en_US_POSIX", kHealthPattern, "2024-03-10T06:59:59Z", "2024-03-10T01:59:59.000-0500"},
    {"America/New_York", "en_US_POSIX", kHealthPattern, "2024-03-10T07:00:00Z", "2024-03-10T03:00:00.000-0400"},
    {"America/New_York", "en_US_POSIX", kHealthPattern, "2024-11-03T05:30:00Z", "2024-11-03T01:30:00.000-0400"},
    {"America/New_York", "en_US_POSIX", kHealthPattern, "2024-11-03T06:30:00Z", "2024-11-03T01:30:00.000-0500"},
    {"Europe/Berlin", "en_US_POSIX", kHealthPattern, "2024-03-31T00:59:59.999Z", "2024-03-31T01:59:59.999+0100"},
    {"Europe/Berlin", "en_US_POSIX", kHealthPattern, "2024-03-31T01:00:00Z", "2024-03-31T03:00:00.000+0200"},
    {"Europe/Berlin", "en_US_POSIX", kHealthPattern, "2024-10-27T00:30:00Z", "2024-10-27T02:30:00.000+0200"},
    {"Europe/Berlin", "en_US_POSIX", kHealthPattern, "2024-10-27T01:30:00Z", "2024-10-27T02:30:00.000+0100"},
    {"Asia/Kolkata", "en_US_POSIX", "yyyy-MM-dd HH:mm:ss.SSS", "2024-03-05T20:15:00.007Z", "2024-03-06 01:45:00.007"},
    {"Asia/Kolkata", "en_US_POSIX", "yyyyMMdd", "2024-03-05T18:30:00Z", "20240306"},
    {"Asia/Kolkata", "en_US_POSIX", "yyyyMMdd", "2024-03-05T18:29:59Z", "20240305"},
    {"Europe/Berlin", "de_DE", "EEE, d. MMM yyyy HH:mm z", "2024-03-05T08:00:00Z", "Di., 5. März 2024 09:00 MEZ"},
    {"Europe/Berlin", "de_DE", "EEEE, d. MMMM yyyy HH:mm zzzz", "2024-03-31T12:00:00Z",
     "Sonntag, 31. März 2024 14:00 Mitteleuropäische Sommerzeit"},
    {"America/New_York", "en_US", "EEEE d MMMM yyyy h:mm a zzzz", "2024-03-31T12:00:00Z",
     "Sunday 31 March 2024 8:00 AM Eastern Daylight Time"},
    {"America/New_York", "en_US", "EEE MMM d yyyy h:mm a z", "2024-01-31T17:00:00Z", "Wed Jan 31 2024 12:00 PM EST"},
    {"Asia/Kolkata", "en_US", "zzzz ZZZZZ", "2024-03-05T08:00:00Z", "India Standard Time +05:30"},
    {"UTC", "ar_EG", "yyyy-MM-dd", "2024-03-05T08:00:00Z", "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0665"},
    {"UTC", "hi_IN@numbers=deva", "yyyy-MM-dd", "2024-03-05T08:00:00Z",
     "\u0968\u0966\u0968\u096A-\u0966\u0969-\u0966\u096B"},
    {"UTC", "th_TH", "yyyy-MM-dd", "2024-03-05T08:00:00Z", "2567-03-05"},  // the locale's own calendar
};

TEST(DateFormatterPatterns, FormatsInZonesAndLocales) {
  for (const auto& c : kFormatCases) {
    ns::DateFormatter f = formatter(c.pattern, c.locale, c.zone);
    EXPECT_EQ(f.stringFromDate(at(c.date)).value_or("(none)"), c.text) << c.zone << " " << c.locale << " " << c.pattern;
  }
}

TEST(DateFormatterPatterns, ParsesWhatItFormats) {
  for (const auto& c : kFormatCases) {
    std::string_view pattern = c.pattern;
    // A date-only text reads back as local midnight: 20240305 in Asia/Kolkata would return
    // 2024-03-04T18:30:00Z, not the 2024-03-05T18:29:59Z it came from.
    if (pattern.find("ss") == std::string_view::npos) continue;  // texts without seconds lose information
    ns::DateFormatter f = formatter(c.pattern, c.locale, c.zone);
    std::optional<ns::Date> parsed = f.dateFromString(c.text);
    // In autumn 02:30 occurs twice in Berlin; the +0200 or +0100 in the text decides whether
    // 00:30Z or 01:30Z comes back.
    EXPECT_EQ(timetest::utcText(parsed), timetest::utcText(at(c.date))) << c.zone << " " << c.text;
  }
}

TEST(DateFormatterPatterns, NonLatinDigitsParseBack) {
  ns::DateFormatter f = formatter("yyyy-MM-dd HH:mm", "ar_EG", "Asia/Kolkata");
  std::optional<std::string> text = f.stringFromDate(at("2024-03-05T08:00:00Z"));
  ASSERT_TRUE(text);
  // Without this check the round trip below would also pass if the text held Latin digits.
  EXPECT_EQ(text->find_first_of("0123456789"), std::string::npos) << *text;
  EXPECT_EQ(timetest::utcText(f.dateFromString(*text)), "2024-03-05T08:00:00.000Z");
}

TEST(DateFormatterParsing, StrictRejections) {
  struct Case {
    const char* pattern;
    const char* text;
  };
  // Each row must be refused whole, not repaired: 2024-02-30 must not roll over to 1 March,
  // 2024-3-5 must not pass for two-digit fields, and text left after the end of the pattern is not
  // ignored.
  const Case cases[] = {
      {"yyyy-MM-dd", "2024-02-30"},
      {"yyyy-MM-dd", "2023-02-29"},
      {"yyyy-MM-dd", "2024-13-01"},
      {"yyyy-MM-dd", "2024-00-10"},
      {"yyyy-MM-dd", "2024-03-05 "},
      {"yyyy-MM-dd", " 2024-03-05"},
      {"yyyy-MM-dd", "2024- 03-05"},
      {"yyyy-MM-dd", "2024-03-\t05"},
      {"yyyy-MM-dd", "2024-3-5"},
      {"yyyy-MM-dd", "+2024-03-05"},
      {"yyyy-MM-dd", "2024-03-05x"},
      {"yyyy-MM-dd", "2024/03/05"},
      {"yyyy-MM-dd", ""},
      {"HH:mm", "24:30"},
      {"HH:mm", "12:60"},
      {kHealthPattern, "2024-03-05T14:07:09+0100"},  // no milliseconds
      {kHealthPattern, "2024-03-05T14:07:09.120"},   // no offset
      {kHealthPattern, "2024-03-05T14:07:09.120+0100trailing"},
      {kHealthPattern, "2024-03-05 14:07:09.120+0100"},
      {"EEE, d MMM yyyy", "Wed, 5 Mar 2024x"},
  };
  for (const auto& c : cases) {
    ns::DateFormatter f = formatter(c.pattern, "en_US_POSIX", "UTC");
    std::optional<ns::Date> parsed = f.dateFromString(c.text);
    EXPECT_FALSE(parsed) << c.pattern << " '" << c.text << "' gave " << timetest::utcText(parsed);
  }
  // The same formatter accepts real dates.
  ns::DateFormatter f = formatter("yyyy-MM-dd", "en_US_POSIX", "UTC");
  EXPECT_EQ(timetest::utcText(f.dateFromString("2024-02-29")), "2024-02-29T00:00:00.000Z");
  // White space the pattern holds, or that a name may hold, is fine.
  EXPECT_EQ(timetest::utcText(formatter(" yyyy MM dd", "en_US_POSIX", "UTC").dateFromString(" 2024 02 29")),
            "2024-02-29T00:00:00.000Z");
  // The zone named in the text overrides the formatter's UTC: midnight at five hours behind is
  // 05:00 UTC.
  EXPECT_EQ(timetest::utcText(formatter("zzzz|yyyy-MM-dd", "en_US", "UTC").dateFromString(
                "Eastern Standard Time|2024-02-29")),
            "2024-02-29T05:00:00.000Z");
  EXPECT_EQ(timetest::utcText(formatter(kHealthPattern, "en_US_POSIX", "UTC").dateFromString(
                "2024-03-05T14:07:09.120+0100")),
            "2024-03-05T13:07:09.120Z");
}

TEST(DateFormatterBadInput, PatternsAndDatesThatCannotFormat) {
  // An unusable pattern gives no result in either direction, be it an unclosed quote or the letter
  // j, which Unicode date patterns reserve for skeletons.
  for (const char* pattern : {"yyyy-MM-dd jj", "'unterminated", "yyyy 'T"}) {
    ns::DateFormatter f = formatter(pattern, "en_US_POSIX", "UTC");
    EXPECT_FALSE(f.stringFromDate(at("2024-03-05T08:00:00Z"))) << pattern;
    EXPECT_FALSE(f.dateFromString("2024-03-05")) << pattern;
  }
  // Inside a quoted part two apostrophes stand for one, so 'o''clock' writes o'clock.
  ns::DateFormatter f = formatter("yyyy-MM-dd 'o''clock' HH", "en_US_POSIX", "UTC");
  EXPECT_EQ(f.stringFromDate(at("2024-03-05T08:00:00Z")), "2024-03-05 o'clock 08");
  // 1e300 is finite, so testing for NaN and infinity alone would not be enough to refuse it.
  for (double s : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_FALSE(f.stringFromDate(ns::Date{s})) << s;
  }
}

class DateFormatterDefaults : public timetest::DeviceTest {};

TEST_F(DateFormatterDefaults, NothingSetFollowsTheDeviceAtEachCall) {
  ns::DateFormatter f;
  f.setDateFormat("yyyy-MM-dd");
  ns::Date d = at("2024-03-05T20:00:00Z");
  EXPECT_EQ(f.stringFromDate(d), "2024-03-05");
  // 20:00Z is 01:30 on 6 March at +05:30. The formatter has already written a text, so a zone
  // remembered from that first call would fail here.
  setSetting("timeZone", "Asia/Kolkata");
  EXPECT_EQ(f.stringFromDate(d), "2024-03-06");
  setSetting("locale", "ar_EG");
  EXPECT_EQ(f.stringFromDate(d), "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0666");
  // Back to a locale with Latin digits, so the next text differs from 2024-03-06 only by its
  // calendar's year: 2024 + 543 = 2567.
  setSetting("locale", "en_US");
  setSetting("calendar", "buddhist");
  EXPECT_EQ(f.stringFromDate(d), "2567-03-06");
  // Parsing follows the same settings: midnight on 6 March in Kolkata is 18:30Z on 5 March.
  EXPECT_EQ(timetest::utcText(f.dateFromString("2567-03-06")), "2024-03-05T18:30:00.000Z");
  // What is set stays set.
  f.setTimeZone(ns::TimeZone::utc());
  f.setCalendar(ns::Calendar::named("gregorian"));
  EXPECT_EQ(f.stringFromDate(d), "2024-03-05");
}

TEST(DateFormatterThreads, OneFormatterServesSeveralThreads) {
  ns::DateFormatter f = formatter(kHealthPattern, "en_US_POSIX", "Europe/Berlin");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads start 100 days apart and cover 200 hours each, so their moments do not overlap
        // and a text mixed up between threads shows as a wrong moment. Whole seconds are exact in
        // a double, so the comparison below can be exact.
        ns::Date d{1709625600.0 + t * 86400.0 * 100 + i * 3600.0};
        std::optional<std::string> text = f.stringFromDate(d);
        std::optional<ns::Date> back = text ? f.dateFromString(*text) : std::nullopt;
        // Each thread counts in its own element, and the vector is read after the joins, so it
        // needs no lock.
        if (!back || back->secondsSince1970 != d.secondsSince1970) ++wrong[static_cast<size_t>(t)];
        // Another thread may change the zone between formatting and parsing. The round trip still
        // holds because the pattern writes the offset.
        if (i % 50 == 0) f.setTimeZone(timetest::zone(i % 100 == 0 ? "Europe/Berlin" : "Asia/Kolkata"));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(ISO8601, ParsesInternetDateTimes) {
  struct Case {
    const char* text;
    std::optional<double> withFraction;  // with fractional seconds required
    std::optional<double> withoutFraction;
  };
  // No text suits both formatters: a fraction is either required or refused. Offsets may be Z,
  // +01:00 or +0530, but not +01; 13:30:00.250+0530 is 08:00:00.250Z. One second before 1970 gives
  // -1, a real value and not a failure.
  const Case cases[] = {
      {"2024-03-05T08:00:00.000Z", 1709625600.0, std::nullopt},
      {"2024-03-05T09:00:00.5+01:00", 1709625600.5, std::nullopt},
      {"2024-03-05T13:30:00.250+0530", 1709625600.25, std::nullopt},
      {"2024-03-05T03:00:00.000-05:00", 1709625600.0, std::nullopt},
      {"2024-03-05T08:00:00Z", std::nullopt, 1709625600.0},
      {"1969-12-31T23:59:59Z", std::nullopt, -1.0},
      {"2024-02-29T00:00:00Z", std::nullopt, 1709164800.0},
      {"2024-02-30T00:00:00Z", std::nullopt, std::nullopt},
      {"2024-03-05 08:00:00.000Z", std::nullopt, std::nullopt},
      {"2024-03-05T08:00:00.000", std::nullopt, std::nullopt},
      {"2024-03-05T24:00:00.000Z", std::nullopt, std::nullopt},
      {"2024-03-05T08:60:00.000Z", std::nullopt, std::nullopt},
      {"2024-03-05T08:00:00.000Z ", std::nullopt, std::nullopt},
      {"2024-03-05T08:00:00.Z", std::nullopt, std::nullopt},
      {"2024-3-05T08:00:00.000Z", std::nullopt, std::nullopt},
      {"2024-03-05T08:00:00.000+25:00", std::nullopt, std::nullopt},
      {"2024-03-05T08:00:00.000+01", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  ns::ISO8601DateFormatter fractional;
  ns::ISO8601DateFormatter whole;
  whole.withFractionalSeconds = false;
  for (const auto& c : cases) {
    std::optional<ns::Date> a = fractional.dateFromString(c.text);
    std::optional<ns::Date> b = whole.dateFromString(c.text);
    EXPECT_EQ(a.has_value(), c.withFraction.has_value()) << c.text;
    EXPECT_EQ(b.has_value(), c.withoutFraction.has_value()) << c.text;
    // The checks above do not stop the test, so both sides are tested before they are
    // dereferenced.
    if (a && c.withFraction) {
      EXPECT_DOUBLE_EQ(a->secondsSince1970, *c.withFraction) << c.text;
    }
    if (b && c.withoutFraction) {
      EXPECT_DOUBLE_EQ(b->secondsSince1970, *c.withoutFraction) << c.text;
    }
    std::optional<ns::Date> any = ns::ISO8601DateFormatter::parseAny(c.text);
    EXPECT_EQ(any.has_value(), c.withFraction.has_value() || c.withoutFraction.has_value()) << c.text;
  }
}

TEST(ISO8601, FormatsInAZone) {
  struct Case {
    const char* zone;
    bool fraction;
    double seconds;
    const char* text;
  };
  // Times before 1970 count back from midnight: -0.5 is 23:59:59.500 of the day before. Berlin has
  // +01:00 in March and +02:00 in July, and UTC is written as Z rather than as a zero offset.
  const Case cases[] = {
      {"UTC", true, 1709625600.12, "2024-03-05T08:00:00.120Z"},
      {"UTC", false, 1709625600.12, "2024-03-05T08:00:00Z"},
      {"UTC", true, -0.5, "1969-12-31T23:59:59.500Z"},
      {"Europe/Berlin", true, 1709625600.0, "2024-03-05T09:00:00.000+01:00"},
      {"Europe/Berlin", true, 1719792000.0, "2024-07-01T02:00:00.000+02:00"},
      {"Asia/Kolkata", true, 1709625600.0, "2024-03-05T13:30:00.000+05:30"},
      {"America/New_York", false, 1709625600.0, "2024-03-05T03:00:00-05:00"},
  };
  for (const auto& c : cases) {
    ns::ISO8601DateFormatter f;
    f.timeZone = timetest::zone(c.zone);
    f.withFractionalSeconds = c.fraction;
    std::optional<std::string> text = f.stringFromDate(ns::Date{c.seconds});
    EXPECT_EQ(text.value_or("(none)"), c.text);
    if (text) {
      // Without fractions up to a second is lost, here 0.12, so the tolerance widens from a
      // millisecond to a second.
      EXPECT_NEAR(f.dateFromString(*text)->secondsSince1970, c.seconds, c.fraction ? 0.001 : 1.0);
    }
  }
  ns::ISO8601DateFormatter f;
  EXPECT_FALSE(f.stringFromDate(ns::Date{std::numeric_limits<double>::quiet_NaN()}));
  EXPECT_FALSE(f.stringFromDate(ns::Date{253402300800.0}));  // year 10000
}

}  // namespace
