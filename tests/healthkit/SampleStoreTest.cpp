/*
 * These tests save samples, read them back through queries and compare the result with what was
 * saved. They cover order and limits, date ranges, validation, correlations, deletion and reading
 * a store afresh from its files. Expected results are mostly written as lists of sample values, so
 * the numbers given to samples serve as their names. A save returns an optional error: false means
 * stored, true means refused.
 */
#include "StoreFixture.h"
#include "tests/support/Patience.h"

#include "platform/healthkit/HealthError.h"

#include <cmath>
#include <filesystem>

namespace {

using hk::Predicate;
using hk::SortDescriptor;
using hk::SortKey;

// All types are authorized first, so that a refused save is a matter of the data and not of
// permissions.
class SampleStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }
  // Turns samples into their numbers in the order given, so comparing the result also checks the
  // order. The samples must be quantity samples and the unit must fit them, since neither the cast
  // nor the conversion is checked.
  std::vector<double> values(const std::vector<hk::SamplePtr>& samples, const char* unitText = "count") {
    std::vector<double> out;
    for (const auto& s : samples)
      out.push_back(*std::dynamic_pointer_cast<const hk::QuantitySample>(s)->quantity().doubleValueForUnit(unit(unitText)));
    return out;
  }
};

TEST_F(SampleStoreTest, SortAndLimitKeepTiesInSavingOrder) {
  // value = order of saving; (start, end) chosen so that ties appear on both keys.
  ASSERT_FALSE(save({sample("StepCount", 1, "count", 100, 300), sample("StepCount", 2, "count", 200, 300),
                     sample("StepCount", 3, "count", 100, 200), sample("StepCount", 4, "count", 50, 400)}));
  struct Case {
    SortKey key;
    bool ascending;
    std::size_t limit;
    std::vector<double> expected;
  };
  // Ties keep the order of saving in both directions. By end date the samples have 300, 300, 200
  // and 400, so descending gives 4, 1, 2, 3, which is not the ascending list 3, 1, 2, 4 reversed.
  // The limit cuts after sorting: the first three ascending are 3, 1, 2. A limit of 0 means none,
  // and 10 is more than there are.
  const Case cases[] = {
      {SortKey::startDate, true, 0, {4, 1, 3, 2}},
      {SortKey::startDate, false, 0, {2, 1, 3, 4}},
      {SortKey::endDate, true, 0, {3, 1, 2, 4}},
      {SortKey::endDate, false, 0, {4, 1, 2, 3}},
      {SortKey::endDate, false, 1, {4}},
      {SortKey::endDate, true, 3, {3, 1, 2}},
      {SortKey::startDate, true, 10, {4, 1, 3, 2}},
  };
  for (const auto& c : cases) {
    auto answer = query(quantity("StepCount"), std::nullopt, c.limit, {SortDescriptor{c.key, c.ascending}});
    ASSERT_TRUE(answer.results);
    EXPECT_EQ(values(*answer.results), c.expected) << static_cast<int>(c.key) << " " << c.ascending << " " << c.limit;
  }
}

TEST_F(SampleStoreTest, DateRangePredicates) {
  ASSERT_FALSE(save({sample("StepCount", 1, "count", 0, 100), sample("StepCount", 2, "count", 90, 110),
                     sample("StepCount", 3, "count", 100, 100), sample("StepCount", 4, "count", 150, 250),
                     sample("StepCount", 5, "count", 200, 200)}));
  struct Case {
    // A bit set: the strict start and strict end options can be combined.
    unsigned options;
    std::optional<double> start, end;
    std::vector<double> expected;
  };
  // For 100 to 200 without options, sample 1 ends at 100 and is out, the instant at 100 is in, and
  // sample 5 starts at 200 and is out. Strict start asks for a start from 100 up to but not
  // including 200. Strict end takes ends after 100 up to and including 200, so sample 5 counts.
  // With both, a start at 200 is accepted too, provided the end is not later.
  const Case cases[] = {
      {hk::queryOptionNone, 100, 200, {2, 3, 4}},
      {hk::queryOptionStrictStartDate, 100, 200, {3, 4}},
      {hk::queryOptionStrictEndDate, 100, 200, {2, 5}},
      {hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate, 90, 200, {2, 3, 5}},
      {hk::queryOptionStrictStartDate, std::nullopt, 100, {1, 2}},
      {hk::queryOptionStrictStartDate, 150, std::nullopt, {4, 5}},
  };
  for (const auto& c : cases) {
    // An absent bound stays absent and leaves that side of the range open.
    std::optional<ns::Date> s, e;
    if (c.start) s = ns::Date{*c.start};
    if (c.end) e = ns::Date{*c.end};
    auto answer = query(quantity("StepCount"), Predicate::predicateForSamplesWithStartDate(s, e, c.options), 0,
                        {SortDescriptor{SortKey::startDate, true}});
    ASSERT_TRUE(answer.results);
    EXPECT_EQ(values(*answer.results), c.expected) << "options " << c.options;
  }
}

