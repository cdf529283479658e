#pragma once

#include "health/OptionReaders.h"
#include "health/QuantityMethods.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Objects.h"

#include <array>
#include <optional>
#include <string_view>

// Saves that answer the new sample's identifier, and deletes by that identifier: table rows that
// one shared saver and deleter of RCTVitalhold run.
namespace health {

// One new sample of the "value" option with the "metadata" option as it is.
struct IdentifiedSaveRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  UnitChoice unit;
  // The start is the date under the first of these keys that is present, now when none is.
  std::array<std::string_view, 2> startKeys;
  // The end's key, absent meaning the start; empty when the end is always the start.
  std::string_view endKey;
  ErrorAnswer error;
};

// Deletes the sample of the type whose identifier is the method's first argument.
struct SampleDeleteRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  ErrorAnswer error;
};

// The start and end a row's save stores; an error when a present date does not parse or the end
// is before the start.
ns::Result<SaveDates> identifiedSaveDates(const IdentifiedSaveRow& row, const ns::Value& options);

// The "metadata" option for a sample: none when absent or null; an error when it is no
// dictionary or holds a value the store cannot keep (null, a list, another object), so nothing
// the caller sent is dropped without a word.
ns::Result<std::optional<hk::Metadata>> sampleMetadataFromOptions(const ns::Value& options);

// The store's form of a sample identifier (upper-case), or nothing when the text is no UUID.
std::optional<std::string> sampleIdentifierFrom(const ns::Value& identifier);

}  // namespace health
