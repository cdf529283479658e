#pragma once

#include "health/BucketedSleep.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DateComponents.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/react/JSONWriter.h"

#include <optional>
#include <string>
#include <string_view>

// What the two per-day readers share: option dates, bucket periods, day keys, value texts,
// records and query-error rejections.
namespace health {

// An internet date-time with fractional seconds ("2024-03-05T08:00:00.000Z"); a value that is not
// text, or does not parse, counts as absent.
std::optional<ns::Date> bucketDateFromOptions(const ns::Value& options, std::string_view key);

// One calendar month when the value is exactly "month", else one day.
ns::DateComponents bucketIntervalFromOptions(const ns::Value& options, std::string_view key);

// "yyyyMMdd" of the date, Gregorian, "en_US_POSIX", in the device's time zone.
std::string dayKeyForDate(ns::Date date);

// Day keys for one call: the device's zone and calendar are read once, not for every sample.
class DayKeys {
 public:
  DayKeys();
  std::string dayKeyForDate(ns::Date date) const;
  // The day key of the date, or of the next day when its local hour is after the cut-off hour.
  std::string sleepDayKeyForDate(ns::Date date, int cutoffHour) const;
  int hourOf(ns::Date date) const;

 private:
  ns::DateFormatter formatter_;
  ns::Calendar calendar_;
};

// Up to two fraction digits (half even on the shortest decimal of the double), no grouping,
// POSIX digits; "0" when no text can be made.
std::string formatStatisticValue(double value);

// {"dateKey": day key, "entry": {"type", "value", "family": "HEALTH"}}: written into an answer
// being written, or made alone.
void writeBucketRecord(rn::JSONWriter& out, std::string_view dayKey, std::string_view type, std::string_view value);
ns::Value makeBucketRecord(const std::string& dayKey, const std::string& type, const std::string& value);

// A promise rejection: code, message and the store's error, if any.
struct Rejection {
  std::string code;
  std::string message;
  std::optional<ns::Error> error;
};

// The rejection for a failed query of the named records (a locked device has its own code).
Rejection healthQueryError(const std::optional<ns::Error>& error, std::string_view name);

// Writes sleep times as "yyyy-MM-dd HH:mm:ss.SSS" in the device's time zone, "en_US_POSIX"; made
// once for a whole answer, since making one reads the device's settings.
ns::DateFormatter sleepTimestampFormatter();

std::string sleepDayKeyForDate(ns::Date date, int cutoffHour);

// The per-day sleep record of one night: written into an answer being written, or made alone.
void writeSleepRecord(rn::JSONWriter& out, const ns::DateFormatter& timestamps, std::string_view dayKey,
                      std::string_view recordType, const SleepValue& value);
ns::Value makeSleepRecord(const std::string& dayKey, const std::string& recordType, const SleepValue& value);

}  // namespace health
