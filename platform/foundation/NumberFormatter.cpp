/*
 * Formats doubles by handing the stored settings to ICU anew on each call. The setters keep the
 * minimum fraction digits no greater than the maximum, since ICU reports an error for a reversed
 * range and stringFromNumber would then give nothing.
 */
#include "platform/foundation/NumberFormatter.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/numberformatter.h>

#include <algorithm>

namespace ns {
namespace {

constexpr int kMaxFractionDigits = 20;

struct RoundingRow {
  NumberFormatter::RoundingMode mode;
  UNumberFormatRoundingMode icu;
};

constexpr RoundingRow kRoundingModes[] = {
    {NumberFormatter::RoundingMode::ceiling, UNUM_ROUND_CEILING},
    {NumberFormatter::RoundingMode::floor, UNUM_ROUND_FLOOR},
    {NumberFormatter::RoundingMode::down, UNUM_ROUND_DOWN},
    {NumberFormatter::RoundingMode::up, UNUM_ROUND_UP},
    {NumberFormatter::RoundingMode::halfEven, UNUM_ROUND_HALFEVEN},
    {NumberFormatter::RoundingMode::halfDown, UNUM_ROUND_HALFDOWN},
    {NumberFormatter::RoundingMode::halfUp, UNUM_ROUND_HALFUP},
};

UNumberFormatRoundingMode icuRounding(NumberFormatter::RoundingMode mode) {
  for (const auto& row : kRoundingModes) {
    if (row.mode == mode) return row.icu;
  }
  // The table has a row for every enumerator, so this is reached just for a value cast from
  // outside the enum.
  return UNUM_ROUND_HALFEVEN;
}

}  // namespace

// Overwrites earlier grouping and digit settings, so call it before the setters for those.
// Rounding mode and locale stay as they were.
void NumberFormatter::setNumberStyle(Style style) {
  style_ = style;
  grouping_ = style == Style::decimal;
  minFraction_ = 0;
  maxFraction_ = style == Style::decimal ? 3 : 0;
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
  minFraction_ = std::clamp(digits, 0, kMaxFractionDigits);
  // From 0 and 0, a minimum of 2 raises the maximum to 2, and 2.5 then gives "2.50" in en_US.
  maxFraction_ = std::max(maxFraction_, minFraction_);
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
  maxFraction_ = std::clamp(digits, 0, kMaxFractionDigits);
  minFraction_ = std::min(minFraction_, maxFraction_);
}

std::optional<std::string> NumberFormatter::stringFromNumber(double value) const {
  Locale loc = locale_ ? *locale_ : Locale::current();
  using namespace icu::number;
  // Spelled out in full because the bare name means this class here. In en_US, 1234.5678 gives
  // "1,234.568" with the decimal style and "1235" with none.
  LocalizedNumberFormatter format = icu::number::NumberFormatter::withLocale(icu_support::icuLocale(loc))
                                        .precision(Precision::minMaxFraction(minFraction_, maxFraction_))
                                        .roundingMode(icuRounding(rounding_))
                                        .grouping(grouping_ ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
  UErrorCode status = U_ZERO_ERROR;
  // Both calls share one status, and ICU functions do nothing once it holds a failure, so the
  // single check below covers both.
  icu::UnicodeString text = format.formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::toUtf8(text);
}

}  // namespace ns
