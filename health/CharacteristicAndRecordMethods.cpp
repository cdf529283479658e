/*
 * Answers JavaScript requests for health data by reading or saving through the health store and
 * passing a result or an error to the callback. Characteristics are read and answered before the
 * method returns, while the sleep, clinical, summary and mindfulness methods check options and
 * then start work whose completion holds its own copy of the callback. The hearing and blood
 * alcohol methods only pick a row from a constant table and hand it to a shared reader or saver.
 * Apart from those constant tables, the code here keeps no state between calls.
 */
#include "health/RCTVitalhold.h"

#include "health/Answers.h"
#include "health/OptionReaders.h"
#include "health/Predicates.h"
#include "health/RequiredSaveDates.h"
#include "health/SampleRecords.h"
#include "health/SampleTypeNames.h"
#include "health/UnitTable.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"

#include <array>
#include <cmath>

// Characteristics, clinical records, hearing, lab tests, mindfulness, sleep and activity
// summaries. The quantity reads and the blood alcohol save are rows of the shared quantity reader
// and saver.

namespace {

using health::convertedError;
using health::fixedUnit;
using health::unitOption;
using hk::Unit;

// Rows are found by their first string, which the methods further down repeat, so a rename has to
// be made in both places. The two hearing rows are tied to A-weighted decibels, while the blood
// alcohol row goes through unitOption with percent.
constexpr health::QuantitySamplesRow kRecordSamples[] = {
    {"hearing_getEnvironmentalAudioExposure", "HKQuantityTypeIdentifierEnvironmentalAudioExposure",
     fixedUnit(&Unit::decibelAWeightedSoundPressureLevelUnit), true, convertedError()},
    {"hearing_getHeadphoneAudioExposure", "HKQuantityTypeIdentifierHeadphoneAudioExposure",
     fixedUnit(&Unit::decibelAWeightedSoundPressureLevelUnit), true, convertedError()},
    {"labTests_getBloodAlcoholContentSamples", "HKQuantityTypeIdentifierBloodAlcoholContent",
     unitOption(&Unit::percentUnit), true, convertedError()},
};

constexpr health::LatestQuantityRow kRecordLatest[] = {
    {"labTests_getLatestBloodAlcoholContent", "HKQuantityTypeIdentifierBloodAlcoholContent",
     unitOption(&Unit::percentUnit), 1, convertedError()},
};

constexpr health::QuantitySaveRow kRecordSaves[] = {
    {"labTests_saveBloodAlcoholContent", "HKQuantityTypeIdentifierBloodAlcoholContent", unitOption(&Unit::percentUnit),
     "startDate", 1, 0, {}, health::QuantitySaveRow::Result::savedNumber, convertedError()},
};

// The position in the array is the raw enum value, so the order must not change: raw value 2 reads
// as "male".
constexpr std::array<const char*, 4> kBiologicalSexNames{"unknown", "female", "male", "other"};
// Indexed by the raw enum value like the table above, with each positive type just before its
// negative: 1 is "A+", 7 is "O+" and 8 is "O-".
constexpr std::array<const char*, 9> kBloodTypeNames{"unknown", "A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};

// Used only to check the caller's type name. The refusal text in
// clinicalRecords_getClinicalRecords spells out the same eight names by hand, so a new name has to
// be added there as well.
constexpr std::array<std::string_view, 8> kClinicalTypeNames{"AllergyRecord",    "ConditionRecord", "CoverageRecord",
                                                             "ImmunizationRecord", "LabResultRecord", "MedicationRecord",
                                                             "ProcedureRecord",  "VitalSignRecord"};

// The text of a characteristic's raw value, or the read's error (absent when the value is simply
// outside the table).
template <std::size_t N>
void answerCharacteristic(const rn::RCTResponseSenderBlock& callback, const std::array<const char*, N>& names,
                          std::optional<int> raw, const std::optional<ns::Error>& error) {
  // The tests run left to right, so raw is dereferenced only once it is known to hold a value.
  // With four names, raw value 3 still answers "other", while 4 or -1 takes the error path with no
  // error to convert.
  if (error || !raw || *raw < 0 || static_cast<std::size_t>(*raw) >= N) {
    return callback(ns::Value::array({rn::RCTJSErrorFromNSError(error)}));
  }
  health::answer(callback, ns::Value{{"value", names[static_cast<std::size_t>(*raw)]}});
}

// A list fetcher's answer: the list, or the fetcher's error as it is.
health::RecordsCompletion recordsListAnswer(const rn::RCTResponseSenderBlock& callback) {
  // The callback is captured by copy because the fetcher may call back after the method that
  // received the reference has returned. A missing list, not a present error, decides that the
  // read failed, so an empty list is still a normal answer.
  return [callback](std::optional<ns::Value> records, hk::OptionalError error) {
    if (!records) return callback(ns::Value::array({rn::RCTJSErrorFromNSError(error)}));
    health::answer(callback, std::move(*records));
  };
}

}  // namespace

// ---- Characteristics: answered at once on the module queue

void RCTVitalhold::characteristic_getBiologicalSex(const ns::Value& /*input*/, const rn::RCTResponseSenderBlock& callback) {
  ns::Result<hk::BiologicalSex> sex = _initializeHealthStore()->biologicalSex();
  // A failed read passes no raw value, so the helper takes its error branch; a successful one
  // passes no error and lets the table bounds decide.
  if (!sex) return answerCharacteristic(callback, kBiologicalSexNames, std::nullopt, sex.error());
  answerCharacteristic(callback, kBiologicalSexNames, static_cast<int>(*sex), std::nullopt);
}

void RCTVitalhold::characteristic_getBloodType(const ns::Value& /*input*/, const rn::RCTResponseSenderBlock& callback) {
  ns::Result<hk::BloodType> type = _initializeHealthStore()->bloodType();
  if (!type) return answerCharacteristic(callback, kBloodTypeNames, std::nullopt, type.error());
  answerCharacteristic(callback, kBloodTypeNames, static_cast<int>(*type), std::nullopt);
}

void RCTVitalhold::characteristic_getDateOfBirth(const ns::Value& /*input*/, const rn::RCTResponseSenderBlock& callback) {
  ns::Result<std::optional<hk::DayComponents>> birth = _initializeHealthStore()->dateOfBirthComponents();
  // Three outcomes are kept apart: a failed read answers the error, a read without a date answers
  // null for both value and age, and a real date goes on to the age calculation.
  if (!birth) return callback(ns::Value::array({rn::RCTJSErrorFromNSError(birth.error())}));
  if (!*birth) return health::answer(callback, ns::Value{{"value", nullptr}, {"age", nullptr}});
  const ns::Calendar calendar = ns::Calendar::current();
  // Only year, month and day are carried over, so the date is built in the current calendar
  // without any time of day from the store.
  ns::DateComponents day;
  day.year = (*birth)->year;
  day.month = (*birth)->month;
  day.day = (*birth)->day;
  std::optional<ns::Date> date = calendar.dateFromComponents(day);
  // The age is the year component of the span from the birth date to now. The conditional keeps an
  // impossible date from being dereferenced, and the check below then turns it into a refusal.
  std::optional<ns::DateComponents> since =
      date ? calendar.components(ns::CalendarUnits(ns::CalendarUnit::year), *date, ns::Clock::now()) : std::nullopt;
  if (!date || !since || !since->year) {
    return health::refuse(callback, "could not compute the age from the date of birth");
  }
  // A date of birth still to come is age 0, never a negative (or, unsigned, a huge) age.
  const std::int64_t age = std::max<std::int64_t>(*since->year, 0);
  health::answer(callback, ns::Value{{"value", health::dateValue(*date)}, {"age", age}});
}

// ---- Quantity rows

void RCTVitalhold::hearing_getEnvironmentalAudioExposure(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kRecordSamples, "hearing_getEnvironmentalAudioExposure"), input, callback);
}

