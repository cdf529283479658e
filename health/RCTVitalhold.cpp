/*
 * Holds the one shared module that JavaScript calls: it makes the health store on first use,
 * requests and reports permissions, and passes notifications on as events. Permission names go
 * through the tables of PermissionTables to types and then to the store. Separate locks guard the
 * shared instance, the author, the store and the observer list, and the listener flag is atomic.
 * Events flow only between startObserving and stopObserving.
 */
#include "health/RCTVitalhold.h"

#include "platform/foundation/Device.h"

#include "health/Answers.h"
#include "health/HealthEvents.h"
#include "health/MethodTable.h"
#include "health/PermissionTables.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"
#include "platform/react/ModuleRegistry.h"

#include <set>
#include <mutex>

namespace {

using health::answer;
using health::refuse;

constexpr const char* kNotAvailable = "HealthKit data is not available";
constexpr const char* kVitalholdDefaultAuthor = "Moodmere Health Team";

std::mutex& authorMutex() {
  static std::mutex m;
  return m;
}
// The reference is to shared text, so it may be used only while authorMutex is held, as setAuthor
// and author do.
std::string& authorSetting() {
  static std::string author = kVitalholdDefaultAuthor;
  return author;
}

struct VitalholdInstance {
  std::mutex mutex;
  std::shared_ptr<RCTVitalhold> module;
};
VitalholdInstance& vitalholdInstance() {
  // Never deleted, so no static destructor drops the module at process exit while another thread
  // may still use it.
  static auto* instance = new VitalholdInstance();
  return *instance;
}

}  // namespace

std::shared_ptr<RCTVitalhold> RCTVitalhold::allocWithZone() {
  VitalholdInstance& instance = vitalholdInstance();
  // The lock covers both the test and the creation, so two first callers at once get the same
  // module.
  std::lock_guard lock(instance.mutex);
  if (!instance.module) instance.module = std::make_shared<RCTVitalhold>(Token{});
  return instance.module;
}

void RCTVitalhold::resetForTesting() {
  // Declared outside the locked block so that the module is stopped, and possibly destroyed, after
  // the instance lock is released. Someone who still holds the old module keeps it alive, but the
  // next allocWithZone makes a new one.
  std::shared_ptr<RCTVitalhold> dropped;
  {
    VitalholdInstance& instance = vitalholdInstance();
    std::lock_guard lock(instance.mutex);
    dropped.swap(instance.module);
  }
  if (dropped) dropped->stopObserving();
  setAuthor(kVitalholdDefaultAuthor);
}

std::vector<rn::ExportRecord> RCTVitalhold::exportedMethods() {
  std::vector<rn::ExportRecord> records;
  records.reserve(health::methodTable().size());
  for (const health::MethodRow& row : health::methodTable()) {
    records.push_back(rn::ExportRecord{"", health::signatureText(row), false, health::invokerFor(row)});
  }
  return records;
}

std::shared_ptr<hk::HealthStore> RCTVitalhold::_initializeHealthStore() {
  // Exported methods run one at a time on the module queue, but tests and the promise readers may
  // reach this from elsewhere: the lock keeps "made once" true everywhere.
  std::lock_guard lock(storeMutex_);
  // One device per process on the phone; the simulator may move to another device directory (each
  // test does), and the store follows it as the preferences do.
  std::filesystem::path device = ns::Device::directory();
  // A changed directory replaces the store; holders of the old pointer keep the old store alive.
  if (!healthStore_ || storeDevice_ != device) {
    healthStore_ = std::make_shared<hk::HealthStore>();
    storeDevice_ = device;
  }
  return healthStore_;
}

// Unlike _initializeHealthStore this makes nothing, so it gives null until the store is first
// needed.
std::shared_ptr<hk::HealthStore> RCTVitalhold::healthStore() const {
  std::lock_guard lock(storeMutex_);
  return healthStore_;
}

void RCTVitalhold::setAuthor(std::string author) {
  std::lock_guard lock(authorMutex());
  authorSetting() = std::move(author);
}

std::string RCTVitalhold::author() {
  std::lock_guard lock(authorMutex());
  return authorSetting();
}

// ---- Implementations

void RCTVitalhold::isHealthKitAvailable(const rn::RCTResponseSenderBlock& callback) {
  answer(callback, hk::HealthStore::isHealthDataAvailable());
}

void RCTVitalhold::getModuleInfo(const ns::Value& /*input*/, const rn::RCTResponseSenderBlock& callback) {
  answer(callback, ns::Value{
                       {"author", author()},
                       {"className", "RCTVitalhold"},
                       {"description", "A React Native bridge module for interacting with Apple HealthKit data"},
                       {"name", "react-native-vitalhold"},
                   });
}

