/*
 * Formats doubles with ns::NumberFormatter and compares the texts across styles, fraction digits,
 * rounding modes and locales. A table covers formatters with an explicit locale, a second test
 * covers how the settings affect one another, and a device fixture covers a formatter without a
 * locale of its own.
 */
#include "platform/foundation/NumberFormatter.h"

#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Style = ns::NumberFormatter::Style;
using Rounding = ns::NumberFormatter::RoundingMode;

TEST(NumberFormatter, TextsOfDoubles) {
  struct Case {
    Style style;
    int minFraction;
    int maxFraction;
    Rounding rounding;
    const char* locale;
    double value;
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Half even works on the decimal digits, not on the exact binary value. The double 2.675 lies
  // slightly below the tie, yet the text is 2.68, because 7 is odd and goes up to 8. 0.125 stays
  // at 0.12, as 2 is even. 1.005 rounds to 1.00, and with a minimum of 0 fraction digits the zeros
  // drop out. For -72.451, ceiling goes toward zero to -72.45 and floor away from it to -72.46.
  const Case cases[] = {
      // The health statistics texts: no style, 0 to 2 fraction digits, half even, POSIX.
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 8123, "8123"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 72.456, "72.46"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 36.5, "36.5"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 72.455, "72.46"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 0.125, "0.12"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 0.135, "0.14"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 1.005, "1"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 2.675, "2.68"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", -0.125, "-0.12"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 1234567.891, "1234567.89"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US_POSIX", 0, "0"},
      {Style::none, 0, 2, Rounding::halfUp, "en_US_POSIX", 0.125, "0.13"},
      {Style::none, 0, 2, Rounding::down, "en_US_POSIX", 72.459, "72.45"},
      {Style::none, 0, 2, Rounding::ceiling, "en_US_POSIX", -72.451, "-72.45"},
      {Style::none, 0, 2, Rounding::floor, "en_US_POSIX", -72.451, "-72.46"},
      {Style::none, 2, 2, Rounding::halfEven, "en_US_POSIX", 5, "5.00"},
      {Style::none, 0, 0, Rounding::halfEven, "en_US_POSIX", 2.5, "2"},
      {Style::none, 0, 0, Rounding::halfEven, "en_US_POSIX", 3.5, "4"},
      {Style::decimal, 0, 3, Rounding::halfEven, "en_US", 1234567.891, "1,234,567.891"},
      {Style::decimal, 0, 3, Rounding::halfEven, "de_DE", 1234567.891, "1.234.567,891"},
      {Style::decimal, 0, 3, Rounding::halfEven, "ar_EG", 1234.5,
       "\u0661\u066C\u0662\u0663\u0664\u066B\u0665"},
      {Style::none, 0, 2, Rounding::halfEven, "hi_IN@numbers=deva", 72.456, "\u096D\u0968.\u096A\u096C"},
      // Values that are no number still give a defined text.
      {Style::none, 0, 2, Rounding::halfEven, "en_US", nan, "NaN"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US", inf, "\u221E"},
      {Style::none, 0, 2, Rounding::halfEven, "en_US", -inf, "-\u221E"},
  };
  for (const auto& c : cases) {
    // Each row gets a new formatter, so no setting carries over from the row before.
    ns::NumberFormatter f;
    // The style goes first because it brings its own fraction digits and grouping, which would
    // replace values set earlier.
    f.setNumberStyle(c.style);
    f.setMinimumFractionDigits(c.minFraction);
    f.setMaximumFractionDigits(c.maxFraction);
    f.setRoundingMode(c.rounding);
    f.setLocale(ns::Locale::named(c.locale));
    // The formatter returns an optional; "(none)" makes a missing text show up as a plain
    // mismatch.
    EXPECT_EQ(f.stringFromNumber(c.value).value_or("(none)"), c.text) << c.locale << " " << c.value;
  }
}

TEST(NumberFormatter, StylesSetTheirOwnDefaults) {
  ns::NumberFormatter f;
  EXPECT_EQ(f.roundingMode(), Rounding::halfEven);
  EXPECT_FALSE(f.usesGroupingSeparator());
  EXPECT_EQ(f.maximumFractionDigits(), 0);
  f.setNumberStyle(Style::decimal);
  EXPECT_TRUE(f.usesGroupingSeparator());
  EXPECT_EQ(f.maximumFractionDigits(), 3);
  // An explicit setting made after the style overrides what the style chose. In the text below,
  // 1234567.8915 has a tie at the third digit, and the odd 1 goes up to 2.
  f.setUsesGroupingSeparator(false);
  f.setLocale(ns::Locale::named("en_US"));
  EXPECT_EQ(f.stringFromNumber(1234567.8915), "1234567.892");
  // Minimum and maximum never cross.
  f.setMinimumFractionDigits(5);
  // The later call wins: a minimum of 5 lifts the maximum from 3 to 5, and then a maximum of 1
  // pulls the minimum down to 1.
  EXPECT_EQ(f.maximumFractionDigits(), 5);
  f.setMaximumFractionDigits(1);
  EXPECT_EQ(f.minimumFractionDigits(), 1);
  f.setMaximumFractionDigits(1000);
  // A request for 1000 digits is cut to 20 and not refused.
  EXPECT_EQ(f.maximumFractionDigits(), 20);
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class NumberFormatterDevice : public timetest::DeviceTest {};

TEST_F(NumberFormatterDevice, UnsetLocaleFollowsTheDevice) {
  ns::NumberFormatter f;
  f.setNumberStyle(Style::decimal);
  EXPECT_EQ(f.stringFromNumber(1234.5), "1,234.5");
  // The formatter is not touched between the two calls, so the second text shows that the locale
  // is looked up when formatting and not fixed at construction.
  setSetting("locale", "de_DE");
  EXPECT_EQ(f.stringFromNumber(1234.5), "1.234,5");
}

}  // namespace
