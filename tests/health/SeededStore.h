/*
 * Builds samples and writes them to a health store, turning the store's asynchronous calls into
 * blocking ones. Static helpers parse dates and make typed samples, and save() asks for
 * authorization before it stores them. The store exists from SetUp to TearDown, so a derived
 * fixture that overrides either has to call this one.
 */
#pragma once

#include "TempDevice.h"
#include "tests/support/Patience.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/TestHooks.h"

#include <chrono>
#include <future>
#include <memory>

// A device whose health store is filled by the test before the module reads it. Completions own
// the promises they settle, so a late one after a timed-out wait lands in live memory.
class SeededStore : public TempDevice {
 protected:
  void SetUp() override {
    TempDevice::SetUp();
    store_ = std::make_unique<hk::HealthStore>();
  }
  void TearDown() override {
    // The order matters: the store goes first, then the test hooks are cleared and the queues
    // drained, so that work still pending can finish before the device is taken down.
    store_.reset();
    hk::testing::reset();
    dispatch::waitUntilIdle(patience::kSeconds);
    TempDevice::TearDown();
  }

  // The text must be a date the parser accepts, since the result is dereferenced unchecked.
  static ns::Date at(const char* text) { return *ns::ISO8601DateFormatter::parseAny(text); }
  static const hk::ObjectType* quantity(const std::string& name) {
    return hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifier" + name);
  }
  static const hk::ObjectType* sleepType() {
    return hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  }

  // Saves with sharing granted; the saved objects keep a source they already carry.
  void save(const std::vector<hk::ObjectPtr>& objects) {
    // A set, so several samples of one type ask for that type once.
    std::set<const hk::ObjectType*> types;
    for (const auto& o : objects) types.insert(o->objectType());
    auto asked = std::make_shared<std::promise<bool>>();
    store_->requestAuthorizationToShareTypes(types, types, [asked](bool ok, hk::OptionalError) { asked->set_value(ok); });
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(wait(*asked));
    auto saved = std::make_shared<std::promise<bool>>();
    store_->saveObjects(objects, [saved](bool ok, hk::OptionalError) { saved->set_value(ok); });
    ASSERT_TRUE(wait(*saved));
  }

  static hk::ObjectPtr quantitySample(const std::string& type, double value, const char* unit, ns::Date start,
                                      ns::Date end) {
    return hk::QuantitySample::quantitySampleWithType(
        quantity(type), hk::Quantity::quantityWithUnit(*hk::Unit::unitFromString(unit), value), start, end);
  }

  static hk::ObjectPtr sleepSample(long long value, ns::Date start, ns::Date end, const std::string& bundle) {
    auto sample = hk::CategorySample::categorySampleWithType(sleepType(), value, start, end);
    // The bundle serves as both fields of the source, so samples given different bundles count as
    // coming from different sources.
    sample->setSourceRevision(hk::SourceRevision{hk::Source{bundle, bundle}, "1", std::nullopt});
    return sample;
  }

 private:
  static bool wait(std::promise<bool>& p) {
    // A promise hands out its future only once, so each promise can be waited on a single time. A
    // timeout and a refusal both come back as false.
    auto f = p.get_future();
    if (f.wait_for(patience::kDuration) != std::future_status::ready) return false;
    return f.get();
  }

  std::unique_ptr<hk::HealthStore> store_;
};
