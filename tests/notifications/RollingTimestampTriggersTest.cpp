/*
 * Checks rolling timestamp triggers from the bottom up: strict number parsing decides which
 * triggers roll, a calendar walk turns a trigger into future occurrences, and each occurrence gets
 * an identifier that can be parsed back. The store tests then write whole records to user defaults
 * and read them again, with unusable parts removed on the way. Bad input is expected to give an
 * empty result or a dropped record, while a failed write is reported as false. Occurrence and
 * store tests use the device fixture because they depend on its zone, virtual clock and defaults.
 */
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/notifications/RollingTestSupport.h"

#include <cmath>
#include <limits>

namespace R = RollingTimestampTriggers;
using rollingtest::ms;
using rollingtest::trigger;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A whole value counts whether it is held as an integer or a double, but text and booleans are
// refused even where they could be converted. The two flags are independent: with negatives
// allowed and zero refused, -1 passes and 0 does not.
TEST(RollingStrictInteger, AcceptsOnlyWholeFiniteNumbers) {
  struct Case {
    const char* name;
    ns::Value value;
    bool allowNegative;
    bool allowZero;
    std::optional<std::int64_t> expected;
  };
  // The largest 64-bit integer is 2^63 - 1, and its nearest double is 2^63. Accepting 2^63 as
  // `kMax` therefore lets that maximum survive a trip through a double, while 2^64 is refused as
  // out of range. At the other end -2^63 is exact and needs no adjustment.
  const Case cases[] = {
      {"integer", 5, false, false, 5},
      {"whole double", 5.0, false, false, 5},
      {"fraction", 5.5, true, true, std::nullopt},
      {"string", "5", true, true, std::nullopt},
      {"boolean", true, true, true, std::nullopt},
      {"null", nullptr, true, true, std::nullopt},
      {"nan", std::nan(""), true, true, std::nullopt},
      {"infinity", std::numeric_limits<double>::infinity(), true, true, std::nullopt},
      {"2^63 as double", 9223372036854775808.0, false, false, kMax},
      {"2^63 unsigned", std::uint64_t{9223372036854775808u}, false, false, kMax},
      {"2^64 as double", 18446744073709551616.0, true, true, std::nullopt},
      {"-2^63", -9223372036854775808.0, true, true, std::numeric_limits<std::int64_t>::min()},
      {"negative refused", -1, false, true, std::nullopt},
      {"negative allowed", -1, true, false, -1},
      {"zero refused", 0, true, false, std::nullopt},
      {"zero allowed", 0.0, false, true, 0},
      {"array", ns::Value::array({1}), true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(R::rollingIntegerNumberFromObject(&c.value, c.allowNegative, c.allowZero), c.expected) << c.name;
  }
  // A null pointer stands for an absent value and gives the same answer as an unusable one.
  EXPECT_EQ(R::rollingIntegerNumberFromObject(nullptr, true, true), std::nullopt);
}

// A trigger rolls only with type 0, a positive timestamp, a frequency from 0 to 3 and an interval
// that is either absent or a positive whole number. An explicit null interval is not the same as
// an absent one: it stops the trigger from rolling.
TEST(RollingTriggerTest, DecidesWhichTriggersRoll) {
  struct Case {
    const char* name;
    ns::Value trigger;
    bool rolls;
    // An unusable interval is reported as 1, so this number alone does not tell whether the
    // trigger rolls. Interval -2, for example, gives 1 here while `rolls` is false.
    std::int64_t interval;
  };
  const Case cases[] = {
      {"daily", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 1}}, true, 1},
      {"frequency 1.0", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 1.0}}, true, 1},
      {"hourly", {{"type", 0.0}, {"timestamp", 1000}, {"repeatFrequency", 0}}, true, 1},
      {"monthly every 2", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 3}, {"repeatInterval", 2}}, true, 2},
      {"null interval", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 2}, {"repeatInterval", nullptr}}, false, 1},
      {"no frequency", {{"type", 0}, {"timestamp", 1000}}, false, 1},
      {"frequency -1", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", -1}}, false, 1},
      {"frequency 4", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 4}}, false, 1},
      {"frequency text", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", "1"}}, false, 1},
      {"frequency true", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", true}}, false, 1},
      {"interval 0", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 1}, {"repeatInterval", 0}}, false, 1},
      {"interval -2", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 1}, {"repeatInterval", -2}}, false, 1},
      {"interval 2.5", {{"type", 0}, {"timestamp", 1000}, {"repeatFrequency", 1}, {"repeatInterval", 2.5}}, false, 1},
      {"interval trigger", {{"type", 1}, {"timestamp", 1000}, {"repeatFrequency", 1}}, false, 1},
      {"no type", {{"timestamp", 1000}, {"repeatFrequency", 1}}, false, 1},
      {"zero timestamp", {{"type", 0}, {"timestamp", 0}, {"repeatFrequency", 1}}, false, 1},
      {"timestamp text", {{"type", 0}, {"timestamp", "1000"}, {"repeatFrequency", 1}}, false, 1},
      {"not an object", ns::Value::array({0, 1000, 1}), false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(R::isRollingTimestampTrigger(c.trigger), c.rolls) << c.name;
    // The interval is read only from objects, so the value in the array case is a filler that is
    // not compared.
    if (c.trigger.is_object()) {
      EXPECT_EQ(R::rollingRepeatIntervalFromTrigger(c.trigger), c.interval) << c.name;
    }
  }
}