void RCTVitalhold::hearing_getHeadphoneAudioExposure(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kRecordSamples, "hearing_getHeadphoneAudioExposure"), input, callback);
}

void RCTVitalhold::labTests_getBloodAlcoholContentSamples(const ns::Value& input,
                                                          const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kRecordSamples, "labTests_getBloodAlcoholContentSamples"), input, callback);
}

void RCTVitalhold::labTests_getLatestBloodAlcoholContent(const ns::Value& input,
                                                         const rn::RCTResponseSenderBlock& callback) {
  readLatestQuantity(health::rowFor(kRecordLatest, "labTests_getLatestBloodAlcoholContent"), input, callback);
}

void RCTVitalhold::labTests_saveBloodAlcoholContent(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kRecordSaves, "labTests_saveBloodAlcoholContent"), input, callback);
}

// ---- Sleep, clinical records, summaries

void RCTVitalhold::sleep_getSleepSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  // A start date is mandatory here because the default passed for it is no value, whereas a
  // missing end date defaults to the present moment.
  if (!start) return health::refuse(callback, health::kStartDateRequired);
  // A missing limit becomes 0, and a missing "ascending" becomes false.
  const std::uint64_t limit = health::uintFromOptions(input, "limit", 0);
  const bool ascending = health::boolFromOptions(input, "ascending", false);
  fetchSleepCategorySamplesForPredicate(health::predicateForSamplesBetweenDates(start, end), limit, ascending,
                                        recordsListAnswer(callback));
}

