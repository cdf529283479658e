/*
 * These tests run different kinds of health queries, the authorization rules and injected faults
 * against a store provided by StoreTest. A query answers through a handler, so a test sets a
 * promise from the handler and blocks on its future before it compares anything. Handlers that may
 * be called several times first collect what they get, and some tests then wait for the dispatcher
 * to go idle, so that a surplus call would be seen. The three fixtures differ in their start:
 * QueryKindsTest has everything authorized, while AuthorizationTest and FaultTest add no grant of
 * their own.
 */
#include "StoreFixture.h"

#include "platform/healthkit/HealthError.h"

#include <fstream>
#include <mutex>

namespace {

using hk::Predicate;

// Everything is authorized before a test begins, so an empty or failed answer here comes from the
// query itself and not from a missing grant.
class QueryKindsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }

  // The answer to one anchored query, reduced to uuids so that pages can be compared with plain
  // lists. A missing list and an empty one look the same here; the anchor stays optional, because
  // its presence is itself checked.
  struct Page {
    std::vector<std::string> samples;
    std::vector<std::string> deleted;
    std::optional<hk::QueryAnchor> anchor;
  };
  // Runs one anchored query and returns its answer. The handler captures the local promise by
  // reference, so this relies on await to hold the frame until the handler has run. The promise
  // takes one value: a second call of the handler would throw. Passing the anchor of the last page
  // continues from there, and a limit of 0 means no limit.
  Page anchored(std::optional<hk::QueryAnchor> anchor, std::size_t limit) {
    std::promise<Page> done;
    auto f = done.get_future();
    store_->executeQuery(std::make_shared<hk::AnchoredObjectQuery>(
        quantity("StepCount"), std::nullopt, anchor, limit,
        [&](std::optional<std::vector<hk::SamplePtr>> s, std::optional<std::vector<hk::DeletedObject>> d,
            std::optional<hk::QueryAnchor> a, hk::OptionalError) {
          Page p;
          if (s)
            for (const auto& x : *s) p.samples.push_back(x->uuid());
          if (d)
            for (const auto& x : *d) p.deleted.push_back(x.uuid);
          p.anchor = a;
          done.set_value(p);
        }));
    return await(f);
  }
};

TEST_F(QueryKindsTest, AnchoredPagesSeeInsertsAndDeletesInBetween) {
  std::vector<std::shared_ptr<hk::QuantitySample>> saved;
  // Sample i starts at 100 * i seconds and lasts ten. They are saved by separate calls, so their
  // order in the change log is known.
  for (int i = 0; i < 5; ++i) saved.push_back(sample("StepCount", i, "count", 100.0 * i, 100.0 * i + 10));
  for (const auto& s : saved) ASSERT_FALSE(save(s));
  auto p1 = anchored(std::nullopt, 2);
  EXPECT_EQ(p1.samples, (std::vector<std::string>{saved[0]->uuid(), saved[1]->uuid()}));
  ASSERT_TRUE(p1.anchor);
  // A new sample and a deletion arrive between pages; they come after the older changes.
  auto late = sample("StepCount", 9, "count", 0, 1);
  // Its date, 0 to 1, is older than nearly all the others, yet page three returns it last: pages
  // follow the order of saving, not the dates.
  ASSERT_FALSE(save(late));
  std::promise<bool> deleted;
  auto df = deleted.get_future();
  // Page one has already returned this sample, so a reader who follows the anchors can learn of
  // its removal just from a later page.
  store_->deleteObject(saved[0], [&](bool ok, hk::OptionalError) { deleted.set_value(ok); });
  ASSERT_TRUE(await(df));
  // With a limit of 2 the changes fall into pages like this: samples 0 and 1, samples 2 and 3,
  // sample 4 and the late one, then the deletion of sample 0 alone.
  auto p2 = anchored(p1.anchor, 2);
  EXPECT_EQ(p2.samples, (std::vector<std::string>{saved[2]->uuid(), saved[3]->uuid()}));
  auto p3 = anchored(p2.anchor, 2);
  EXPECT_EQ(p3.samples, (std::vector<std::string>{saved[4]->uuid(), late->uuid()}));
  auto p4 = anchored(p3.anchor, 2);
  EXPECT_TRUE(p4.samples.empty());
  EXPECT_EQ(p4.deleted, (std::vector<std::string>{saved[0]->uuid()}));
  // Reading at the end of the log gives nothing and leaves the anchor value as it was, so the same
  // anchor can be used again to ask for news.
  auto p5 = anchored(p4.anchor, 2);
  EXPECT_TRUE(p5.samples.empty());
  EXPECT_TRUE(p5.deleted.empty());
  EXPECT_EQ(p5.anchor->value, p4.anchor->value);
  // Without a limit, everything still there, and an anchor past all of it.
  auto all = anchored(std::nullopt, 0);
  // Five saved, one added late and one deleted leave 5. The deleted sample must not turn up for a
  // reader who starts from nothing.
  EXPECT_EQ(all.samples.size(), 5u);
  EXPECT_EQ(all.anchor->value, p4.anchor->value);
}