// The sign does not change the rounding: -0.0025 s is -2.5 ms and becomes -3, where rounding
// halves to even would give -2. Values that have no 64-bit result, including NaN and infinity,
// give no number instead of an undefined cast.
TEST(RollingMilliseconds, RoundHalvesAwayFromZeroAndRefuseOverflow) {
  EXPECT_EQ(R::millisecondsFromSeconds(1.0005), 1001);
  EXPECT_EQ(R::millisecondsFromSeconds(-0.0025), -3);
  EXPECT_EQ(R::millisecondsFromSeconds(1e300), std::nullopt);
  EXPECT_EQ(R::millisecondsFromSeconds(std::nan("")), std::nullopt);
  EXPECT_EQ(R::millisecondsFromSeconds(-std::numeric_limits<double>::infinity()), std::nullopt);
}

class RollingOccurrenceTest : public rollingtest::RollingDeviceTest {};

// Hourly steps add absolute time, while longer steps keep the local wall time. A daily 09:00 is
// 14:00Z before the spring change and 13:00Z after it. In the autumn hourly case 05:00Z and 06:00Z
// are both 01:00 in New York, and both are kept.
TEST_F(RollingOccurrenceTest, FollowsTheLocalCalendarAcrossClockChanges) {
  struct Case {
    const char* name;
    ns::Value trigger;
    // Only occurrences strictly later than this count. For 5-hour steps from 00:00 and a `now` of
    // 12:00, the walk passes 05:00 and 10:00 and returns 15:00 first.
    const char* now;
    std::int64_t maxCount;
    // The monthly case shows that a step starts from the previous occurrence and not from the
    // anchor: January 31 is clamped to February 28, and March and April then stay on the 28th
    // instead of going back to the month's end.
    std::vector<const char*> expected;
  };
  // The trigger is taken by value, so adding the interval changes only this copy.
  auto withInterval = [](ns::Value t, std::int64_t n) {
    t["repeatInterval"] = n;
    return t;
  };
  const Case cases[] = {
      {"hourly across spring forward: absolute hours", trigger(ms("2026-03-08T06:00:00Z"), 0), "2026-03-08T05:00:00Z", 3,
       {"2026-03-08T06:00:00Z", "2026-03-08T07:00:00Z", "2026-03-08T08:00:00Z"}},
      {"daily across spring forward keeps 09:00", trigger(ms("2026-03-07T14:00:00Z"), 1), "2026-03-01T00:00:00Z", 3,
       {"2026-03-07T14:00:00Z", "2026-03-08T13:00:00Z", "2026-03-09T13:00:00Z"}},
      {"daily across fall back keeps 09:00", trigger(ms("2026-10-31T13:00:00Z"), 1), "2026-10-01T00:00:00Z", 2,
       {"2026-10-31T13:00:00Z", "2026-11-01T14:00:00Z"}},
      {"hourly across fall back", trigger(ms("2026-11-01T05:00:00Z"), 0), "2026-11-01T00:00:00Z", 3,
       {"2026-11-01T05:00:00Z", "2026-11-01T06:00:00Z", "2026-11-01T07:00:00Z"}},
      {"weekly across spring forward", trigger(ms("2026-03-01T14:00:00Z"), 2), "2026-02-01T00:00:00Z", 2,
       {"2026-03-01T14:00:00Z", "2026-03-08T13:00:00Z"}},
      {"monthly from the 31st stays clamped", trigger(ms("2027-01-31T14:00:00Z"), 3), "2027-01-01T00:00:00Z", 4,
       {"2027-01-31T14:00:00Z", "2027-02-28T14:00:00Z", "2027-03-28T13:00:00Z", "2027-04-28T13:00:00Z"}},
      {"every 3 days", withInterval(trigger(ms("2026-03-06T14:00:00Z"), 1), 3), "2026-03-01T00:00:00Z", 3,
       {"2026-03-06T14:00:00Z", "2026-03-09T13:00:00Z", "2026-03-12T13:00:00Z"}},
      {"every 5 hours from the past", withInterval(trigger(ms("2026-03-01T00:00:00Z"), 0), 5), "2026-03-01T12:00:00Z",
       2, {"2026-03-01T15:00:00Z", "2026-03-01T20:00:00Z"}},
      {"anchor three days ago", trigger(ms("2026-02-26T14:30:00Z"), 1), "2026-03-01T18:00:00Z", 2,
       {"2026-03-02T14:30:00Z", "2026-03-03T14:30:00Z"}},
      {"an occurrence equal to now is skipped", trigger(ms("2026-03-01T14:00:00Z"), 1), "2026-03-02T14:00:00Z", 1,
       {"2026-03-03T14:00:00Z"}},
      {"no count", trigger(ms("2026-03-01T14:00:00Z"), 1), "2026-03-01T00:00:00Z", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> expected;
    for (const char* text : c.expected) expected.push_back(ms(text));
    std::int64_t now = ms(c.now);
    // Comparing the full list also checks that no more than `maxCount` occurrences come back and
    // that they are in ascending order.
    EXPECT_EQ(R::rollingTimestampOccurrencesFromTrigger(c.trigger, now, c.maxCount), expected) << c.name;
  }
}

TEST_F(RollingOccurrenceTest, RefusesBadNowAndOverflowingSteps) {
  ns::Value daily = trigger(ms("2026-03-01T14:00:00Z"), 1);
  // `now` follows the strict number rules too: a negative value or text gives no occurrences,
  // while the 0.0 further down is accepted.
  EXPECT_TRUE(R::rollingTimestampOccurrencesFromTrigger(daily, ns::Value(-1), 3).empty());
  EXPECT_TRUE(R::rollingTimestampOccurrencesFromTrigger(daily, ns::Value("1"), 3).empty());
  EXPECT_EQ(R::rollingTimestampOccurrencesFromTrigger(daily, ns::Value(0.0), 1).size(), 1u);

  // Steps so long that the next one leaves the 64-bit range: only what fits, never a wrapped value.
  const std::int64_t intervals[] = {kMax, kMax / 3'600'000, 1'000'000'000'000};
  for (std::int64_t frequency : {0, 1, 2, 3}) {
    for (std::int64_t interval : intervals) {
      ns::Value t = trigger(ms("2026-03-01T14:00:00Z"), frequency);
      t["repeatInterval"] = interval;
      auto got = R::rollingTimestampOccurrencesFromTrigger(t, ms("2026-01-01T00:00:00Z"), 5);
      // The anchor is later than `now` and needs no step, so it must be returned even when the
      // first step overflows.
      ASSERT_FALSE(got.empty()) << frequency << " " << interval;
      EXPECT_EQ(got.front(), ms("2026-03-01T14:00:00Z"));
      // A wrapped sum would turn up as a smaller or negative value, so strict growth is enough to
      // catch it.
      for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i], got[i - 1]) << frequency << " " << interval;
      // From after the anchor, the walk needs the step that does not fit.
      if (got.size() == 1) {
        EXPECT_TRUE(R::rollingTimestampOccurrencesFromTrigger(t, ms("2026-03-02T00:00:00Z"), 5).empty());
      }
    }
  }
  // An hour past `kMax - 10` does not fit, so the anchor is the only occurrence there is. From
  // `kMax - 20` it is still ahead; from `kMax - 5` it has passed and nothing remains.
  ns::Value late = trigger(kMax - 10, 0);
  EXPECT_EQ(R::rollingTimestampOccurrencesFromTrigger(late, kMax - 20, 3), std::vector<std::int64_t>{kMax - 10});
  EXPECT_TRUE(R::rollingTimestampOccurrencesFromTrigger(late, kMax - 5, 3).empty());
}

