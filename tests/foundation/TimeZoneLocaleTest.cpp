/*
 * Looks up time zones and locales by name and checks what they answer, first from tables of
 * expected values and then with input that must be refused. The moments come from internet
 * date-time texts through the helpers in timetest, which fail the test on a bad text or zone name.
 * The last test reads the device's current zone and locale, changes the settings between reads and
 * expects the next read to follow. It needs a fresh device directory, since its first checks rely
 * on the defaults UTC and en_US.
 */
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using timetest::at;

TEST(TimeZone, OffsetsAndNamesAtADate) {
  struct Case {
    const char* zone;
    const char* date;
    // Seconds east of GMT: 5 h 30 min is 5 * 3600 + 30 * 60 = 19800, and zones west of it are
    // negative.
    int offset;
    bool daylight;
    const char* abbreviation;
  };
  // The New York and Berlin rows stand one second apart around a clock change, so an offset
  // switched a second early or late fails. In March New York's 06:59:59Z is 01:59:59 local at
  // -18000, and 07:00:00Z is already 03:00:00 at -14400.
  const Case cases[] = {
      {"UTC", "2024-07-01T00:00:00Z", 0, false, "UTC"},
      {"Asia/Kolkata", "2024-07-01T00:00:00Z", 19800, false, "GMT+5:30"},
      {"America/New_York", "2024-03-10T06:59:59Z", -18000, false, "EST"},
      {"America/New_York", "2024-03-10T07:00:00Z", -14400, true, "EDT"},
      {"America/New_York", "2024-11-03T05:59:59Z", -14400, true, "EDT"},
      {"America/New_York", "2024-11-03T06:00:00Z", -18000, false, "EST"},
      {"Europe/Berlin", "2024-03-31T00:59:59Z", 3600, false, "GMT+1"},
      {"Europe/Berlin", "2024-03-31T01:00:00Z", 7200, true, "GMT+2"},
      {"GMT+05:30", "2024-07-01T00:00:00Z", 19800, false, "GMT+5:30"},
  };
  for (const auto& c : cases) {
    ns::TimeZone z = timetest::zone(c.zone);
    EXPECT_EQ(z.secondsFromGMT(at(c.date)), c.offset) << c.zone << " " << c.date;
    EXPECT_EQ(z.isDaylightSavingTime(at(c.date)), c.daylight) << c.zone << " " << c.date;
    EXPECT_EQ(z.abbreviation(at(c.date)), c.abbreviation) << c.zone << " " << c.date;
  }
}

TEST(TimeZone, NamesTransitionsAndBadInput) {
  EXPECT_EQ(timetest::zone("Europe/Berlin").identifier(), "Europe/Berlin");
  // A name has to match exactly: the space after Berlin is enough to refuse it.
  for (const char* bad : {"", "Mars/Olympus_Mons", "Europe/Berlin ", "../../etc/passwd"}) {
    EXPECT_FALSE(ns::TimeZone::named(bad)) << bad;
  }
  EXPECT_EQ(timetest::utcText(timetest::zone("America/New_York")
                                  .nextDaylightSavingTimeTransitionAfterDate(at("2024-03-01T00:00:00Z"))),
            "2024-03-10T07:00:00.000Z");
  // UTC has no clock changes, so the answer is an empty optional rather than some far date.
  EXPECT_FALSE(ns::TimeZone::utc().nextDaylightSavingTimeTransitionAfterDate(at("2024-03-01T00:00:00Z")));
  // A date that is no moment gives the standard offset, not garbage.
  EXPECT_EQ(timetest::zone("Asia/Kolkata").secondsFromGMT(ns::Date{std::numeric_limits<double>::quiet_NaN()}), 19800);
  // A finite number can also lie far outside what a calendar can reach; it counts as standard
  // time.
  EXPECT_FALSE(timetest::zone("America/New_York").isDaylightSavingTime(ns::Date{1e300}));
  // West of GMT the whole sum is negated: -(10800 + 1800) = -12600.
  std::optional<ns::TimeZone> fixed = ns::TimeZone::forSecondsFromGMT(-(3 * 3600 + 30 * 60));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->secondsFromGMT(at("2024-07-01T00:00:00Z")), -12600);
  EXPECT_FALSE(ns::TimeZone::forSecondsFromGMT(19 * 3600));
  EXPECT_EQ(timetest::zone("Europe/Berlin"), timetest::zone("Europe/Berlin"));
  // Berlin and Paris keep the same clock today, so equality has to look at more than the present
  // offset.
  EXPECT_FALSE(timetest::zone("Europe/Berlin") == timetest::zone("Europe/Paris"));
}

