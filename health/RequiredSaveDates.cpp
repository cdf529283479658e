#include "health/RequiredSaveDates.h"

#include "health/VitalholdError.h"

namespace health {

ns::Result<SaveDates> requiredSaveDates(const ns::Value& options) {
  std::optional<ns::Date> start = dateFromOptions(options, "startDate", std::nullopt);
  std::optional<ns::Date> end = dateFromOptions(options, "endDate", ns::Clock::now());
  if (!start || !end) return makeVitalholdError(VitalholdErrorCode::invalidOptions, std::string(kSaveDatesRequired));
  if (*end < *start) {
    return makeVitalholdError(VitalholdErrorCode::invalidOptions, "endDate must not be before startDate");
  }
  return SaveDates{*start, *end};
}

}  // namespace health