TEST_F(QueryKindsTest, RouteLocationsComeInBatchesEndingWithOneDone) {
  // The workout lasts 3000 seconds and the last route point lies at 2490, so the points stay
  // inside it. It is saved first because the route refers to it by uuid.
  auto workout = hk::Workout::workoutWithActivityType(37, ns::Date{0}, ns::Date{3000}, {}, std::nullopt, std::nullopt);
  ASSERT_FALSE(save(workout));
  std::vector<hk::Location> points;
  // Each point is 0.0001 degrees north of the one before and ten seconds later, so a latitude
  // tells the index of its point.
  for (int i = 0; i < 250; ++i) points.push_back(hk::Location{50 + i * 1e-4, 8, 100, 5, 5, -1, 3, 0.5, ns::Date{10.0 * i}});
  auto orphan = hk::WorkoutRoute::routeWithLocations("00000000-0000-0000-0000-000000000000", points);
  // The fixture's save returns an optional error, so a true value means that the store refused the
  // object.
  ASSERT_TRUE(save(orphan)) << "a route needs its workout";
  auto route = hk::WorkoutRoute::routeWithLocations(workout->uuid(), points);
  ASSERT_FALSE(save(route));

  std::promise<hk::SamplePtr> found;
  auto ff = found.get_future();
  // The route is looked up through its workout, which also checks that the link was stored. The
  // handler hands on a null pointer unless exactly one sample matches, and the cast below then
  // fails the test.
  store_->executeQuery(std::make_shared<hk::SampleQuery>(
      Q::workoutRouteType(), Predicate::predicateForObjectsFromWorkout(workout->uuid()), 0, std::vector<hk::SortDescriptor>{},
      [&](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError) { found.set_value(r && r->size() == 1 ? r->front() : nullptr); }));
  auto stored = std::dynamic_pointer_cast<const hk::WorkoutRoute>(await(ff));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->count(), 250u);

  // The handler adds to these lists over several calls. The lock keeps them consistent should the
  // calls come from different threads.
  std::mutex m;
  std::vector<std::size_t> sizes;
  std::vector<bool> dones;
  std::vector<double> latitudes;
  std::promise<void> finished;
  store_->executeQuery(std::make_shared<hk::WorkoutRouteQuery>(
      stored, [&](std::optional<std::vector<hk::Location>> batch, bool done, hk::OptionalError) {
        std::lock_guard lock(m);
        sizes.push_back(batch ? batch->size() : 0);
        dones.push_back(done);
        if (batch)
          for (const auto& l : *batch) latitudes.push_back(l.latitude);
        // The promise is set on the done flag alone. A second done would throw here, as a promise
        // can be fulfilled once.
        if (done) finished.set_value();
      }));
  // Taking the future after the query has started loses nothing: the promise keeps its result even
  // if the last batch has already arrived.
  auto f = finished.get_future();
  f.wait();
  // The handler could still be called after done. Waiting for idle lets such a call reach the
  // lists before they are compared.
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  // 250 points come as 100, 100 and 50. The done flag travels with the last batch that holds
  // points, not in an extra empty call.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_EQ(dones, (std::vector<bool>{false, false, true}));
  ASSERT_EQ(latitudes.size(), 250u);
  // Point 249 has latitude 50.0249, so the final batch ends with the last point of the route.
  EXPECT_DOUBLE_EQ(latitudes[249], 50 + 249 * 1e-4);
}

