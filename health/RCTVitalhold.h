#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/react/Blocks.h"
#include "platform/react/RCTEventEmitter.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The health data bridge, known to JavaScript as the module "Vitalhold". One instance per
// process; its exported methods run on the module's own serial queue.
class RCTVitalhold : public rn::RCTEventEmitter {
 public:
  // The single instance: every allocation gives this same object, which lives until the process
  // ends.
  static std::shared_ptr<RCTVitalhold> allocWithZone();
  // Tests only: forgets the single instance, with the store it bound to the device directory it
  // first saw, and puts the author back; the next allocation starts as in a fresh process.
  static void resetForTesting();
  // Runs again on every allocation; it resets nothing.
  RCTVitalhold& init() { return *this; }

  std::string className() const override { return "RCTVitalhold"; }
  std::string moduleName() const override { return {}; }
  bool requiresMainQueueSetup() const override { return false; }
  // The rows of the method table whose implementation is built, in export order.
  std::vector<rn::ExportRecord> exportedMethods() override;

  // The store, made on first use and kept (made again for another device directory).
  std::shared_ptr<hk::HealthStore> _initializeHealthStore();
  std::shared_ptr<hk::HealthStore> healthStore() const;

  // Events.
  std::vector<std::string> supportedEvents() override;
  void startObserving() override;
  void stopObserving() override;
  void emitEventInternal(const ns::Notification& notification);
  bool hasListeners() const { return hasListeners_.load(); }

  // Exported forwarders (JavaScript names).
  void isAvailable(rn::RCTResponseSenderBlock callback);
  void initHealthKit(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getInfo(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getAuthStatus(ns::Value input, rn::RCTResponseSenderBlock callback);

  // Per-day records (promise methods).
  void readBucketedQuantity(ns::Value recordType, ns::Value options, rn::RCTPromiseResolveBlock resolve,
                            rn::RCTPromiseRejectBlock reject);
  void readBucketedSleep(ns::Value options, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);

  // Implementations.
  void isHealthKitAvailable(const rn::RCTResponseSenderBlock& callback);
  void getModuleInfo(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void initializeHealthKit(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void getAuthorizationStatus(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);

  // The module info's "author": a setting of the app (a person's name).
  static void setAuthor(std::string author);
  static std::string author();

  // Only allocWithZone() can make the one instance.
  class Token {
    friend class RCTVitalhold;
    Token() = default;
  };
  explicit RCTVitalhold(Token) {}

 private:
  mutable std::mutex storeMutex_;
  std::shared_ptr<hk::HealthStore> healthStore_;
  std::filesystem::path storeDevice_;
  std::atomic<bool> hasListeners_{false};
  std::mutex observersMutex_;
  std::vector<ns::ObserverToken> observers_;
};

namespace health {
// Registers the health modules with React Native; the app calls it before React Native starts.
void registerModules();
}  // namespace health
