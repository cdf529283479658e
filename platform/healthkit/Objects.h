#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Quantity.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hk {

// Where a record came from.
struct Source {
  std::string name;
  std::string bundleIdentifier;
  // The running app, as the store records it for what the app saves.
  static Source defaultSource();
  auto operator<=>(const Source&) const = default;
};

struct SourceRevision {
  Source source;
  std::string version;
  std::optional<std::string> productType;  // the device model, when known
};

// One metadata value: text, number, boolean, date or quantity.
using MetadataValue = std::variant<std::string, double, bool, ns::Date, Quantity>;
using Metadata = std::map<std::string, MetadataValue, std::less<>>;

// Metadata from bridge values: texts, numbers and booleans as they are; a date as
// {"date": seconds since 1970}; a quantity as {"quantity": number, "unit": text}. Anything else
// (null, arrays, other objects, non-finite numbers) is an invalid-argument error.
ns::Result<Metadata> metadataFromValue(const ns::Value& value);
// The reverse; dates and quantities come back in the forms above.
ns::Value metadataToValue(const Metadata& metadata);

// Anything the store keeps: a UUID, a type, a source and optional metadata. Objects made with the
// factory functions get a new UUID at once; ones built with a constructor get one when saved.
class Object {
 public:
  virtual ~Object() = default;
  const std::string& uuid() const { return uuid_; }
  const ObjectType* objectType() const { return type_; }
  const SourceRevision& sourceRevision() const { return sourceRevision_; }
  const std::optional<Metadata>& metadata() const { return metadata_; }

  // The store fills these when it reads or saves a record.
  void setUUID(std::string uuid) { uuid_ = std::move(uuid); }
  void setSourceRevision(SourceRevision revision) { sourceRevision_ = std::move(revision); }

 protected:
  Object(const ObjectType* type, std::optional<Metadata> metadata);
  std::string uuid_;
  const ObjectType* type_;
  SourceRevision sourceRevision_;
  std::optional<Metadata> metadata_;
};

class Sample : public Object {
 public:
  ns::Date startDate() const { return start_; }
  ns::Date endDate() const { return end_; }
  const ObjectType* sampleType() const { return type_; }

 protected:
  Sample(const ObjectType* type, ns::Date start, ns::Date end, std::optional<Metadata> metadata)
      : Object(type, std::move(metadata)), start_(start), end_(end) {}
  ns::Date start_, end_;
};

using ObjectPtr = std::shared_ptr<const Object>;
using SamplePtr = std::shared_ptr<const Sample>;

class QuantitySample : public Sample {
 public:
  static std::shared_ptr<QuantitySample> quantitySampleWithType(const ObjectType* type, const Quantity& quantity,
                                                                ns::Date start, ns::Date end,
                                                                std::optional<Metadata> metadata = std::nullopt);
  const ObjectType* quantityType() const { return type_; }
  const Quantity& quantity() const { return quantity_; }

  QuantitySample(const ObjectType* type, Quantity quantity, ns::Date start, ns::Date end, std::optional<Metadata> m)
      : Sample(type, start, end, std::move(m)), quantity_(std::move(quantity)) {}

 private:
  Quantity quantity_;
};

class CategorySample : public Sample {
 public:
  static std::shared_ptr<CategorySample> categorySampleWithType(const ObjectType* type, long long value,
                                                                ns::Date start, ns::Date end,
                                                                std::optional<Metadata> metadata = std::nullopt);
  const ObjectType* categoryType() const { return type_; }
  long long value() const { return value_; }

  CategorySample(const ObjectType* type, long long value, ns::Date start, ns::Date end, std::optional<Metadata> m)
      : Sample(type, start, end, std::move(m)), value_(value) {}

 private:
  long long value_;
};

// A group of samples saved and deleted together: a food with its nutrients, a blood-pressure
// reading with its systolic and diastolic members.
class Correlation : public Sample {
 public:
  static std::shared_ptr<Correlation> correlationWithType(const ObjectType* type, ns::Date start, ns::Date end,
                                                          std::vector<SamplePtr> objects,
                                                          std::optional<Metadata> metadata = std::nullopt);
  const ObjectType* correlationType() const { return type_; }
  const std::vector<SamplePtr>& objects() const { return objects_; }
  std::vector<SamplePtr> objectsForType(const ObjectType* type) const;

