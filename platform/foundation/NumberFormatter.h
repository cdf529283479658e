#pragma once

#include "platform/foundation/Locale.h"

#include <optional>
#include <string>

namespace ns {

// Decimal texts of doubles, on ICU. Rounding works on the shortest decimal that reads back as the
// same double, so 72.455 with two fraction digits gives "72.46" and 0.125 gives "0.12" (half even).
class NumberFormatter {
 public:
  enum class Style { none, decimal };
  enum class RoundingMode { ceiling, floor, down, up, halfEven, halfDown, halfUp };

  Style numberStyle() const { return style_; }
  // Also resets the grouping and fraction digits to the style's own: none has no grouping and no
  // fraction digits; decimal groups and keeps up to 3 fraction digits.
  void setNumberStyle(Style style);
  int minimumFractionDigits() const { return minFraction_; }
  void setMinimumFractionDigits(int digits);  // clamped to 0...20; raises the maximum if needed
  int maximumFractionDigits() const { return maxFraction_; }
  void setMaximumFractionDigits(int digits);  // clamped to 0...20; lowers the minimum if needed
  RoundingMode roundingMode() const { return rounding_; }
  void setRoundingMode(RoundingMode mode) { rounding_ = mode; }
  bool usesGroupingSeparator() const { return grouping_; }
  void setUsesGroupingSeparator(bool on) { grouping_ = on; }
  // Unset means the device's locale at the time of each call.
  std::optional<Locale> locale() const { return locale_; }
  void setLocale(std::optional<Locale> locale) { locale_ = std::move(locale); }

  // Not-a-number and the infinities give the locale's texts for them ("NaN", "∞", "-∞").
  // Nothing only when ICU refuses the locale.
  std::optional<std::string> stringFromNumber(double value) const;

 private:
  Style style_ = Style::none;
  int minFraction_ = 0;
  int maxFraction_ = 0;
  RoundingMode rounding_ = RoundingMode::halfEven;
  bool grouping_ = false;
  std::optional<Locale> locale_;
};

}  // namespace ns
