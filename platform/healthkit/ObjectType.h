#pragma once

#include "platform/healthkit/Unit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hk {

enum class ObjectKind {
  characteristic,
  quantity,
  category,
  correlation,
  workout,
  workoutRoute,
  heartbeatSeries,
  electrocardiogram,
  activitySummary,
  clinicalRecord,
};

// How samples of a quantity type add up: cumulative types are summed (steps, energy), discrete
// ones are averaged, with minimum, maximum and most recent (heart rate, weight).
enum class AggregationStyle { cumulative, discrete };

// A kind of health record. Types are made once and live for the whole process, so a type can be
// compared by address, as the phone's are by identity. Lookups give nullptr for a type the
// device's system version lacks or that a test has hidden.
class ObjectType {
 public:
  const std::string& identifier() const { return identifier_; }
  ObjectKind kind() const { return kind_; }
  bool isSampleType() const { return kind_ != ObjectKind::characteristic && kind_ != ObjectKind::activitySummary; }

  // Quantity types: how they aggregate, and the unit values are kept in (any compatible unit
  // reads them).
  AggregationStyle aggregationStyle() const { return style_; }
  const Unit& canonicalUnit() const { return unit_; }
  bool isCompatibleWithUnit(const Unit& unit) const { return kind_ == ObjectKind::quantity && unit_.isCompatible(unit); }
  // Every unit a reader names for a type lies within this factor of the type's own unit (the
  // widest, kilocalories read as joules, is 4184): a value whose size leaves it room stays a finite
  // number in each of them.
  static constexpr double readingHeadroom = 1e6;
  // Whether a value in the type's own unit stays finite in every unit the type can be read in.
  bool readsFiniteInEveryUnit(double value) const;
  // Whether the store keeps the value, in the type's own unit: finite in every unit, not negative
  // unless a temperature, at most 1 for a fraction.
  bool holdsValue(double value) const;

  // Category types: whether the value is one the type takes on this device.
  bool allowsCategoryValue(long long value) const;

  // Correlation types: whether a member of this type may belong to it.
  bool allowsMemberType(const ObjectType& member) const;

  static const ObjectType* quantityTypeForIdentifier(std::string_view identifier);
  static const ObjectType* categoryTypeForIdentifier(std::string_view identifier);
  static const ObjectType* characteristicTypeForIdentifier(std::string_view identifier);
  static const ObjectType* correlationTypeForIdentifier(std::string_view identifier);
  static const ObjectType* seriesTypeForIdentifier(std::string_view identifier);
  static const ObjectType* clinicalTypeForIdentifier(std::string_view identifier);
  static const ObjectType* workoutType();
  static const ObjectType* workoutRouteType();
  static const ObjectType* electrocardiogramType();
  static const ObjectType* activitySummaryType();
  // Any kind, by identifier (what the store keeps and what import files name).
  static const ObjectType* typeForIdentifier(std::string_view identifier);
  // Whether the identifier names a type at all, whether this device offers it or not.
  static bool isKnownIdentifier(std::string_view identifier);
  // Every type this device offers.
  static std::vector<const ObjectType*> allTypes();

  struct Row;
  explicit ObjectType(const Row& row);

 private:
  std::string identifier_;
  ObjectKind kind_;
  AggregationStyle style_ = AggregationStyle::discrete;
  Unit unit_;
  int minimumOSMajor_ = 0;
  long long minCategory_ = 0, maxCategory_ = 0;
  int stagedSleepOSMajor_ = 0;
  std::string memberPrefix_;

  friend const ObjectType* lookup(ObjectKind, std::string_view);
};

// The device's system major version, from the device setting "osVersion" ("17.5" gives 17).
int deviceOSMajorVersion();

// Characteristic values, with the phone's raw numbers.
enum class BiologicalSex { notSet = 0, female = 1, male = 2, other = 3 };
enum class BloodType { notSet = 0, aPositive = 1, aNegative = 2, bPositive = 3, bNegative = 4, abPositive = 5,
  abNegative = 6, oPositive = 7, oNegative = 8 };

// Authorisation to share a type, with the phone's raw numbers.
enum class AuthorizationStatus { notDetermined = 0, sharingDenied = 1, sharingAuthorized = 2 };

// Sleep-analysis category values.
enum class SleepAnalysis { inBed = 0, asleepUnspecified = 1, awake = 2, asleepCore = 3, asleepDeep = 4,
  asleepREM = 5 };

// Metadata keys the store itself reads.
inline constexpr const char* metadataKeyWasUserEntered = "HKWasUserEntered";
inline constexpr const char* metadataKeyFoodType = "HKFoodType";

}  // namespace hk
