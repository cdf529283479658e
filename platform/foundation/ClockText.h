#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"

#include <optional>
#include <string_view>

// How every program of the simulated phone reads a moment (--now) and a step of the virtual clock
// (advance), so that one text means one moment wherever it is typed.
namespace ns {

// The moments the device clock may show: the years 1 to 9999, in UTC. Four-digit years are what
// every formatter and JavaScript's Date can show.
inline constexpr double kClockRangeStartSeconds = -62135596800.0;  // 0001-01-01T00:00:00Z
inline constexpr double kClockRangeEndSeconds = 253402300800.0;    // 10000-01-01T00:00:00Z, excluded
bool isWithinClockRange(Date date);

// "2026-03-01T08:30:00Z", with optional seconds and fractions, a zone "Z", "+01:00" or "+0100";
// without a zone the time is the device's local time (the setting "timeZone"). A plain date
// "2026-03-01" is the first moment of that day on the device. Nothing for a text that is not such a
// moment, for a local time that a clock change skips, and for a moment outside the clock's range.
std::optional<Date> parseClockMoment(std::string_view text);

// "90s", "15m", "2h", "1d": a number (fractions allowed) and a unit, in seconds.
std::optional<double> parseClockDuration(std::string_view text);

// The seconds that `advance TEXT` moves the clock from `now`; an error that says what is wrong
// for a text that is not a duration or a step past the end of the clock's range.
Result<double> advanceDuration(std::string_view text, Date now);

}  // namespace ns
