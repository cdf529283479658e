/*
 * Wraps ICU time zones behind shared, immutable rules. The factories build an ICU zone and pass it
 * to makeRules, which records its identifier; the queries convert the date to ICU milliseconds and
 * ask that zone, with a fallback where the date does not convert.
 */
#include "platform/foundation/TimeZone.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/IcuSupport.h"

#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ns {
namespace {

using icu_support::fromUtf8;
using icu_support::toUtf8;

// Returns an owning raw pointer that callers put straight into a shared_ptr. The identifier is
// read before the zone is moved away.
TimeZone::Rules* makeRules(std::unique_ptr<icu::TimeZone> zone) {
  auto* rules = new TimeZone::Rules;
  icu::UnicodeString id;
  zone->getID(id);
  rules->identifier = toUtf8(id);
  rules->zone = std::move(zone);
  return rules;
}

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 128) return std::nullopt;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(fromUtf8(identifier)));
  // For a name it does not know, ICU returns its "unknown" zone instead of null, so that zone has
  // to be tested for.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::shared_ptr<const Rules>(makeRules(std::move(zone))));
}

std::optional<TimeZone> TimeZone::forSecondsFromGMT(int seconds) {
  if (std::abs(seconds) > 18 * 3600) return std::nullopt;
  if (seconds == 0) return named("GMT");
  int a = std::abs(seconds);
  char id[32];
  // The sign is written separately from the magnitude: -12600 gives a = 12600 and "GMT-03:30".
  std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  // A fixed offset with seconds has no name form; build it from the offset itself.
  if (a % 60 != 0) {
    // ICU takes milliseconds; the 18-hour limit keeps the product at 64800000 or less, well within
    // an int.
    auto zone = std::make_unique<icu::SimpleTimeZone>(seconds * 1000, fromUtf8(id));
    return TimeZone(std::shared_ptr<const Rules>(makeRules(std::move(zone))));
  }
  return named(id);
}

TimeZone TimeZone::utc() {
  static const TimeZone zone = *named("UTC");
  return zone;
}

TimeZone TimeZone::current() {
  std::optional<TimeZone> zone = named(DeviceSettings::get("timeZone", "UTC"));
  return zone ? *zone : utc();
}

const std::string& TimeZone::identifier() const { return rules_->identifier; }

int TimeZone::secondsFromGMT(Date date) const {
  std::optional<double> ms = icu_support::toIcuMillis(date);
  if (!ms) return rules_->zone->getRawOffset() / 1000;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  rules_->zone->getOffset(*ms, false, raw, dst, status);
  // If ICU fails, the standard offset is the answer, without any daylight saving.
  if (U_FAILURE(status)) return rules_->zone->getRawOffset() / 1000;
  return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
  std::optional<double> ms = icu_support::toIcuMillis(date);
  if (!ms) return false;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  rules_->zone->getOffset(*ms, false, raw, dst, status);
  return U_SUCCESS(status) && dst != 0;
}

std::string TimeZone::abbreviation(Date date) const {
  icu::UnicodeString name;
  rules_->zone->getDisplayName(isDaylightSavingTime(date), icu::TimeZone::SHORT, icu::Locale("en_US"), name);
  return toUtf8(name);
}

std::optional<Date> TimeZone::nextDaylightSavingTimeTransitionAfterDate(Date date) const {
  std::optional<double> ms = icu_support::toIcuMillis(date);
  // Only ICU's BasicTimeZone classes can list transitions; another zone type gives nothing.
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(rules_->zone.get());
  if (!ms || basic == nullptr) return std::nullopt;
  icu::TimeZoneTransition transition;
  // The false excludes a transition exactly at the date, so passing each result back in moves
  // forward.
  if (!basic->getNextTransition(*ms, false, transition)) return std::nullopt;
  return icu_support::fromIcuMillis(transition.getTime());
}

bool TimeZone::operator==(const TimeZone& other) const {
  return rules_ == other.rules_ || rules_->identifier == other.rules_->identifier;
}

}  // namespace ns