// An identifier is the fixed prefix, the percent-encoded public id, "__" and the milliseconds.
// Underscores are not encoded, so an id may contain the separator itself; parsing has to split at
// the last "__". For "x___1" that gives "x_" and 1, where splitting at the first would give "x"
// and "_1".
TEST(RollingIdentifier, RoundTripsPublicIds) {
  struct Case {
    std::string publicId;
    std::int64_t occurrence;
    std::string identifier;
  };
  // Letters, digits and - . _ ~ stay as they are, and other characters are encoded per UTF-8 byte,
  // so "ü" becomes %C3%BC.
  const Case cases[] = {
      {"water reminder", 1700000000000, "__belltide_rolling__water%20reminder__1700000000000"},
      {"a__b", 5, "__belltide_rolling__a__b__5"},
      {"__", 12, "__belltide_rolling______12"},
      {"x_", 1, "__belltide_rolling__x___1"},
      {"ü/100%", kMax, "__belltide_rolling__%C3%BC%2F100%25__9223372036854775807"},
      {"AZaz09-._~", 42, "__belltide_rolling__AZaz09-._~__42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(c.publicId, c.occurrence), c.identifier);
    // Arguments given as `ns::Value` must lead to the same identifier. These are also
    // type-checked, as the refusals after the loop show: an empty or numeric id, a zero time and a
    // fractional time give no identifier.
    EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(ns::Value(c.publicId), ns::Value(c.occurrence)),
              c.identifier);
    auto parts = R::rollingPartsFromInternalNotificationId(c.identifier);
    ASSERT_TRUE(parts.has_value()) << c.identifier;
    EXPECT_EQ(parts->publicId, c.publicId);
    EXPECT_EQ(parts->occurrenceMs, c.occurrence);
    EXPECT_TRUE(R::isRollingInternalNotificationId(c.identifier));
  }
  EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(ns::Value(""), ns::Value(5)), std::nullopt);
  EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(ns::Value(7), ns::Value(5)), std::nullopt);
  EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(ns::Value("a"), ns::Value(0)), std::nullopt);
  EXPECT_EQ(R::rollingInternalNotificationIdForPublicId(ns::Value("a"), ns::Value(5.5)), std::nullopt);
}