  Correlation(const ObjectType* type, ns::Date start, ns::Date end, std::vector<SamplePtr> objects,
              std::optional<Metadata> m)
      : Sample(type, start, end, std::move(m)), objects_(std::move(objects)) {}

 private:
  std::vector<SamplePtr> objects_;
};

// Workout event types, with the phone's raw numbers.
enum class WorkoutEventType { pause = 1, resume = 2, lap = 3, marker = 4, motionPaused = 5, motionResumed = 6,
  segment = 7, pauseOrResumeRequest = 8 };

struct WorkoutEvent {
  int type = 0;  // a WorkoutEventType number; others are kept as they are
  ns::Date start;
  ns::Date end;
  std::optional<Metadata> metadata;
};

class Workout : public Sample {
 public:
  static std::shared_ptr<Workout> workoutWithActivityType(unsigned activityType, ns::Date start, ns::Date end,
                                                          std::vector<WorkoutEvent> events,
                                                          std::optional<Quantity> totalEnergyBurned,
                                                          std::optional<Quantity> totalDistance,
                                                          std::optional<Metadata> metadata = std::nullopt);
  unsigned workoutActivityType() const { return activityType_; }
  double duration() const { return duration_; }
  const std::optional<Quantity>& totalEnergyBurned() const { return energy_; }
  const std::optional<Quantity>& totalDistance() const { return distance_; }
  const std::vector<WorkoutEvent>& workoutEvents() const { return events_; }

  Workout(unsigned activityType, ns::Date start, ns::Date end, double duration, std::vector<WorkoutEvent> events,
          std::optional<Quantity> energy, std::optional<Quantity> distance, std::optional<Metadata> m);

 private:
  unsigned activityType_;
  double duration_;
  std::vector<WorkoutEvent> events_;
  std::optional<Quantity> energy_, distance_;
};

// One point of a route.
struct Location {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double verticalAccuracy = 0;
  double course = -1;
  double speed = 0;
  double speedAccuracy = 0;
  ns::Date timestamp;
};

// The path of a workout. Its locations are read back through a WorkoutRouteQuery.
class WorkoutRoute : public Sample {
 public:
  static std::shared_ptr<WorkoutRoute> routeWithLocations(const std::string& workoutUUID, std::vector<Location> locations,
                                                          std::optional<Metadata> metadata = std::nullopt);
  const std::string& workoutUUID() const { return workoutUUID_; }
  std::size_t count() const { return count_; }
  // Filled only on a route made to be saved.
  const std::vector<Location>& locationsToSave() const { return locations_; }

  WorkoutRoute(ns::Date start, ns::Date end, std::string workoutUUID, std::size_t count,
               std::vector<Location> locations, std::optional<Metadata> m);

 private:
  std::string workoutUUID_;
  std::size_t count_;
  std::vector<Location> locations_;
};

struct Heartbeat {
  double timeSinceSeriesStart = 0;
  bool precededByGap = false;
};

class HeartbeatSeriesSample : public Sample {
 public:
  static std::shared_ptr<HeartbeatSeriesSample> seriesWithBeats(ns::Date start, std::vector<Heartbeat> beats,
                                                                std::optional<Metadata> metadata = std::nullopt);
  std::size_t count() const { return count_; }
  const std::vector<Heartbeat>& beatsToSave() const { return beats_; }

  HeartbeatSeriesSample(ns::Date start, ns::Date end, std::size_t count, std::vector<Heartbeat> beats,
                        std::optional<Metadata> m);

 private:
  std::size_t count_;
  std::vector<Heartbeat> beats_;
};

