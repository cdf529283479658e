#include "health/BucketSupport.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/healthkit/HealthError.h"

namespace health {
namespace {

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
  ns::ISO8601DateFormatter formatter;
  formatter.withFractionalSeconds = true;
  return formatter.dateFromString(*text);
}

ns::DateComponents bucketIntervalFromOptions(const ns::Value& options, std::string_view key) {
  if (ns::readString(options, key) == "month") return ns::DateComponents::of(ns::CalendarUnit::month, 1);
  return ns::DateComponents::of(ns::CalendarUnit::day, 1);
}

std::string dayKeyForDate(ns::Date date) { return formatFixed(date, "yyyyMMdd"); }

std::string formatStatisticValue(double value) {
  ns::NumberFormatter formatter;
  formatter.setNumberStyle(ns::NumberFormatter::Style::none);
  formatter.setMinimumFractionDigits(0);
  formatter.setMaximumFractionDigits(2);
  formatter.setLocale(ns::Locale::posix());
  return formatter.stringFromNumber(value).value_or("0");
}

ns::Value makeBucketRecord(const std::string& dayKey, const std::string& type, const std::string& value) {
  return ns::Value{{"dateKey", dayKey}, {"entry", {{"type", type}, {"value", value}, {"family", "HEALTH"}}}};
}

Rejection healthQueryError(const std::optional<ns::Error>& error, std::string_view name) {
  if (!error) {
    return {"HEALTHKIT_UNEXPECTED_ERROR", "An error occurred fetching records for " + std::string(name), std::nullopt};
  }
  const std::string detail =
      " (" + error->domain + " " + std::to_string(error->code) + "): " + error->localizedDescription();
  if (error->domain == hk::errorDomain && error->code == static_cast<int>(hk::ErrorCode::databaseInaccessible)) {
    return {"HEALTHKIT_DATABASE_INACCESSIBLE_ERROR",
            "HealthKit couldn't access the database because the device is locked" + detail, error};
  }
  return {"HEALTHKIT_UNEXPECTED_ERROR", "An error occurred fetching records for " + std::string(name) + detail, error};
}

std::string formatSleepTimestamp(ns::Date date) { return formatFixed(date, "yyyy-MM-dd HH:mm:ss.SSS"); }

std::string sleepDayKeyForDate(ns::Date date, int cutoffHour) { return DayKeys().sleepDayKeyForDate(date, cutoffHour); }

DayKeys::DayKeys() : formatter_(fixedFormatter("yyyyMMdd")), calendar_(ns::Calendar::current()) {}

std::string DayKeys::dayKeyForDate(ns::Date date) const { return formatter_.stringFromDate(date).value_or(""); }

int DayKeys::hourOf(ns::Date date) const {
  return static_cast<int>(calendar_.component(ns::CalendarUnit::hour, date).value_or(0));
}

std::string DayKeys::sleepDayKeyForDate(ns::Date date, int cutoffHour) const {
  if (hourOf(date) > cutoffHour) {
    if (std::optional<ns::Date> next = calendar_.dateByAddingUnit(ns::CalendarUnit::day, 1, date)) {
      return dayKeyForDate(*next);
    }
  }
  return dayKeyForDate(date);
}

ns::Value makeSleepRecord(const std::string& dayKey, const std::string& recordType, const SleepValue& value) {
  ns::Value entry = {{"type", recordType}, {"family", "HEALTH"}};
  double duration = value.duration;
  if (duration == 0 && !value.fellAsleep && !value.wokeUp && value.inBed && value.outOfBed) {
    duration = value.outOfBed->secondsSince(*value.inBed);
  }
  if (duration > 0) entry["value"] = formatSleepDuration(duration);
  ns::Value inBed = ns::Value::object();
  if (value.inBed) inBed["inBedAt"] = formatSleepTimestamp(*value.inBed);
  if (value.outOfBed) inBed["outOfBedAt"] = formatSleepTimestamp(*value.outOfBed);
  ns::Value asleep = ns::Value::object();
  if (value.fellAsleep) asleep["fellAsleepAt"] = formatSleepTimestamp(*value.fellAsleep);
  if (value.wokeUp) asleep["wokeUpAt"] = formatSleepTimestamp(*value.wokeUp);
  if (!inBed.empty()) entry["timesInBed"] = std::move(inBed);
  if (!asleep.empty()) entry["sleepTimes"] = std::move(asleep);
  return ns::Value{{"dateKey", dayKey}, {"entry", std::move(entry)}};
}

}  // namespace health