// Two checks of different strictness are compared. Parsing demands an exact identifier, while the
// "potential" check still recognises a damaged one, so callers can tell it from an unrelated id
// such as "water__5". A form like "007" is refused because it would be written back as "7" and no
// longer match.
TEST(RollingIdentifier, RefusesDamagedIdentifiersThatStillLookRolling) {
  const char* rejected[] = {
      "__belltide_rolling__a__007",             // leading zero
      "__belltide_rolling____123",              // empty id part
      "__belltide_rolling__a__",                // no digits
      "__belltide_rolling__a",                  // no separator
      "__belltide_rolling__a__0",               // zero
      "__belltide_rolling__a__12x",             // not digits
      "__belltide_rolling__a__\xd9\xa3",        // a digit of another script
      "__belltide_rolling__a__99999999999999999999",  // overflow
      "__belltide_rolling__%zz__5",             // broken encoding
      "__belltide_rolling__%FF__5",             // not UTF-8
  };
  for (const char* id : rejected) {
    EXPECT_FALSE(R::rollingPartsFromInternalNotificationId(std::string_view(id)).has_value()) << id;
    EXPECT_TRUE(R::isPotentialRollingInternalNotificationId(id)) << id;
  }
  EXPECT_FALSE(R::isPotentialRollingInternalNotificationId("water__5"));
  EXPECT_EQ(R::rollingPublicIdFromInternalNotificationId("__belltide_rolling__a%20b__9"), "a b");
  EXPECT_EQ(R::rollingOccurrenceMsFromInternalNotificationId("__belltide_rolling__a%20b__9"), 9);
}

