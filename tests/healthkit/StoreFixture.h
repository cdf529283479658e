/*
 * Gives tests blocking calls over a store that answers through callbacks. Each helper makes a
 * promise, takes its future, hands the promise to a completion and waits in await, which turns
 * silence into a test failure. Derived fixtures call SetUp first and then ask for authorization,
 * which the saves and queries rely on.
 */
#pragma once

#include "platform/healthkit/HealthStore.h"
#include "tests/support/Patience.h"
#include "platform/healthkit/Query.h"

#include "TempDevice.h"

#include <chrono>
#include <future>
#include <memory>
#include <type_traits>

// A store in a fresh device directory, with helpers that wait for the store's answers. Every
// completion owns the promise it settles, so one that comes after a timed-out wait lands in live memory.
class StoreTest : public TempDeviceTest {
 protected:
  using Q = hk::ObjectType;

  void SetUp() override {
    TempDeviceTest::SetUp();
    store_ = std::make_unique<hk::HealthStore>();
  }
  // The order matters: the store goes first, then work already queued gets time to finish, and the
  // device is taken down last so that late work still finds its directory.
  void TearDown() override {
    store_.reset();
    dispatch::waitUntilIdle(patience::kSeconds);
    TempDeviceTest::TearDown();
  }

  // A promise cannot be copied, so sharing it lets the lambda that holds it be copied.
  template <class T>
  using Done = std::shared_ptr<std::promise<T>>;
  template <class T>
  static Done<T> promised() {
    return std::make_shared<std::promise<T>>();
  }

  // The answer, or a failure and an empty value when the store never answers.
  template <class T>
  static T await(std::future<T>& f) {
    // The failure recorded here does not end the test, so the caller carries on with the empty
    // value. For save that value looks like success, although the test has already failed. The
    // future is spent by get and can be awaited once.
    if (f.wait_for(patience::kDuration) != std::future_status::ready) {
      ADD_FAILURE() << "the store never answered";
      // A void result has no value to build, so that branch must not be compiled for it.
      if constexpr (std::is_void_v<T>)
        return;
      else
        return T{};
    }
    return f.get();
  }

  // Takes the short name: "StepCount" becomes "HKQuantityTypeIdentifierStepCount".
  static const hk::ObjectType* quantity(const char* name) {
    return Q::quantityTypeForIdentifier(std::string("HKQuantityTypeIdentifier") + name);
  }
  static hk::Unit unit(const char* text) { return *hk::Unit::unitFromString(text); }

  // The assertion returns from this function alone, so a refusal marks the test as failed but does
  // not stop the caller.
  void authorize(std::set<const hk::ObjectType*> share, std::set<const hk::ObjectType*> read = {}) {
    auto done = promised<bool>();
    auto f = done->get_future();
    store_->requestAuthorizationToShareTypes(share, read, [done](bool ok, hk::OptionalError) { done->set_value(ok); });
    ASSERT_TRUE(await(f));
  }

  void authorizeAll() {
    std::set<const hk::ObjectType*> share, read;
    for (const auto* t : Q::allTypes()) {
      read.insert(t);
      // These kinds are requested for reading but not for sharing.
      if (t->kind() != hk::ObjectKind::characteristic && t->kind() != hk::ObjectKind::activitySummary &&
          t->kind() != hk::ObjectKind::clinicalRecord && t->kind() != hk::ObjectKind::electrocardiogram &&
          t->kind() != hk::ObjectKind::correlation)
        share.insert(t);
    }
    authorize(share, read);
  }

  // Returns the error, so an empty result means the save went through and tests write ASSERT_FALSE
  // around it. The completion also checks that the flag and the error agree.
  hk::OptionalError save(std::vector<hk::ObjectPtr> objects) {
    auto done = promised<hk::OptionalError>();
    auto f = done->get_future();
    store_->saveObjects(objects, [done](bool ok, hk::OptionalError e) {
      EXPECT_EQ(ok, !e.has_value());
      done->set_value(e);
    });
    return await(f);
  }
  hk::OptionalError save(hk::ObjectPtr object) { return save(std::vector<hk::ObjectPtr>{std::move(object)}); }

  // Start and end are seconds since 1970; equal values make an instant.
  std::shared_ptr<hk::QuantitySample> sample(const char* type, double value, const char* unitText, double start,
                                             double end, std::optional<hk::Metadata> metadata = std::nullopt) {
    return hk::QuantitySample::quantitySampleWithType(quantity(type), hk::Quantity::quantityWithUnit(unit(unitText), value),
                                                      ns::Date{start}, ns::Date{end}, std::move(metadata));
  }

  struct SampleAnswer {
    std::optional<std::vector<hk::SamplePtr>> results;
    hk::OptionalError error;
  };
  // A limit of 0 is HealthKit's value for no limit.
  SampleAnswer query(const hk::ObjectType* type, std::optional<hk::Predicate> predicate = std::nullopt,
                     std::size_t limit = 0, std::vector<hk::SortDescriptor> sort = {}) {
    auto done = promised<SampleAnswer>();
    auto f = done->get_future();
    store_->executeQuery(std::make_shared<hk::SampleQuery>(
        type, std::move(predicate), limit, std::move(sort),
        [done](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError e) { done->set_value({std::move(r), e}); }));
    return await(f);
  }

  struct CollectionAnswer {
    std::optional<hk::StatisticsCollection> collection;
    hk::OptionalError error;
  };
  CollectionAnswer collect(const hk::ObjectType* type, unsigned options, double anchor, hk::IntervalComponents interval,
                           std::optional<hk::Predicate> predicate = std::nullopt) {
    auto done = promised<CollectionAnswer>();
    auto f = done->get_future();
    auto q = std::make_shared<hk::StatisticsCollectionQuery>(type, std::move(predicate), options, ns::Date{anchor}, interval);
    // The handler is set before the query runs, so the first answer cannot come before there is
    // someone to take it.
    q->setInitialResultsHandler(
        [done](std::optional<hk::StatisticsCollection> c, hk::OptionalError e) { done->set_value({std::move(c), e}); });
    store_->executeQuery(q);
    return await(f);
  }

  std::unique_ptr<hk::HealthStore> store_;
};