TEST_F(QueryKindsTest, HeartbeatsAndVoltagesArriveInOrderThenDone) {
  auto series = hk::HeartbeatSeriesSample::seriesWithBeats(ns::Date{100}, {{0, false}, {0.8, false}, {2.5, true}});
  // Two voltages, spaced by one period of the 512 Hz sampling frequency; the sign differs so that
  // a lost minus would show.
  auto ecg = hk::Electrocardiogram::electrocardiogramWithVoltages(
      ns::Date{200}, 1, hk::Quantity::quantityWithUnit(unit("count/min"), 64), 512, {{0, 100}, {1.0 / 512, -250}});
  ASSERT_FALSE(save(series));
  std::vector<std::tuple<double, bool, bool>> beats;
  std::promise<void> beatsDone;
  // Time, gap flag and done flag are recorded together, so one comparison covers the values, their
  // order and the moment at which done is raised.
  store_->executeQuery(std::make_shared<hk::HeartbeatSeriesQuery>(series, [&](double t, bool gap, bool done, hk::OptionalError) {
    beats.emplace_back(t, gap, done);
    if (done) beatsDone.set_value();
  }));
  beatsDone.get_future().wait();
  EXPECT_EQ(beats, (std::vector<std::tuple<double, bool, bool>>{{0, false, false}, {0.8, false, false}, {2.5, true, true}}));

  // Electrocardiograms come from the device, not from apps: the app may not share them.
  EXPECT_TRUE(save(ecg));
  // Importing takes the electrocardiogram that save has just refused, so the query below has
  // something stored to read.
  ASSERT_TRUE(store_->importObjects({ecg}, std::nullopt, {}).ok());
  std::vector<double> volts;
  int doneCalls = 0;
  std::promise<void> ecgDone;
  store_->executeQuery(std::make_shared<hk::ElectrocardiogramQuery>(
      ecg, [&](std::optional<hk::VoltageMeasurement> v, bool done, hk::OptionalError) {
        // A call may come without a measurement, for instance one that just reports the end, so a
        // voltage is recorded when there is one.
        if (v) volts.push_back(*v->quantityForLead(1)->doubleValueForUnit(unit("mcV")));
        // Every done is counted but the first alone sets the promise. A repeated done then fails
        // the count below instead of throwing inside the handler.
        if (done && ++doneCalls == 1) ecgDone.set_value();
      }));
  ecgDone.get_future().wait();
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  EXPECT_EQ(doneCalls, 1);
  ASSERT_EQ(volts.size(), 2u);
  // The reading passes through a unit conversion to microvolts, hence the tolerance.
  EXPECT_NEAR(volts[1], -250, 1e-9);
}

TEST_F(QueryKindsTest, ActivitySummariesByDay) {
  for (int day : {4, 5, 6}) {
    hk::ActivitySummary a;
    a.day = hk::DayComponents{1, 2024, 3, day};
    a.activeEnergyBurned = hk::Quantity::quantityWithUnit(unit("kcal"), 500 + day);
    ASSERT_TRUE(store_->saveActivitySummary(a).ok());
  }
  std::promise<std::vector<int>> done;
  auto f = done.get_future();
  // The same day stands at both ends of the range. Day 5 is returned and its neighbours 4 and 6
  // are not, so the range includes both of its ends.
  store_->executeQuery(std::make_shared<hk::ActivitySummaryQuery>(
      Predicate::predicateForActivitySummariesBetweenStartDateComponents({1, 2024, 3, 5}, {1, 2024, 3, 5}),
      [&](std::optional<std::vector<hk::ActivitySummary>> list, hk::OptionalError) {
        std::vector<int> days;
        // A missing list counts as no days, so a failed query ends in a failed comparison and the
        // promise is still set.
        for (const auto& a : list.value_or(std::vector<hk::ActivitySummary>{})) days.push_back(a.day.day);
        done.set_value(days);
      }));
  EXPECT_EQ(await(f), std::vector<int>{5});
}

TEST_F(QueryKindsTest, CharacteristicsReadBackAsSet) {
  EXPECT_EQ(*store_->bloodType(), hk::BloodType::notSet);
  // There are two layers here: the outer result tells whether the read worked, the inner optional
  // whether a date was ever set. An unset blood type has a value of its own instead, notSet.
  EXPECT_FALSE(*store_->dateOfBirthComponents());
  ASSERT_TRUE(store_->setCharacteristics({hk::BiologicalSex::female, hk::BloodType::abNegative, hk::DayComponents{1, 1990, 6, 15}}).ok());
  EXPECT_EQ(*store_->biologicalSex(), hk::BiologicalSex::female);
  EXPECT_EQ(*store_->bloodType(), hk::BloodType::abNegative);
  EXPECT_EQ(store_->dateOfBirthComponents()->value(), (hk::DayComponents{1, 1990, 6, 15}));
}

