/*
 * Stores or removes one string per call in the shared preferences, and carries changes that failed
 * to reach storage over to the next call. Each call opens a fresh store, publishes it as the
 * process-wide reference, replays the pending changes followed by its own, synchronizes once and
 * asks for a timeline reload before it answers. The reference and the pending list are static and
 * share one mutex, held only while they are read or replaced, not while the store is written. If
 * the store cannot be opened, the call answers early and leaves the pending list as it was.
 */
#include "app/RNSharedWidget.h"

#include "app/WidgetKitHelper.h"
#include "platform/foundation/Log.h"
#include "platform/react/MethodAdapter.h"

#include <algorithm>
#include <mutex>

namespace app {
namespace {

// One process-wide reference. The methods run on the main queue; the lock only keeps a reader on
// another thread (a test, a debugger command) from seeing it half replaced.
std::mutex& referenceMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ns::UserDefaults>& reference() {
  static std::shared_ptr<ns::UserDefaults> defaults;
  return defaults;
}

// How a missing object prints in a log line.
constexpr const char* kNil = "(null)";

// A change that did not reach storage: a value to store, or nothing for a removal.
struct UnwrittenChange {
  std::string key;
  std::optional<std::string> value;
};
// Returns the list itself, not a copy, so callers hold referenceMutex while they use it. It has at
// most one change per key, because writeWithUnwritten drops the older one before adding the newer.
std::vector<UnwrittenChange>& unwrittenChanges() {
  static std::vector<UnwrittenChange> changes;
  return changes;
}

void applyChange(ns::UserDefaults& defaults, const UnwrittenChange& change) {
  if (change.value) {
    defaults.setString(change.key, *change.value);
  } else {
    defaults.removeObjectForKey(change.key);
  }
}

}  // namespace

std::vector<rn::ExportRecord> RNSharedWidget::exportedMethods() {
  return {
      rn::exportMethod("", "setData: (NSString *)key: (NSString *)data: (RCTResponseSenderBlock)callback",
                       &RNSharedWidget::setData),
      rn::exportMethod("", "removeData: (NSString *)key: (RCTResponseSenderBlock)callback", &RNSharedWidget::removeData),
  };
}

std::shared_ptr<ns::UserDefaults> RNSharedWidget::sharedDefaults() {
  std::lock_guard lock(referenceMutex());
  return reference();
}

std::vector<std::string> RNSharedWidget::unwrittenKeys() {
  std::lock_guard lock(referenceMutex());
  std::vector<std::string> keys;
  for (const auto& change : unwrittenChanges()) keys.push_back(change.key);
  return keys;
}

void RNSharedWidget::forgetUnwrittenChangesForTesting() {
  std::lock_guard lock(referenceMutex());
  unwrittenChanges().clear();
}

// With a=1 and b=2 pending, a call that sets a=3 writes b=2 and then a=3. If synchronizing fails,
// the pending list becomes b=2, a=3; if it succeeds, the list is emptied.
bool RNSharedWidget::writeWithUnwritten(ns::UserDefaults& defaults, const std::string& key,
                                        const std::optional<std::string>& value) {
  std::vector<UnwrittenChange> changes;
  {
    std::lock_guard lock(referenceMutex());
    // Working on a copy keeps the lock free during storage work. The whole list is replaced at the
    // end, so this relies on calls coming one after another, as they do on the main queue.
    changes = unwrittenChanges();
  }
  for (const auto& change : changes) {
    if (change.key == key) continue;  // this call's change replaces it
    ns::logf("Writing again the unwritten change for key: %@", {change.key});
    applyChange(defaults, change);
  }
  std::erase_if(changes, [&](const UnwrittenChange& c) { return c.key == key; });
  changes.push_back({key, value});
  applyChange(defaults, changes.back());
  // One synchronize covers the replayed changes and the new one together, so they are all cleared
  // or all kept for the next call.
  bool written = defaults.synchronize();
  if (written) changes.clear();
  for (const auto& change : changes) {
    // The failure of this call's own key is left for the caller to log.
    if (change.key != key) ns::logf("Failed to write again the unwritten change for key: %@", {change.key});
  }
  std::lock_guard lock(referenceMutex());
  unwrittenChanges() = std::move(changes);
  return written;
}

std::shared_ptr<ns::UserDefaults> RNSharedWidget::createSharedDefaults() {
  auto created = ns::UserDefaults::suite(kSuiteName);
  std::lock_guard lock(referenceMutex());
  reference() = created;
  return created;
}

void RNSharedWidget::setData(std::string key, std::optional<std::string> data, rn::RCTResponseSenderBlock callback) {
  ns::logf("setData called with key: %@ and data: %@", {key, data ? *data : kNil});
  auto defaults = createSharedDefaults();
  if (!defaults) {
    ns::logf("Failed to initialize sharedDefaults with app group: %@", {kSuiteName});
    callback(ns::Value::array({0}));
    return;
  }
  if (writeWithUnwritten(*defaults, key, data)) {
    ns::logf("Data successfully written to sharedDefaults for key: %@", {key});
  } else {
    ns::logf("Failed to write data to sharedDefaults for key: %@", {key});
    // The read-back only chooses the log line; the change is already in the pending list whatever
    // is found.
    if (auto readBack = defaults->stringForKey(key)) {
      ns::logf("Partial data found for key: %@, data: %@", {key, *readBack});
    } else {
      ns::logf("No data stored for key: %@, indicating a complete failure to write.", {key});
    }
  }
  ns::log("Reloading WidgetKit timelines");
  // Asked for even after a failed write, and before the callback, so the request has been made by
  // the time JavaScript gets its answer.
  WidgetKitHelper::reloadAllTimelines();
  callback(ns::Value::array({nullptr}));
}

void RNSharedWidget::removeData(std::string key, rn::RCTResponseSenderBlock callback) {
  ns::logf("removeData called with key: %@", {key});
  auto defaults = createSharedDefaults();
  if (!defaults) {
    ns::logf("Failed to initialize sharedDefaults with app group: %@", {kSuiteName});
    callback(ns::Value::array({0}));
    return;
  }
  // An empty value stands for removal, so a removal also replaces a pending write of the same key
  // and is itself retried if it fails.
  if (writeWithUnwritten(*defaults, key, std::nullopt)) {
    ns::logf("Data successfully deleted from sharedDefaults for key: %@", {key});
  } else {
    ns::logf("Failed to delete data from sharedDefaults for key: %@", {key});
  }
  ns::log("Reloading WidgetKit timelines after deletion");
  WidgetKitHelper::reloadAllTimelines();
  callback(ns::Value::array({nullptr}));
}

}  // namespace app