TEST_F(SampleStoreTest, UUIDAndUserEnteredPredicates) {
  auto manual = sample("StepCount", 1, "count", 0, 10, hk::Metadata{{hk::metadataKeyWasUserEntered, true}});
  auto tracked = sample("StepCount", 2, "count", 0, 10, hk::Metadata{{hk::metadataKeyWasUserEntered, false}});
  auto plain = sample("StepCount", 3, "count", 0, 10);
  ASSERT_FALSE(save({manual, tracked, plain}));
  // A sample without the metadata key counts as not user entered, just like one that says false.
  auto answer = query(quantity("StepCount"), Predicate::predicateForObjectsNotUserEntered());
  EXPECT_EQ(values(*answer.results), (std::vector<double>{2, 3}));
  answer = query(quantity("StepCount"), Predicate::predicateForObjectWithUUID(tracked->uuid()));
  ASSERT_EQ(answer.results->size(), 1u);
  EXPECT_EQ(answer.results->front()->uuid(), tracked->uuid());
  // Text that is no uuid at all is not an error; it simply matches nothing.
  EXPECT_TRUE(query(quantity("StepCount"), Predicate::predicateForObjectWithUUID("nope")).results->empty());
}

TEST_F(SampleStoreTest, SavedSampleComesBackWhole) {
  // One entry for each of five value kinds: text, number, boolean, date and quantity.
  hk::Metadata m{{"text", std::string("hello")}, {"number", 2.5}, {"flag", true}, {"when", ns::Date{1000}},
                 {"amount", hk::Quantity::quantityWithUnit(unit("kg"), 70)}};
  auto s = sample("BodyMass", 154, "lb", 1000, 1000, m);
  ASSERT_FALSE(save(s));
  auto answer = query(quantity("BodyMass"));
  ASSERT_EQ(answer.results->size(), 1u);
  auto back = std::dynamic_pointer_cast<const hk::QuantitySample>(answer.results->front());
  EXPECT_EQ(back->uuid(), s->uuid());
  // The weight may pass through another unit on its way to the store and back, so it is compared
  // with a tolerance.
  EXPECT_NEAR(*back->quantity().doubleValueForUnit(unit("lb")), 154, 1e-9);
  EXPECT_EQ(back->sourceRevision().source, hk::Source::defaultSource());
  ASSERT_TRUE(back->sourceRevision().productType);
  ASSERT_TRUE(back->metadata());
  // Both sides are converted to plain values, so one comparison covers the keys, the kinds and the
  // contents.
  EXPECT_EQ(hk::metadataToValue(*back->metadata()), hk::metadataToValue(m));
  EXPECT_FALSE(query(quantity("Height")).results->size());
}

TEST_F(SampleStoreTest, SavesAreValidated) {
  auto nan = std::nan("");
  struct Case {
    const char* what;
    hk::ObjectPtr object;
    std::int64_t code;
  };
  const auto* sleep = Q::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  // Each row breaks one rule. Building such an object succeeds; the check comes at save. In the
  // unit % the whole is 1, so 97 means 97 times the whole, while 97 per cent would be written
  // 0.97. The pointer type is the general one because a category sample sits among the quantities.
  const Case cases[] = {
      {"end before start", sample("StepCount", 1, "count", 100, 50), 3},
      {"NaN value", sample("StepCount", nan, "count", 0, 1), 3},
      {"infinite value", sample("HeartRate", INFINITY, "count/min", 0, 1), 3},
      {"NaN date", sample("StepCount", 1, "count", nan, 1), 3},
      {"incompatible unit", sample("StepCount", 1, "kg", 0, 1), 3},
      {"negative steps", sample("StepCount", -5, "count", 0, 1), 3},
      {"fraction above one", sample("OxygenSaturation", 97, "%", 0, 0), 3},
      {"category out of range", hk::CategorySample::categorySampleWithType(sleep, 9, ns::Date{0}, ns::Date{10}), 3},
      {"user entered not a boolean",
       sample("StepCount", 1, "count", 0, 1, hk::Metadata{{hk::metadataKeyWasUserEntered, std::string("yes")}}), 3},
      {"metadata NaN", sample("StepCount", 1, "count", 0, 1, hk::Metadata{{"x", nan}}), 3},
  };
  for (const auto& c : cases) {
    auto error = save(c.object);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->domain, "com.apple.healthkit") << c.what;
    EXPECT_EQ(error->code, c.code) << c.what;
  }
  // None of the refused step samples may have left a row behind.
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
  // A body temperature below zero is a real value.
  EXPECT_FALSE(save(sample("BodyTemperature", -1, "degC", 0, 0)));
}

TEST_F(SampleStoreTest, OneBadObjectSavesNothing) {
  // The first sample is valid and the second ends before it starts. The first must be missing too,
  // so a call saves all its objects or none.
  auto error = save({sample("StepCount", 1, "count", 0, 1), sample("StepCount", 2, "count", 5, 1)});
  ASSERT_TRUE(error);
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
}

