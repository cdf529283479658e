/*
 * Reads the start and end of a save from the options; the two public readers share one helper and
 * differ only in the end they hand it as the default.
 */
#include "health/RequiredSaveDates.h"

#include "health/VitalholdError.h"

namespace health {

namespace {

ns::Result<SaveDates> saveDatesWithEndDefault(const ns::Value& options, std::optional<ns::Date> endDefault) {
  std::optional<ns::Date> start = dateFromOptions(options, "startDate", std::nullopt);
  std::optional<ns::Date> end = dateFromOptions(options, "endDate", endDefault);
  if (!start || !end) return makeVitalholdError(VitalholdErrorCode::invalidOptions, std::string(kSaveDatesRequired));
  if (*end < *start) {
    return makeVitalholdError(VitalholdErrorCode::invalidOptions, "endDate must not be before startDate");
  }
  return SaveDates{*start, *end};
}

}  // namespace

ns::Result<SaveDates> requiredSaveDates(const ns::Value& options) {
  // With no endDate, a startDate in the future is refused, since the end becomes now and falls
  // before it.
  return saveDatesWithEndDefault(options, ns::Clock::now());
}

ns::Result<SaveDates> requiredStartAndEndDates(const ns::Value& options) {
  return saveDatesWithEndDefault(options, std::nullopt);
}

}  // namespace health