// Nothing is granted in advance, so types start as notDetermined and each test puts its own answer
// of the user into the device settings.
class AuthorizationTest : public StoreTest {};

TEST_F(AuthorizationTest, StatusFollowsWhatTheUserGrants) {
  const auto* steps = quantity("StepCount");
  const auto* weight = quantity("BodyMass");
  const auto* heart = quantity("HeartRate");
  EXPECT_EQ(store_->authorizationStatusForType(steps), hk::AuthorizationStatus::notDetermined);
  // Before any request a save fails with code 5, not determined. Once the user has refused, the
  // code is 4, as the weight sample shows further down.
  auto e = save(sample("StepCount", 1, "count", 0, 1));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, 5);
  // The setting plays the part of the user: of the types requested for sharing, it grants step
  // count alone.
  ASSERT_TRUE(ns::DeviceSettings::set("healthAuthorization", ns::Value{{"share", {"HKQuantityTypeIdentifierStepCount"}}}).ok());
  authorize({steps, weight}, {heart});
  EXPECT_EQ(store_->authorizationStatusForType(steps), hk::AuthorizationStatus::sharingAuthorized);
  EXPECT_EQ(store_->authorizationStatusForType(weight), hk::AuthorizationStatus::sharingDenied);
  // The status speaks about sharing. Heart rate was requested for reading, so its status does not
  // tell the app whether it may read.
  EXPECT_EQ(store_->authorizationStatusForType(heart), hk::AuthorizationStatus::sharingDenied);
  EXPECT_FALSE(save(sample("StepCount", 1, "count", 0, 1)));
  auto denied = save(sample("BodyMass", 70, "kg", 0, 0));
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->code, 4);
  // The user is asked once: a later grant setting changes nothing already decided.
  ASSERT_TRUE(ns::DeviceSettings::set("healthAuthorization", "all").ok());
  // Weight was denied by the first request, so asking again under the wider setting must leave it
  // denied.
  authorize({weight});
  EXPECT_EQ(store_->authorizationStatusForType(weight), hk::AuthorizationStatus::sharingDenied);
}

TEST_F(AuthorizationTest, DeniedReadsLookEmpty) {
  // An empty read list refuses all reading. The save below still works, so a grant that does not
  // mention sharing does not deny it.
  ASSERT_TRUE(ns::DeviceSettings::set("healthAuthorization", ns::Value{{"read", ns::Value::array()}}).ok());
  authorize({quantity("StepCount")}, {quantity("StepCount")});
  ASSERT_FALSE(save(sample("StepCount", 1, "count", 0, 1)));
  auto answer = query(quantity("StepCount"));
  // The results must be present and empty, not missing: an app cannot tell a refused read from a
  // type without data.
  ASSERT_TRUE(answer.results);
  EXPECT_TRUE(answer.results->empty());
}

// Values written into settings.json by hand: a word other than "all" grants nothing, and the
// dictionary that older tools stored as its JSON text counts as the dictionary.
TEST_F(AuthorizationTest, HandWrittenGrantsGrantOnlyWhatTheySay) {
  const auto* steps = quantity("StepCount");
  const auto* weight = quantity("BodyMass");
  // Replaces the whole settings file without going through DeviceSettings, so the next request has
  // to pick up the change from disk. The temporary stream is destroyed at the end of the
  // statement, which flushes and closes the file before anyone reads it.
  auto writeByHand = [&](const ns::Value& grant) {
    std::ofstream(dir_ / "settings.json", std::ios::trunc) << ns::Value{{"healthAuthorization", grant}}.dump();
  };
  writeByHand("deny");
  authorize({steps});
  EXPECT_EQ(store_->authorizationStatusForType(steps), hk::AuthorizationStatus::sharingDenied);
  // The value written here is a JSON string whose text happens to be a dictionary, not a nested
  // dictionary.
  writeByHand(R"({"share": ["HKQuantityTypeIdentifierBodyMass"]})");
  // A different type is requested this time, because step count was decided by the first request
  // and would not be asked about again.
  authorize({weight});
  EXPECT_EQ(store_->authorizationStatusForType(weight), hk::AuthorizationStatus::sharingAuthorized);
}