void RCTVitalhold::clinicalRecords_getClinicalRecords(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::optional<std::string> name = health::stringFromOptions(input, "type", std::nullopt);
  if (!name) return health::refuse(callback, "type is required in options");
  // The name is checked against the fixed list before the lookup, so a misspelled type gets a
  // message listing the valid ones. A valid name that has no type object is refused separately
  // below, as a matter of the iOS version.
  if (std::find(kClinicalTypeNames.begin(), kClinicalTypeNames.end(), *name) == kClinicalTypeNames.end()) {
    return health::refuse(callback,
                         "invalid type, type must be one of 'AllergyRecord'|'ConditionRecord'|'CoverageRecord'|"
                         "'ImmunizationRecord'|'LabResultRecord'|'MedicationRecord'|'ProcedureRecord'|'VitalSignRecord'");
  }
  const hk::ObjectType* type = health::clinicalTypeFromName(*name);
  if (type == nullptr) return health::refuse(callback, "the requested clinical record type is not available for this iOS version");
  const std::uint64_t limit = health::uintFromOptions(input, "limit", 0);
  const bool ascending = health::boolFromOptions(input, "ascending", false);
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  // The type checks come before this one, so a request with both a bad type and no start date is
  // told about the type.
  if (!start) return health::refuse(callback, health::kStartDateRequired);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  fetchClinicalRecordsOfType(type, health::predicateForSamplesBetweenDates(start, end), ascending, limit,
                             recordsListAnswer(callback));
}

void RCTVitalhold::summary_getActivitySummary(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  if (!start) return health::refuse(callback, health::kStartDateRequired);
  // A missing end date falls back to now, so this refusal is for an end date that was given but
  // could not be read. It must precede the call below, which dereferences the end.
  if (!end) return health::refuse(callback, "could not parse date from options.endDate");
  fetchActivitySummary(start, *end, [callback](std::optional<ns::Value> records, hk::OptionalError error) {
    // Success is decided by the presence of records; without them the error is logged and answered
    // under the fixed summary text.
    if (records) return health::answer(callback, std::move(*records));
    health::answerWithError(callback, health::loggedError("error getting summary: %@", "error getting summary"), error);
  });
}

// ---- Mindfulness

void RCTVitalhold::mindfulness_getMindfulSession(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  const double limitNumber = health::doubleFromOptions(input, "limit", 0);
  // Dropping the fraction; negative (or not a number) is no limit, and huge is all there is.
  const std::size_t limit = !(limitNumber >= 1) ? 0
                            : limitNumber >= 1e15 ? std::size_t{0}
                                                  : static_cast<std::size_t>(std::trunc(limitNumber));
  auto query = std::make_shared<hk::SampleQuery>(
      hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierMindfulSession"),
      health::predicateForSamplesBetweenDates(start, end), limit,
      std::vector<hk::SortDescriptor>{hk::SortDescriptor{hk::SortKey::endDate, false}},
      [callback](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (error || !results) {
          return health::answerWithError(callback,
                                         health::loggedError("error with fetchCumulativeSumStatisticsCollection: %@",
                                                             "error with fetchCumulativeSumStatisticsCollection"),
                                         error);
        }
        // One set of date texts serves the whole loop, rather than one per sample.
        const health::HealthDateTexts dates;
        // Starts as an empty array, so a query that succeeds without matches answers an empty list
        // rather than null.
        ns::Value sessions = ns::Value::array();
        for (const hk::SamplePtr& sample : *results) {
          ns::logf("sample for mindfulsession %@", {sample->uuid()});
          sessions.push_back(ns::Value{{"startDate", health::dateValue(dates, sample->startDate())},
                                       {"endDate", health::dateValue(dates, sample->endDate())}});
        }
        health::answer(callback, std::move(sessions));
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::mindfulness_saveMindfulSession(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const double value = health::doubleFromOptions(input, "value", 0);
  ns::Result<health::SaveDates> dates = health::requiredSaveDates(input);
  if (!dates) return health::refuse(callback, dates.error().localizedDescription());
  // The category value is the whole part; one beyond any category value cannot be converted.
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e15) {
    return health::refuse(callback, "value must be a number within the range of a category value");
  }
  auto sample = hk::CategorySample::categorySampleWithType(
      hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierMindfulSession"),
      static_cast<long long>(std::trunc(value)), dates->start, dates->end);
  _initializeHealthStore()->saveObject(sample, [callback, value](bool success, hk::OptionalError error) {
    if (!success) return callback(ns::Value::array({rn::RCTJSErrorFromNSError(error)}));
    // The answer is the number as it was read from the options, before truncation: a request with
    // 1.5 stores 1 and answers 1.5.
    health::answer(callback, value);
  });
}
