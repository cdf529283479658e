#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/HealthStore.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace hk {

// The device tools' view of the store: a JSON file in, a JSON file out, and made-up data.
//
// File layout:
//   {"samples": [record...], "characteristics": {"biologicalSex": "female", "bloodType": "A+",
//    "dateOfBirth": "1990-06-15"}, "activitySummaries": [{"date": "2024-03-05", "activeEnergyBurned": 420,
//    "activeEnergyBurnedGoal": 500, "appleExerciseTime": 31, "appleExerciseTimeGoal": 30,
//    "appleStandHours": 10, "appleStandHoursGoal": 12}]}
// A record: {"type": identifier, "start": date text, "end": date text (default start), "uuid"?,
//   "source": {"name", "bundleId"}?, "device"?, "metadata"?} and by kind:
//   quantity      "value", "unit" (default the type's own unit)
//   category      "value" (an integer)
//   correlation   "objects": [records]
//   workout       "activityType" (number), "duration"? (seconds), "totalEnergyBurned"? (kcal),
//                 "totalDistance"? (m), "events"?: [{"type", "start", "end"}]
//   workout route "workout" (the workout's uuid), "locations": [{"latitude", "longitude", "altitude",
//                 "speed", "speedAccuracy", "timestamp"}]
//   heartbeats    "beats": [{"time", "gap"}]
//   ECG           "classification", "averageHeartRate", "samplingFrequency", "voltages": [[seconds, microvolts]]
//   clinical      "displayName", "fhir": {"resourceType", "identifier", "fhirVersion", "data": object}
// Date texts are internet date-times ("2024-03-05T08:00:00.000Z", fraction optional).
class HealthArchive {
 public:
  explicit HealthArchive(HealthStore& store) : store_(store) {}

  // All or nothing: a bad record is named by its path ("samples[3].objects[0]: ...") and nothing is
  // stored. Refused besides what the store refuses: a correlation inside a correlation, days that do
  // not exist, values of the wrong kind, integers out of range, two summaries for one day, a UUID
  // given twice or already in the store.
  ns::Status importJSON(const ns::Value& document);
  // The same, read from a stream record by record, so a file of any size is imported in bounded
  // memory; a text that is not JSON is named as `name` ("NAME is not JSON: line 3, column 7: ...").
  ns::Status importJSON(std::istream& in, const std::string& name);
  // Everything the store holds, in the layout above. A stored record that cannot be read (written
  // by an older build or another program), or that importJSON would refuse or read back as another
  // record, is left out, and the export then fails naming each one; what is written imports again
  // and exports to the same text.
  ns::Result<ns::Value> exportJSON();
  // The same document as exportJSON() (laid out as dump(2) does, but with each element of a series
  // on one line), written record by record as the records are read, so a store of any size is
  // written in bounded memory. Every record that can be read is written, also when the export
  // then fails naming those it left out.
  ns::Status exportJSON(std::ostream& out);
  // A realistic data set for the days up to now: steps, heart rate every minute, weight, blood
  // pressure, body temperature, nights of staged sleep and an activity summary a day, a mindful
  // session every other day, a workout with pause, laps and route every fifth day, and for the last
  // three days a heartbeat series and an electrocardiogram each. The same seed makes the same data.
  // It is the past: a record that would end later than the device clock's now is left out, so
  // today holds only what has happened by now.
  ns::Status generate(int days, std::uint32_t seed = 1);

 private:
  using RecordVisitor = std::function<ns::Status(ns::Value&&, const HealthStore::SampleSeries&)>;
  // What an export leaves out: records it cannot read, and records its own import would refuse or
  // read back as another record (each named with the reason).
  struct LeftOut {
    std::vector<std::string> unreadable;
    std::vector<std::string> refused;
  };
  // Hands over each record the import would take back as it is; names the others in `leftOut`.
  ns::Status forEachRecord(bool withVoltages, const RecordVisitor& each, LeftOut& leftOut);
  // Names in `leftOut` a characteristic the store holds but cannot read, too.
  ns::Value characteristicsRecord(LeftOut& leftOut);
  ns::Value summaryRecords(LeftOut& leftOut);

  HealthStore& store_;
};

}  // namespace hk
