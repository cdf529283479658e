/*
 * Turns options, dates and statistics into the values, texts and JSON records of the per-day
 * readers, and query failures into promise rejections. All date texts come from one formatter
 * recipe, so day keys and sleep timestamps agree on calendar, locale and time zone. Records go
 * into a writer the caller already has open; the make variants run the same code on a writer of
 * their own.
 */
#include "health/BucketSupport.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/healthkit/HealthError.h"

namespace health {
namespace {

// The fixed calendar and locale keep the texts independent of the user's settings: under a
// Buddhist calendar the year 2024 would otherwise come out as 2567. The time zone is the exception
// and follows the device.
ns::DateFormatter fixedFormatter(const char* pattern) {
  ns::DateFormatter formatter;
  formatter.setDateFormat(pattern);
  formatter.setLocale(ns::Locale::posix());
  formatter.setCalendar(ns::Calendar::named("gregorian"));
  formatter.setTimeZone(ns::TimeZone::current());
  return formatter;
}

std::string formatFixed(ns::Date date, const char* pattern) {
  // Dates here come from the store and are always finite; an empty text is the safe answer if not.
  return fixedFormatter(pattern).stringFromDate(date).value_or("");
}

}  // namespace

std::optional<ns::Date> bucketDateFromOptions(const ns::Value& options, std::string_view key) {
  std::optional<std::string> text = ns::readString(options, key);
  if (!text) return std::nullopt;
  // With fractional seconds switched on, a text without them, such as "2024-03-05T08:00:00Z", does
  // not parse and yields nothing.
  ns::ISO8601DateFormatter formatter;
  formatter.withFractionalSeconds = true;
  return formatter.dateFromString(*text);
}

ns::DateComponents bucketIntervalFromOptions(const ns::Value& options, std::string_view key) {
  // The match is exact, so "Month", "week" and a missing option all give one day.
  if (ns::readString(options, key) == "month") return ns::DateComponents::of(ns::CalendarUnit::month, 1);
  return ns::DateComponents::of(ns::CalendarUnit::day, 1);
}

std::string dayKeyForDate(ns::Date date) { return formatFixed(date, "yyyyMMdd"); }

// For example 72.456 becomes "72.46", 72.0 becomes "72" and 0.125 becomes "0.12".
std::string formatStatisticValue(double value) {
  ns::NumberFormatter formatter;
  formatter.setNumberStyle(ns::NumberFormatter::Style::none);
  formatter.setMinimumFractionDigits(0);
  formatter.setMaximumFractionDigits(2);
  formatter.setLocale(ns::Locale::posix());
  return formatter.stringFromNumber(value).value_or("0");
}

void writeBucketRecord(rn::JSONWriter& out, std::string_view dayKey, std::string_view type, std::string_view value) {
  out.beginObject();
  out.member("dateKey", dayKey);
  out.key("entry");
  out.beginObject();
  out.member("type", type);
  out.member("value", value);
  out.member("family", "HEALTH");
  out.endObject();
  out.endObject();
}

ns::Value makeBucketRecord(const std::string& dayKey, const std::string& type, const std::string& value) {
  rn::JSONWriter out;
  writeBucketRecord(out, dayKey, type, value);
  return std::move(out).finish().toValue();
}

Rejection healthQueryError(const std::optional<ns::Error>& error, std::string_view name) {
  if (!error) {
    return {"HEALTHKIT_UNEXPECTED_ERROR", "An error occurred fetching records for " + std::string(name), std::nullopt};
  }
  const std::string detail =
      " (" + error->domain + " " + std::to_string(error->code) + "): " + error->localizedDescription();
  // Error codes are unique only within their domain, so both must match before the device is
  // reported as locked.
  if (error->domain == hk::errorDomain && error->code == static_cast<int>(hk::ErrorCode::databaseInaccessible)) {
    return {"HEALTHKIT_DATABASE_INACCESSIBLE_ERROR",
            "HealthKit couldn't access the database because the device is locked" + detail, error};
  }
  return {"HEALTHKIT_UNEXPECTED_ERROR", "An error occurred fetching records for " + std::string(name) + detail, error};
}

ns::DateFormatter sleepTimestampFormatter() { return fixedFormatter("yyyy-MM-dd HH:mm:ss.SSS"); }

// Builds a new DayKeys on each call; a loop over samples should keep one DayKeys instead.
std::string sleepDayKeyForDate(ns::Date date, int cutoffHour) { return DayKeys().sleepDayKeyForDate(date, cutoffHour); }

DayKeys::DayKeys() : formatter_(fixedFormatter("yyyyMMdd")), calendar_(ns::Calendar::current()) {}

std::string DayKeys::dayKeyForDate(ns::Date date) const { return formatter_.stringFromDate(date).value_or(""); }

int DayKeys::hourOf(ns::Date date) const {
  return static_cast<int>(calendar_.component(ns::CalendarUnit::hour, date).value_or(0));
}

std::string DayKeys::sleepDayKeyForDate(ns::Date date, int cutoffHour) const {
  // Whole hours are compared, and the cut-off hour itself still belongs to its own day. With a
  // cut-off of 18, a sample at 18:59 on 5 March gets "20240305", one at 19:00 gets "20240306", and
  // one at 02:00 on 6 March also gets "20240306", so a night lands under one key.
  if (hourOf(date) > cutoffHour) {
    // Adding a calendar day, not 86,400 seconds, stays correct when the clocks change. If no next
    // day can be made, the date keeps its own key.
    if (std::optional<ns::Date> next = calendar_.dateByAddingUnit(ns::CalendarUnit::day, 1, date)) {
      return dayKeyForDate(*next);
    }
  }
  return dayKeyForDate(date);
}

void writeSleepRecord(rn::JSONWriter& out, const ns::DateFormatter& timestamps, std::string_view dayKey,
                      std::string_view recordType, const SleepValue& value) {
  auto text = [&](ns::Date date) { return timestamps.stringFromDate(date).value_or(""); };
  double duration = value.duration;
  // A night with in-bed times but no sleep times is given the time in bed as its duration: 23:00
  // to 07:00 gives 28,800 seconds.
  if (duration == 0 && !value.fellAsleep && !value.wokeUp && value.inBed && value.outOfBed) {
    duration = value.outOfBed->secondsSince(*value.inBed);
  }
  out.beginObject();
  out.member("dateKey", dayKey);
  out.key("entry");
  out.beginObject();
  out.member("type", recordType);
  out.member("family", "HEALTH");
  // A zero or negative duration leaves the member out, so readers of the record must expect it to
  // be absent.
  if (duration > 0) out.member("value", formatSleepDuration(duration));
  if (value.inBed || value.outOfBed) {
    out.key("timesInBed");
    out.beginObject();
    if (value.inBed) out.member("inBedAt", text(*value.inBed));
    if (value.outOfBed) out.member("outOfBedAt", text(*value.outOfBed));
    out.endObject();
  }
  if (value.fellAsleep || value.wokeUp) {
    out.key("sleepTimes");
    out.beginObject();
    if (value.fellAsleep) out.member("fellAsleepAt", text(*value.fellAsleep));
    if (value.wokeUp) out.member("wokeUpAt", text(*value.wokeUp));
    out.endObject();
  }
  out.endObject();
  out.endObject();
}

ns::Value makeSleepRecord(const std::string& dayKey, const std::string& recordType, const SleepValue& value) {
  rn::JSONWriter out;
  writeSleepRecord(out, sleepTimestampFormatter(), dayKey, recordType, value);
  return std::move(out).finish().toValue();
}

}  // namespace health