void RCTVitalhold::initializeHealthKit(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!hk::HealthStore::isHealthDataAvailable()) return refuse(callback, kNotAvailable);
  // A "permissions" that is no dictionary counts as absent.
  const ns::Value* permissions = ns::readObject(input, "permissions");
  if (permissions == nullptr) {
    return refuse(callback, "permissions must be provided in the initialization options");
  }
  std::vector<const hk::ObjectType*> read = health::getReadPermsFromOptions(ns::readArray(*permissions, "read"));
  std::vector<const hk::ObjectType*> write = health::getWritePermsFromOptions(ns::readArray(*permissions, "write"));
  // Names that gave no type count as missing: asking only to read "RunningSpeed" on system 15
  // leaves both lists empty and is refused here. One usable name in either list is enough.
  if (read.empty() && write.empty()) {
    return refuse(callback, "at least 1 read or write permission must be set in options.permissions");
  }
  std::set<const hk::ObjectType*> share(write.begin(), write.end());
  std::set<const hk::ObjectType*> toRead(read.begin(), read.end());
  // Success means that the request was carried through, not that the user granted the types. The
  // callback is copied into the completion since it may run after this method returns.
  store->requestAuthorizationToShareTypes(share, toRead, [callback](bool success, hk::OptionalError error) {
    if (success) {
      // Success is answered from the global queue, while a failure is answered directly in the
      // completion.
      dispatch::globalQueue()->async([callback] { answer(callback, 1); });
      return;
    }
    const std::string description = error ? error->localizedDescription() : "unknown error";
    const std::string message = ns::formatLine("Error with HealthKit authorization: %@", {description});
    ns::log(message);
    refuse(callback, message);
  });
}

void RCTVitalhold::getAuthorizationStatus(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!hk::HealthStore::isHealthDataAvailable()) return refuse(callback, kNotAvailable);
  const ns::Value* permissions = ns::readObject(input, "permissions");
  // Stricter than initializeHealthKit: both keys must be present, even if one holds an empty
  // array, which then gives an empty status list.
  if (permissions == nullptr || !ns::isPresent(*permissions, "read") || !ns::isPresent(*permissions, "write")) {
    return refuse(callback, "permissions must be included in permissions object with read and write options");
  }
  // One status per distinct type, in the order its name first appears, so callers can pair them.
  auto statuses = [&store](const std::vector<const hk::ObjectType*>& types) {
    ns::Value list = ns::Value::array();
    // "Steps", "StepCount", "Height" gives two numbers, as the first two names share a type.
    // Skipped names leave no placeholder.
    for (const hk::ObjectType* type : types) list.push_back(static_cast<int>(store->authorizationStatusForType(type)));
    return list;
  };
  ns::Value read = statuses(health::getReadPermsFromOptions(ns::readArray(*permissions, "read")));
  ns::Value write = statuses(health::getWritePermsFromOptions(ns::readArray(*permissions, "write")));
  answer(callback, ns::Value{{"permissions", {{"read", std::move(read)}, {"write", std::move(write)}}}});
}

// ---- Events

std::vector<std::string> RCTVitalhold::supportedEvents() { return health::supportedEvents(); }

void RCTVitalhold::startObserving() {
  {
    std::lock_guard lock(observersMutex_);
    // A second call without a stop between adds no observers, so an event is not sent twice.
    if (observers_.empty()) {
      // The observers hold the module weakly; a strong pointer would let the notification center
      // keep it alive. shared_from_this needs a module owned by a shared_ptr, which allocWithZone
      // provides.
      std::weak_ptr<RCTVitalhold> weak = std::static_pointer_cast<RCTVitalhold>(shared_from_this());
      for (const std::string& name : supportedEvents()) {
        observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
            name, [weak](const ns::Notification& notification) {
              if (auto self = weak.lock()) self->emitEventInternal(notification);
            }));
      }
    }
  }
  hasListeners_.store(true);
}

void RCTVitalhold::stopObserving() {
  // Cleared before the observers are removed, so a notification that arrives in between is dropped
  // by emitEventInternal.
  hasListeners_.store(false);
  std::vector<ns::ObserverToken> tokens;
  {
    std::lock_guard lock(observersMutex_);
    // Taking the tokens out under the lock lets the removal run without it, and a second stop
    // finds nothing to remove.
    tokens.swap(observers_);
  }
  for (ns::ObserverToken token : tokens) ns::NotificationCenter::defaultCenter().removeObserver(token);
}

void RCTVitalhold::emitEventInternal(const ns::Notification& notification) {
  if (!hasListeners_.load()) return;
  sendEventWithName(notification.name, notification.userInfo);
}

namespace health {

void registerModules() {
  // Registers a maker, not a module: the shared instance is fetched when the maker is called.
  rn::registerModule([] { return std::static_pointer_cast<rn::RCTBridgeModule>(RCTVitalhold::allocWithZone()); });
}

}  // namespace health