class RollingStoreTest : public rollingtest::RollingDeviceTest {
 protected:
  // The creation time 1234 is far from the virtual clock, so a kept value cannot be mistaken for a
  // default.
  static ns::Value record(std::string publicId) {
    return ns::Value{{"publicId", publicId},
                     {"notification", {{"id", publicId}, {"title", "Drink"}}},
                     {"trigger", trigger(ms("2026-03-02T14:00:00Z"), 1)},
                     {"scheduledIds", ns::Value::array()},
                     {"createdAtMs", 1234}};
  }
  // Writes to the store key directly, past the clean-up done by the normal setter, so a test can
  // plant values which that setter would not produce.
  static void storeRaw(const ns::PropertyList& value) {
    ns::UserDefaults::standard()->setObject(R::kStoreKey, value);
  }
};

// One unusable record does not fail the write: it is dropped and the others are stored. Within a
// usable record only the bad fields go, such as the empty and numeric entries of `scheduledIds`
// and a last occurrence of 2.5.
TEST_F(RollingStoreTest, SanitisesRecordsOnReadAndWrite) {
  ns::Value stored = ns::Value::object();
  stored["kept"] = record("kept");
  // The map key wins over the id inside the record, so "other" is read back as "renamed".
  stored["renamed"] = record("other");
  ns::Value noCreated = record("noCreated");
  noCreated.erase("createdAtMs");
  noCreated["scheduledIds"] = ns::Value::array({"x", "", 5, "y"});
  noCreated["lastScheduledOccurrenceMs"] = 2.5;
  stored["noCreated"] = noCreated;
  ns::Value badTrigger = record("badTrigger");
  badTrigger["trigger"]["repeatFrequency"] = -1;
  stored["badTrigger"] = badTrigger;
  stored[""] = record("");
  stored["notObject"] = "text";
  ns::Value nested = record("nested");
  // JSON has no NaN, so such values are removed from objects and arrays alike, at any depth used
  // here. Null can be stored and must stay.
  nested["notification"]["data"] = {{"gone", std::nan("")}, {"kept", nullptr}, {"list", {1, std::nan(""), 2}}};
  stored["nested"] = nested;
  ASSERT_TRUE(R::setRollingTimestampTriggers(stored));

  ns::Value read = R::getRollingTimestampTriggers();
  std::vector<std::string> keys;
  for (auto it = read.begin(); it != read.end(); ++it) keys.push_back(it.key());
  // The list is in insertion order, not sorted, so this also checks that the order survives the
  // trip through the store.
  EXPECT_EQ(keys, (std::vector<std::string>{"kept", "renamed", "noCreated", "nested"}));
  EXPECT_EQ(read["kept"], record("kept"));
  EXPECT_EQ(read["renamed"]["publicId"], "renamed");
  EXPECT_EQ(read["noCreated"]["scheduledIds"], ns::Value::array({"x", "y"}));
  EXPECT_FALSE(read["noCreated"].contains("lastScheduledOccurrenceMs"));
  // The write defaulted the creation time to now.
  EXPECT_EQ(read["noCreated"]["createdAtMs"], ms("2026-03-01T12:00:00Z"));
  EXPECT_EQ(read["nested"]["notification"]["data"], (ns::Value{{"kept", nullptr}, {"list", {1, 2}}}));
}

