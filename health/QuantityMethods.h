#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Predicate.h"
#include "platform/healthkit/Unit.h"
#include "platform/react/Blocks.h"

#include <cstdint>
#include <optional>
#include <string_view>

// What the quantity methods of one family share: a table row per method (type, unit, message)
// that one shared reader or saver of RCTVitalhold runs.
namespace health {

// How a method answers a failure.
struct ErrorAnswer {
  enum class Form {
    converted,  // the store's error as it is
    logged,     // log "<format with the error>", answer "<text><error description>"
    formatted,  // the text made from the format with the error, logged and answered
  };
  Form form = Form::converted;
  std::string_view format;
  std::string_view text;
};

constexpr ErrorAnswer convertedError() { return ErrorAnswer{ErrorAnswer::Form::converted, {}, {}}; }
constexpr ErrorAnswer loggedError(std::string_view format, std::string_view text) {
  return ErrorAnswer{ErrorAnswer::Form::logged, format, text};
}
constexpr ErrorAnswer formattedError(std::string_view format) {
  return ErrorAnswer{ErrorAnswer::Form::formatted, format, {}};
}

// Answers [error] in the row's form; the error may be absent (a latest value of an empty store).
void answerWithError(const rn::RCTResponseSenderBlock& callback, const ErrorAnswer& answer,
                     const std::optional<ns::Error>& error);

// The options of a date-range read: "limit" (0: all), "ascending" (newest first when absent),
// "startDate" (no default; one that does not parse is absent) and "endDate" (now when absent; one
// that does not parse leaves the range open).
struct RangeOptions {
  std::uint64_t limit = 0;
  bool ascending = false;
  std::optional<ns::Date> startDate;
  std::optional<ns::Date> endDate;
  // Samples that start inside the range.
  hk::Predicate predicate() const;
};
RangeOptions rangeOptionsFrom(const ns::Value& options);

inline constexpr std::string_view kStartDateRequired = "startDate is required in options";

// A method's unit: the default, and whether the "unit" option may choose another.
struct UnitChoice {
  hk::Unit (*defaultUnit)() = nullptr;
  bool readsOption = false;
  hk::Unit unitFor(const ns::Value& options) const;
};
constexpr UnitChoice unitOption(hk::Unit (*defaultUnit)()) { return UnitChoice{defaultUnit, true}; }
constexpr UnitChoice fixedUnit(hk::Unit (*unit)()) { return UnitChoice{unit, false}; }

// Units the method tables name that the unit class has no single maker for.
hk::Unit countPerMinuteUnit();
hk::Unit literPerMinuteUnit();
hk::Unit milliliterPerKilogramMinuteUnit();

// The most recent sample of the type over all samples, as {"value", "startDate", "endDate"}.
struct LatestQuantityRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  UnitChoice unit;
  double factor = 1;  // 100 turns a stored fraction into a percentage
  ErrorAnswer error;
};

// The samples of a date range, as quantity sample records.
struct QuantitySamplesRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  UnitChoice unit;
  bool startDateRequired = true;
  ErrorAnswer error;
};

// One new sample of the "value" option at one instant.
struct QuantitySaveRow {
  enum class Result { savedNumber, one };
  std::string_view selector;
  std::string_view typeIdentifier;
  UnitChoice unit;
  std::string_view dateKey;  // "startDate" or "date"; now when absent
  double divisor = 1;        // 100 stores a percentage as a fraction
  double valueDefault = 0;
  std::string_view missingValueMessage;  // when set, a value equal to the default is refused
  Result result = Result::savedNumber;
  ErrorAnswer error;
};

// The row of a table by its selector, checked while compiling.
template <class Row, std::size_t N>
consteval const Row& rowFor(const Row (&table)[N], std::string_view selector) {
  for (const Row& row : table) {
    if (row.selector == selector) return row;
  }
  throw "no row for this selector";
}

}  // namespace health