// Electrocardiogram classifications, with the phone's raw numbers.
enum class ElectrocardiogramClassification { notSet = 0, sinusRhythm = 1, atrialFibrillation = 2,
  inconclusiveLowHeartRate = 3, inconclusiveHighHeartRate = 4, inconclusivePoorReading = 5, inconclusiveOther = 6,
  unrecognized = 100 };

struct VoltageMeasurement {
  double timeSinceSampleStart = 0;
  double leadIMicrovolts = 0;
  // The voltage of a lead; lead 1 (like limb lead I) is the only one recorded.
  std::optional<Quantity> quantityForLead(int lead) const;
};

class Electrocardiogram : public Sample {
 public:
  static std::shared_ptr<Electrocardiogram> electrocardiogramWithVoltages(
      ns::Date start, int classification, std::optional<Quantity> averageHeartRate, double samplingFrequencyHz,
      std::vector<VoltageMeasurement> voltages, std::optional<Metadata> metadata = std::nullopt);
  int classification() const { return classification_; }
  const std::optional<Quantity>& averageHeartRate() const { return averageHeartRate_; }
  const std::optional<Quantity>& samplingFrequency() const { return samplingFrequency_; }
  std::size_t numberOfVoltageMeasurements() const { return count_; }
  const std::vector<VoltageMeasurement>& voltagesToSave() const { return voltages_; }

  Electrocardiogram(ns::Date start, ns::Date end, int classification, std::optional<Quantity> averageHeartRate,
                    std::optional<Quantity> samplingFrequency, std::size_t count,
                    std::vector<VoltageMeasurement> voltages, std::optional<Metadata> m);

 private:
  int classification_;
  std::optional<Quantity> averageHeartRate_, samplingFrequency_;
  std::size_t count_;
  std::vector<VoltageMeasurement> voltages_;
};

enum class FHIRRelease { dstu2, r4, unknown };

struct FHIRVersion {
  std::string stringRepresentation;  // "4.0.1"
  FHIRRelease fhirRelease() const;
};

struct FHIRResource {
  std::string resourceType;
  std::string identifier;
  std::string data;  // the resource's JSON text, as the provider sent it
  FHIRVersion fhirVersion;
};

class ClinicalRecord : public Sample {
 public:
  static std::shared_ptr<ClinicalRecord> clinicalRecordWithType(const ObjectType* type, ns::Date start, ns::Date end,
                                                                std::string displayName, FHIRResource resource,
                                                                std::optional<Metadata> metadata = std::nullopt);
  const ObjectType* clinicalType() const { return type_; }
  const std::string& displayName() const { return displayName_; }
  const FHIRResource& fhirResource() const { return resource_; }

  ClinicalRecord(const ObjectType* type, ns::Date start, ns::Date end, std::string displayName, FHIRResource resource,
                 std::optional<Metadata> m)
      : Sample(type, start, end, std::move(m)), displayName_(std::move(displayName)), resource_(std::move(resource)) {}

 private:
  std::string displayName_;
  FHIRResource resource_;
};

// A calendar day, as activity summaries and dates of birth are given.
struct DayComponents {
  int era = 1;
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const DayComponents&) const = default;
};

// One day of the move, exercise and stand rings.
struct ActivitySummary {
  DayComponents day;
  Quantity activeEnergyBurned = Quantity::quantityWithUnit(Unit::kilocalorieUnit(), 0);
  Quantity activeEnergyBurnedGoal = Quantity::quantityWithUnit(Unit::kilocalorieUnit(), 0);
  Quantity appleExerciseTime = Quantity::quantityWithUnit(Unit::minuteUnit(), 0);
  Quantity appleExerciseTimeGoal = Quantity::quantityWithUnit(Unit::minuteUnit(), 0);
  Quantity appleStandHours = Quantity::quantityWithUnit(Unit::countUnit(), 0);
  Quantity appleStandHoursGoal = Quantity::quantityWithUnit(Unit::countUnit(), 0);
};

// The user's fixed characteristics.
struct Characteristics {
  BiologicalSex biologicalSex = BiologicalSex::notSet;
  BloodType bloodType = BloodType::notSet;
  std::optional<DayComponents> dateOfBirth;
};

}  // namespace hk