TEST_F(AuthorizationTest, RequestsAreChecked) {
  std::promise<hk::OptionalError> done;
  auto f = done.get_future();
  // Blood type is a characteristic, which an app can read but not share. The request is refused
  // with code 3.
  store_->requestAuthorizationToShareTypes({Q::characteristicTypeForIdentifier("HKCharacteristicTypeIdentifierBloodType")}, {},
                                           [&](bool, hk::OptionalError e) { done.set_value(e); });
  auto error = await(f);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 3);
}

TEST_F(AuthorizationTest, UnavailableDeviceAnswersEverythingWithAnError) {
  // With health data switched off, a query and an authorization request both come back through
  // their handlers with code 1, so callers waiting for an answer are not left hanging.
  ASSERT_TRUE(ns::DeviceSettings::set("healthDataAvailable", false).ok());
  EXPECT_FALSE(hk::HealthStore::isHealthDataAvailable());
  auto answer = query(quantity("StepCount"));
  EXPECT_FALSE(answer.results);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, 1);
  std::promise<hk::OptionalError> done;
  auto f = done.get_future();
  store_->requestAuthorizationToShareTypes({quantity("StepCount")}, {}, [&](bool, hk::OptionalError e) { done.set_value(e); });
  EXPECT_EQ(await(f)->code, 1);
}

// These tests save no data and ask for no grant. They look at whether a handler is called, when,
// and with what.
class FaultTest : public StoreTest {};

TEST_F(FaultTest, AQueryKindFailsWithTheGivenError) {
  // The fault applies to one kind of query. The sample query gets exactly this error, while the
  // statistics collection below still answers.
  hk::testing::failQueries(hk::testing::QueryKind::sample, ns::Error::make("com.apple.healthkit", 6, "Protected health data is inaccessible"));
  auto answer = query(quantity("StepCount"));
  EXPECT_FALSE(answer.results);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, 6);
  // Other kinds are untouched.
  auto c = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, hk::IntervalComponents{.day = 1});
  EXPECT_TRUE(c.collection);
}

TEST_F(FaultTest, NilResultWithoutError) {
  // The handler receives neither a collection nor an error, a case that calling code must cope
  // with separately from a failure.
  hk::testing::answerNilWithoutError(hk::testing::QueryKind::statisticsCollection);
  auto c = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, hk::IntervalComponents{.day = 1});
  EXPECT_FALSE(c.collection);
  EXPECT_FALSE(c.error);
}

TEST_F(FaultTest, ShuffledCompletionsAnswerEachQueryOnce) {
  // 7 is the seed. With 4 as the second number the four queries below are answered without any
  // release, whereas the next test passes 10, starts one query and has to release it by hand.
  hk::testing::shuffleCompletions(7, 4);
  std::mutex m;
  std::vector<int> order;
  std::promise<void> all;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop variable has moved on by the time a handler
    // runs; the rest is shared by reference.
    store_->executeQuery(std::make_shared<hk::SampleQuery>(quantity("StepCount"), std::nullopt, 0, std::vector<hk::SortDescriptor>{},
                                                           [&, i](std::optional<std::vector<hk::SamplePtr>>, hk::OptionalError) {
                                                             std::lock_guard lock(m);
                                                             order.push_back(i);
                                                             // Testing for exactly 4 sets the promise once. A
                                                             // fifth answer would not throw here but would show
                                                             // in the sorted list below.
                                                             if (order.size() == 4) all.set_value();
                                                           }));
  }
  auto f = all.get_future();
  // A bounded wait makes a lost completion fail the test instead of blocking it for good.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  // A copy is sorted to check that each query was answered once; the original keeps the order of
  // arrival for the last comparison.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_NE(order, (std::vector<int>{0, 1, 2, 3})) << "seed 7 draws another order";
}

TEST_F(FaultTest, HeldCompletionsAreReleasedOnDemand) {
  hk::testing::shuffleCompletions(1, 10);
  std::promise<void> answered;
  auto f = answered.get_future();
  store_->executeQuery(std::make_shared<hk::SampleQuery>(quantity("StepCount"), std::nullopt, 0, std::vector<hk::SortDescriptor>{},
                                                         [&](std::optional<std::vector<hk::SamplePtr>>, hk::OptionalError) { answered.set_value(); }));
  // This wait is meant to run out: one completion is waiting, too few for delivery, so the handler
  // must not have been called yet.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hk::testing::releaseCompletions();
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