// Four kinds of value that hold no record map: broken JSON, valid JSON with an array at the top, a
// plain string and a number. Reading gives an empty object for each, so callers need no separate
// error path.
TEST_F(RollingStoreTest, DamagedOrForeignValuesReadAsEmpty) {
  const ns::PropertyList damaged[] = {
      ns::PropertyList(ns::dataFromString("{not json")),
      ns::PropertyList(ns::dataFromString("[1,2]")),
      ns::PropertyList("a string"),
      ns::PropertyList::integer(4),
  };
  for (const auto& value : damaged) {
    storeRaw(value);
    EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());
  }
  // A dictionary stored as it is, not as JSON data, is read without parsing; a record without a
  // creation time gets the current time on read.
  ns::Value r = record("direct");
  r.erase("createdAtMs");
  auto plist = ns::PropertyList::fromValue(ns::Value{{"direct", r}});
  ASSERT_TRUE(plist.ok());
  storeRaw(*plist);
  ns::Value read = R::getRollingTimestampTriggers();
  ASSERT_TRUE(read.contains("direct"));
  EXPECT_EQ(read["direct"]["createdAtMs"], ms("2026-03-01T12:00:00Z"));
}

TEST_F(RollingStoreTest, EditsOneRecordAndRemovesTheEntryWhenEmpty) {
  ASSERT_TRUE(R::upsertRollingTimestampTriggerRecord(record("a"), "a"));
  ASSERT_TRUE(R::upsertRollingTimestampTriggerRecord(record("b"), "b"));
  ns::Value invalid = record("c");
  invalid["notification"] = "text";
  // An unusable record is not reported as a failure: the call returns true, but the size below
  // shows that nothing was added.
  ASSERT_TRUE(R::upsertRollingTimestampTriggerRecord(invalid, "c"));
  EXPECT_EQ(R::getRollingTimestampTriggers().size(), 2u);
  ASSERT_TRUE(R::removeRollingTimestampTriggerRecordForPublicId("a"));
  EXPECT_FALSE(R::getRollingTimestampTriggers().contains("a"));
  ASSERT_TRUE(R::removeRollingTimestampTriggerRecordForPublicId("b"));
  // Looks at the raw defaults because an absent entry and a stored empty map both read as an empty
  // object. Removing the last record must delete the entry, and so must writing an empty map
  // below.
  EXPECT_FALSE(ns::UserDefaults::standard()->objectForKey(R::kStoreKey).has_value());

  ASSERT_TRUE(R::upsertRollingTimestampTriggerRecord(record("a"), "a"));
  ASSERT_TRUE(R::setRollingTimestampTriggers(ns::Value::object()));
  EXPECT_FALSE(ns::UserDefaults::standard()->objectForKey(R::kStoreKey).has_value());
  ASSERT_TRUE(R::upsertRollingTimestampTriggerRecord(record("a"), "a"));
  ASSERT_TRUE(R::clearRollingTimestampTriggerRecords());
  EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());
}

// The result of an edit reflects whether the write was flushed, so a caller must not take a record
// as saved without checking it. Once writes work again, a plain synchronize succeeds.
TEST_F(RollingStoreTest, AWriteThatDoesNotReachTheDiskIsReported) {
  ns::UserDefaults::setFailingWritesForTesting(true);
  EXPECT_FALSE(R::upsertRollingTimestampTriggerRecord(record("a"), "a"));
  ns::UserDefaults::setFailingWritesForTesting(false);
  EXPECT_TRUE(ns::UserDefaults::standard()->synchronize());
}

// A usable last occurrence wins over the anchor: 99 is returned although the anchor is 77. At the
// end both sources are bad, -4 for being negative and "77" for being text, so there is no answer.
// The lookup needs only these two fields, not a complete record.
TEST(RollingLastOccurrence, FallsBackToTheAnchor) {
  ns::Value r{{"trigger", {{"timestamp", 77}}}};
  EXPECT_EQ(R::rollingLastScheduledOccurrenceMsForRecord(r), 77);
  r["lastScheduledOccurrenceMs"] = 99;
  EXPECT_EQ(R::rollingLastScheduledOccurrenceMsForRecord(r), 99);
  r["lastScheduledOccurrenceMs"] = -4;
  r["trigger"]["timestamp"] = "77";
  EXPECT_EQ(R::rollingLastScheduledOccurrenceMsForRecord(r), std::nullopt);
}

}  // namespace
