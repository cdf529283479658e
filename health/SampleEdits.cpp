/*
 * Turns a table row and the caller's options into one stored quantity sample, or an identifier
 * into one delete request. The saver checks type, unit, dates and metadata in that order and
 * reaches the store only when all of them pass; the deleter checks type and identifier. Problems
 * with type, unit, identifier or the store are answered through the row's error, while bad dates
 * and metadata are refused with their own text. Both store callbacks hold the row by reference, so
 * a row must outlive the request, as a constant table at namespace scope does.
 */
#include "health/SampleEdits.h"

#include "health/Answers.h"
#include "health/OptionReaders.h"
#include "health/RCTVitalhold.h"
#include "health/VitalholdError.h"
#include "platform/foundation/UUID.h"
#include "platform/healthkit/Predicate.h"
#include "platform/react/JSError.h"

#include <string>

namespace health {

ns::Result<SaveDates> identifiedSaveDates(const IdentifiedSaveRow& row, const ns::Value& options) {
  // The first key stands in when no key holds a text, so the default of now is then read under it,
  // and a later message still has a name to use.
  std::string_view startKey = row.startKeys[0];
  for (std::string_view key : row.startKeys) {
    // Empty keys are unused places in the fixed array of two. With keys startDate and date and
    // only date given, the loop settles on date, and the errors below name that key.
    if (!key.empty() && ns::readString(options, key)) {
      startKey = key;
      break;
    }
  }
  ns::Result<ns::Date> start = saveDateFromOptions(options, startKey, ns::Clock::now());
  if (!start) return start.error();
  if (row.endKey.empty()) return SaveDates{*start, *start};
  // An absent end becomes the start, not now: a start of 10:00 alone gives 10:00 to 10:00. Equal
  // dates pass the check below.
  ns::Result<ns::Date> end = saveDateFromOptions(options, row.endKey, *start);
  if (!end) return end.error();
  if (*end < *start) {
    return makeVitalholdError(VitalholdErrorCode::invalidOptions,
                              std::string(row.endKey) + " must not be before " + std::string(startKey));
  }
  return SaveDates{*start, *end};
}

ns::Result<std::optional<hk::Metadata>> sampleMetadataFromOptions(const ns::Value& options) {
  const ns::Value metadata = metadataFromOptions(options, nullptr);
  // Having no metadata is a success, so the result holds an empty optional rather than an error.
  if (metadata.is_null()) return std::optional<hk::Metadata>();
  ns::Result<hk::Metadata> kept = hk::metadataFromValue(metadata);
  if (!kept) return kept.error();
  return std::optional<hk::Metadata>(std::move(*kept));
}

std::optional<std::string> sampleIdentifierFrom(const ns::Value& identifier) {
  // A number or null is no identifier; checking first keeps the text read below from meeting
  // another kind of value.
  if (!identifier.is_string()) return std::nullopt;
  std::optional<ns::UUID> uuid = ns::UUID::fromString(identifier.get<std::string>());
  if (!uuid) return std::nullopt;
  return uuid->uuidString();
}

}  // namespace health

namespace {

}  // namespace

void RCTVitalhold::saveIdentifiedQuantity(const health::IdentifiedSaveRow& row, const ns::Value& input,
                                          const rn::RCTResponseSenderBlock& callback) {
  // The unit first: a request in the wrong dimension stores nothing whatever else it holds.
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
  if (type == nullptr) return health::answerWithError(callback, row.error, health::typeUnavailableError(row.typeIdentifier));
  const hk::Unit unit = row.unit.unitFor(input);
  if (!type->isCompatibleWithUnit(unit)) {
    return health::answerWithError(callback, row.error, health::incompatibleUnitError(*type, unit));
  }
  ns::Result<health::SaveDates> dates = health::identifiedSaveDates(row, input);
  if (!dates) return health::refuse(callback, dates.error().localizedDescription());
  ns::Result<std::optional<hk::Metadata>> metadata = health::sampleMetadataFromOptions(input);
  if (!metadata) return health::refuse(callback, metadata.error().localizedDescription());
  auto sample = hk::QuantitySample::quantitySampleWithType(
      type, hk::Quantity::quantityWithUnit(unit, health::doubleValueFromOptions(input)), dates->start, dates->end,
      std::move(*metadata));
  // The sample is captured because its UUID is the answer, and that is given only once the store
  // reports success.
  _initializeHealthStore()->saveObject(sample, [callback, sample, &row](bool success, hk::OptionalError error) {
    if (!success) return health::answerWithError(callback, row.error, error);
    health::answer(callback, sample->uuid());
  });
}

void RCTVitalhold::deleteSampleWithIdentifier(const health::SampleDeleteRow& row, const ns::Value& identifier,
                                              const rn::RCTResponseSenderBlock& callback) {
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
  if (type == nullptr) return health::answerWithError(callback, row.error, health::typeUnavailableError(row.typeIdentifier));
  // Without a UUID there is nothing to match; the store is not asked at all.
  std::optional<std::string> uuid = health::sampleIdentifierFrom(identifier);
  if (!uuid) {
    return health::answerWithError(
        callback, row.error,
        health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions, "The sample identifier is not a UUID"));
  }
  _initializeHealthStore()->deleteObjectsOfType(
      type, hk::Predicate::predicateForObjectWithUUID(*uuid),
      [callback, &row](bool success, std::size_t deletedObjectCount, hk::OptionalError error) {
        if (!success) return health::answerWithError(callback, row.error, error);
        // The answer is the number of objects the store deleted, not the identifier.
        health::answer(callback, static_cast<std::uint64_t>(deletedObjectCount));
      });
}