TEST(Locale, IdentifiersAndDigits) {
  struct Case {
    const char* id;
    const char* language;
    const char* country;
    const char* digits;
    const char* calendar;
  };
  // The two hi_IN rows show that a keyword after @ overrides the digits the region would give,
  // while language and country stay as they were. th_TH shows that the default calendar depends on
  // the locale too.
  const Case cases[] = {
      {"en_US", "en", "US", "latn", "gregorian"},
      {"en_US_POSIX", "en", "US", "latn", "gregorian"},
      {"de_DE", "de", "DE", "latn", "gregorian"},
      {"ar_EG", "ar", "EG", "arab", "gregorian"},
      {"hi_IN", "hi", "IN", "latn", "gregorian"},
      {"hi_IN@numbers=deva", "hi", "IN", "deva", "gregorian"},
      {"th_TH", "th", "TH", "latn", "buddhist"},
  };
  for (const auto& c : cases) {
    std::optional<ns::Locale> loc = ns::Locale::named(c.id);
    ASSERT_TRUE(loc) << c.id;
    // The identifier comes back as it was given, keyword included.
    EXPECT_EQ(loc->identifier(), c.id);
    EXPECT_EQ(loc->languageCode(), c.language) << c.id;
    EXPECT_EQ(loc->countryCode(), c.country) << c.id;
    EXPECT_EQ(loc->numberingSystem(), c.digits) << c.id;
    EXPECT_EQ(loc->calendarIdentifier(), c.calendar) << c.id;
  }
  for (const char* bad : {"", "en US", "en_US/../x", "\xff"}) EXPECT_FALSE(ns::Locale::named(bad)) << bad;
}

class DeviceCurrentValues : public timetest::DeviceTest {};

TEST_F(DeviceCurrentValues, ReadAtTheTimeTheyAreAskedFor) {
  EXPECT_EQ(ns::TimeZone::current().identifier(), "UTC");
  EXPECT_EQ(ns::Locale::current().identifier(), "en_US");
  setSetting("timeZone", "Asia/Kolkata");
  setSetting("locale", "hi_IN@numbers=deva");
  EXPECT_EQ(ns::TimeZone::current().identifier(), "Asia/Kolkata");
  EXPECT_EQ(ns::Locale::current().identifier(), "hi_IN@numbers=deva");
  // A second change after a read catches a value that was cached at the first read.
  setSetting("timeZone", "Europe/Berlin");
  EXPECT_EQ(ns::TimeZone::current().identifier(), "Europe/Berlin");
  // Unusable settings are refused; written by hand, they fall back rather than fail.
  EXPECT_FALSE(ns::DeviceSettings::set("timeZone", "Nowhere/Special").ok());
  EXPECT_FALSE(ns::DeviceSettings::set("locale", "").ok());
  // Going round DeviceSettings::set is the way to get a refused value into the file, where
  // current() has to cope with it.
  writeSettingByHand("timeZone", "Nowhere/Special");
  writeSettingByHand("locale", "");
  EXPECT_EQ(ns::TimeZone::current().identifier(), "UTC");
  EXPECT_EQ(ns::Locale::current().identifier(), "en_US");
}

}  // namespace