TEST_F(SampleStoreTest, CorrelationIsSavedAndDeletedWithItsMembers) {
  const auto* bp = Q::correlationTypeForIdentifier("HKCorrelationTypeIdentifierBloodPressure");
  auto sys = sample("BloodPressureSystolic", 120, "mmHg", 10, 10);
  auto dia = sample("BloodPressureDiastolic", 80, "mmHg", 10, 10);
  auto reading = hk::Correlation::correlationWithType(bp, ns::Date{10}, ns::Date{10}, {sys, dia});
  // The correlation alone is passed to save, which stores the two members along with it.
  ASSERT_FALSE(save(reading));
  auto answer = query(bp);
  ASSERT_EQ(answer.results->size(), 1u);
  auto back = std::dynamic_pointer_cast<const hk::Correlation>(answer.results->front());
  ASSERT_TRUE(back);
  auto systolic = back->objectsForType(quantity("BloodPressureSystolic"));
  ASSERT_EQ(systolic.size(), 1u);
  EXPECT_NEAR(*std::dynamic_pointer_cast<const hk::QuantitySample>(systolic[0])->quantity().doubleValueForUnit(unit("mmHg")),
              120, 1e-9);
  // A member can also be found by its own type, without going through the correlation.
  EXPECT_EQ(query(quantity("BloodPressureDiastolic")).results->size(), 1u);

  // A member that does not belong refuses the whole correlation.
  auto wrong = hk::Correlation::correlationWithType(bp, ns::Date{20}, ns::Date{20},
                                                    {sample("BloodPressureSystolic", 110, "mmHg", 20, 20),
                                                     sample("HeartRate", 60, "count/min", 20, 20)});
  // The systolic member is valid by itself, so the count staying at 1 shows that it was not stored
  // when the heart rate had the correlation refused.
  ASSERT_TRUE(save(wrong));
  EXPECT_EQ(query(quantity("BloodPressureSystolic")).results->size(), 1u);

  // The handler holds its own copy of this shared promise, so the promise lives as long as either
  // side needs it.
  auto done = promised<std::size_t>();
  auto f = done->get_future();
  store_->deleteObjectsOfType(bp, Predicate::predicateForObjectWithUUID(reading->uuid()),
                              [done](bool ok, std::size_t n, hk::OptionalError) { done->set_value(ok ? n : 999); });
  // The count covers the matching correlation and not its two members, although the systolic one
  // is checked to be gone as well. A failed deletion would report 999, which no count here can
  // reach.
  EXPECT_EQ(await(f), 1u);
  EXPECT_TRUE(query(bp).results->empty());
  EXPECT_TRUE(query(quantity("BloodPressureSystolic")).results->empty());
}

TEST_F(SampleStoreTest, DeleteAnswersTheCountOfMatches) {
  ASSERT_FALSE(save({sample("StepCount", 1, "count", 0, 1), sample("StepCount", 2, "count", 5, 6),
                     sample("StepCount", 3, "count", 50, 60)}));
  auto done = promised<std::size_t>();
  auto f = done->get_future();
  store_->deleteObjectsOfType(quantity("StepCount"),
                              Predicate::predicateForSamplesWithStartDate(ns::Date{0}, ns::Date{10},
                                                                          hk::queryOptionStrictStartDate),
                              [done](bool ok, std::size_t n, hk::OptionalError) { done->set_value(ok ? n : 999); });
  // Starts at 0 and 5 fall within 0 to 10 and the one at 50 does not, so two samples go and value
  // 3 remains.
  EXPECT_EQ(await(f), 2u);
  EXPECT_EQ(values(*query(quantity("StepCount")).results), (std::vector<double>{3}));
}

TEST_F(SampleStoreTest, RecordsSurviveReopeningTheStore) {
  ASSERT_FALSE(save(sample("StepCount", 42, "count", 0, 60)));
  // The store is closed and its pending work finished before the files are copied, so that the
  // copy is complete.
  store_.reset();
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  // Another device directory holding a copy of the files: a store that starts from disk alone.
  auto copy = dir_.parent_path() / (dir_.filename().string() + "-copy");
  std::filesystem::copy(dir_, copy, std::filesystem::copy_options::recursive);
  // The directory is switched before the new store is made. A new path also means that nothing
  // still held in memory for the old one can supply the answer.
  ns::Device::setDirectory(copy);
  store_ = std::make_unique<hk::HealthStore>();
  auto answer = query(quantity("StepCount"));
  // The copy is removed ahead of the assertions, because a failed ASSERT leaves the test at once
  // and would leave the directory behind.
  std::filesystem::remove_all(copy);
  ASSERT_TRUE(answer.results);
  EXPECT_EQ(values(*answer.results), (std::vector<double>{42}));
}

}  // namespace
