/*
 * Creates, tops up and cancels rolling reminders, each as one block on a serial queue. A block
 * first retries cancellations whose store write failed earlier, and then works on the centre and
 * the stored records. Create and top-up leave the changes to the rebalance, while the cancels
 * remove requests and records themselves. Results go back through the main queue, except that a
 * cancel with an unknown scope completes at once on the caller's thread. The lookups that trace a
 * request back to its public id are here too, and the cancels depend on them to find what belongs
 * to an id.
 */
#include "notifications/RollingOperations.h"

#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Group.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OnceCompletion.h"
#include "platform/foundation/UserDefaults.h"

#include <functional>
#include <memory>
#include <mutex>

namespace {

namespace R = RollingTimestampTriggers;

bool coversDisplayed(std::int64_t scope) {
  return scope == RollingOperations::DisplayedAndScheduled || scope == RollingOperations::Displayed;
}
bool coversScheduled(std::int64_t scope) {
  return scope == RollingOperations::DisplayedAndScheduled || scope == RollingOperations::Scheduled;
}
bool isScope(std::int64_t scope) { return scope >= 0 && scope <= 2; }

// The result points into the given records, so it holds only while that value lives unchanged.
const ns::Value* recordFor(const ns::Value& records, const std::string& publicId) {
  auto it = records.find(publicId);
  return it == records.end() ? nullptr : &*it;
}

// A missing record or a list of the wrong type adds nothing, and addString drops entries that are
// not non-empty strings.
void addScheduledIds(const ns::Value* record, OrderedStringSet& set) {
  if (!record || !record->is_object()) return;
  auto it = record->find("scheduledIds");
  if (it == record->end() || !it->is_array()) return;
  for (const auto& id : *it) RollingOperations::addString(id, set);
}

// Cancellations whose store write did not reach the disk. Only touched on the rolling queue. They
// are written again before the next rolling operation; otherwise a restart would bring the
// cancelled reminders back. The notes belong to one preferences object: a new one (another
// device) never saw the changes.
struct RollingUnsavedCancels {
  // Weak, so the notes do not keep a replaced preferences object alive.
  std::weak_ptr<ns::UserDefaults> store;
  std::set<std::string> removedIds;
  // Outranks removedIds: the rewrite clears the whole store and does not look at single ids.
  bool clearedAll = false;
};

RollingUnsavedCancels& rollingUnsavedCancels() {
  // Allocated once and not freed, so no destructor runs at exit while a block on the rolling queue
  // may still use the notes.
  static auto* notes = new RollingUnsavedCancels;
  return *notes;
}

RollingUnsavedCancels& rollingUnsavedCancelsForStandardStore() {
  RollingUnsavedCancels& notes = rollingUnsavedCancels();
  auto standard = ns::UserDefaults::standard();
  // An expired pointer locks to null, which also differs from a live standard store, so notes for
  // a store that is gone are dropped as well.
  if (notes.store.lock() != standard) {
    notes = RollingUnsavedCancels{};
    notes.store = standard;
  }
  return notes;
}

void noteRollingUnsavedRemovals(const std::vector<std::string>& publicIds) {
  if (publicIds.empty()) return;
  RollingUnsavedCancels& notes = rollingUnsavedCancelsForStandardStore();
  notes.removedIds.insert(publicIds.begin(), publicIds.end());
  std::string joined;
  for (const auto& id : publicIds) joined += (joined.empty() ? "" : ", ") + id;
  ns::logf("BelltideCore: Failed to save the cancellation of rolling timestamp triggers %@; it will be written again at the next rolling operation",
           {joined});
}

void noteRollingUnsavedClear() {
  RollingUnsavedCancels& notes = rollingUnsavedCancelsForStandardStore();
  notes.clearedAll = true;
  // Clearing everything covers the single removals noted before.
  notes.removedIds.clear();
  ns::logf("BelltideCore: Failed to save the cancellation of all rolling timestamp triggers; it will be written again at the next rolling operation",
           {});
}

// A whole store written durably since: nothing is waiting any more.
void forgetRollingUnsavedCancels() {
  RollingUnsavedCancels& notes = rollingUnsavedCancelsForStandardStore();
  notes.removedIds.clear();
  notes.clearedAll = false;
}

// Replays noted cancellations against the current records. When the write fails again the notes
// stay as they are, so the next operation makes another attempt.
void rewriteRollingUnsavedCancels() {
  RollingUnsavedCancels& notes = rollingUnsavedCancelsForStandardStore();
  if (notes.clearedAll) {
    if (R::clearRollingTimestampTriggerRecords()) notes.clearedAll = false;
    return;
  }
  if (notes.removedIds.empty()) return;
  ns::Value records = R::getRollingTimestampTriggers();
  for (const auto& id : notes.removedIds) records.erase(id);
  if (R::setRollingTimestampTriggers(records)) notes.removedIds.clear();
}

std::optional<std::string> nonEmptyString(const ns::Value* v) {
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

bool OrderedStringSet::add(const std::string& value) {
  // The set decides whether the value is new; the vector keeps the order and grows only then, so
  // both hold the same strings.
  if (!seen_.insert(value).second) return false;
  items_.push_back(value);
  return true;
}

void RollingOperations::createRollingTriggerNotification(const ns::Value& notification, const ns::Value& trigger,
                                                         const ns::Value& notificationDetail,
                                                         un::UNUserNotificationCenter& center, Completion block) {
  // Captured by address, so the centre must outlive the queued block.
  un::UNUserNotificationCenter* target = &center;
  RollingRebalance::rollingTimestampQueue()->async([notification, trigger, notificationDetail, target,
                                                    block = std::move(block)] {
    // Has to come before the records are read, so that a cancelled reminder is not carried into
    // the new record set.
    rewriteRollingUnsavedCancels();
    auto publicId = rollingPublicIdForNotification(notification);
    if (!publicId) {
      resolveBlock(block, RollingRebalance::rollingTimestampErrorWithCode(RollingRebalance::RollingErrorInvalidTrigger,
                                                                          RollingRebalance::kMissingIdMessage));
      return;
    }
    auto pending = pendingNotificationRequests(*target);
    if (!pending.ok()) {
      resolveBlock(block, pending.error());
      return;
    }
    ns::Value records = R::getRollingTimestampTriggers();
    std::int64_t now = currentTimestampMs();
    // Changes the local copy only; the rebalance writes the store after the centre has taken the
    // requests. An earlier record under the same id is replaced whole, its creation time included.
    records[*publicId] = ns::Value{{"publicId", *publicId},
                                   {"notification", notification},
                                   {"trigger", trigger},
                                   {"scheduledIds", ns::Value::array()},
                                   {"createdAtMs", now}};
    // The id is passed twice for two effects. As the refresh id it has its requests submitted
    // again even where the same identifiers are pending, so changed content gets through. As the
    // required id it turns an unusable trigger into an error instead of a silently skipped record.
    ns::Status status =
        RollingRebalance::rebalanceRollingTimestampTriggerRecords(records, *target, *pending, now, publicId, publicId);
    if (!status.ok()) {
      resolveBlock(block, status.error());
      return;
    }
    // The rebalance has written and confirmed the whole record set, which covers earlier unsaved
    // cancellations. Notes left behind could make the next rewrite erase the record just created,
    // if its id was among them.
    forgetRollingUnsavedCancels();
    ns::Value event{{"type", static_cast<int>(CoreEventType::TriggerCreated)},
                    {"detail", {{"notification", notificationDetail}}}};
    // Both calls share one block, so the event reaches the delegate before the caller's completion
    // runs.
    dispatch::mainQueue()->async([event, block] {
      BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(event);
      if (block) block(std::nullopt);
    });
  });
}

void RollingOperations::topUpRollingTimestampTriggersWithCompletion(Completion completion) {
  RollingRebalance::rollingTimestampQueue()->async([completion = std::move(completion)] {
    rewriteRollingUnsavedCancels();
    un::UNUserNotificationCenter& center = un::UNUserNotificationCenter::current();
    std::int64_t now = currentTimestampMs();
    auto pending = pendingNotificationRequests(center);
    if (!pending.ok()) {
      if (completion) resolveBlock(completion, pending.error());
      return;
    }
    ns::Value records = R::getRollingTimestampTriggers();
    // Without a refresh or required id, requests already pending under a wanted identifier are
    // left alone, and records that no longer yield an occurrence drop out of the store without an
    // error.
    ns::Status status =
        RollingRebalance::rebalanceRollingTimestampTriggerRecords(records, center, *pending, now, std::nullopt, std::nullopt);
    if (status.ok()) forgetRollingUnsavedCancels();
    if (completion) resolveBlock(completion, status.ok() ? std::nullopt : std::optional<ns::Error>(status.error()));
  });
}

void RollingOperations::cancelRollingNotification(const std::string& publicId, std::int64_t notificationType,
                                                  Completion block) {
  un::UNUserNotificationCenter* center = &un::UNUserNotificationCenter::current();
  if (!isScope(notificationType)) {
    if (block) block(std::nullopt);
    return;
  }
  RollingRebalance::rollingTimestampQueue()->async([publicId, notificationType, center, block = std::move(block)] {
    rewriteRollingUnsavedCancels();
    ns::Value records = R::getRollingTimestampTriggers();
    // Points into the local copy, so it stays valid after the stored record is removed further
    // down.
    const ns::Value* record = recordFor(records, publicId);
    if (coversDisplayed(notificationType)) {
      auto delivered = deliveredNotifications(*center);
      // Leaves before the scheduled part, so for the combined scope a silent centre also keeps the
      // pending requests and the record in place.
      if (!delivered.ok()) return resolveBlock(block, delivered.error());
      OrderedStringSet ids = rollingDeliveredIdentifiersForPublicId(publicId, *delivered, record);
      ids.add(publicId);
      center->removeDeliveredNotificationsWithIdentifiers(ids.items());
    }
    if (coversScheduled(notificationType)) {
      auto pending = pendingNotificationRequests(*center);
      if (!pending.ok()) return resolveBlock(block, pending.error());
      OrderedStringSet ids = rollingIdentifiersForPublicId(publicId, *pending, record);
      ids.add(publicId);
      RollingRebalance::removeRollingPendingRequestsForIds(ids.items(), *center);
      // A failed write is not the caller's error: the pending requests have been removed, the id
      // is noted for the next rewrite, and the cancel completes normally.
      if (record && !R::removeRollingTimestampTriggerRecordForPublicId(publicId)) {
        noteRollingUnsavedRemovals({publicId});
      }
    }
    resolveBlock(block, std::nullopt);
  });
}

void RollingOperations::cancelRollingNotificationsWithIds(const ns::Value& ids, std::int64_t notificationType,
                                                          Completion block) {
  // Collected before the hop to the queue, which drops duplicates and unusable entries. A value
  // that is not an array gives no ids, and the operation then completes without removing anything.
  OrderedStringSet publicIds;
  if (ids.is_array()) {
    for (const auto& id : ids) addString(id, publicIds);
  }
  un::UNUserNotificationCenter* center = &un::UNUserNotificationCenter::current();
  if (!isScope(notificationType)) {
    if (block) block(std::nullopt);
    return;
  }
  RollingRebalance::rollingTimestampQueue()->async([publicIds, notificationType, center, block = std::move(block)] {
    rewriteRollingUnsavedCancels();
    ns::Value records = R::getRollingTimestampTriggers();
    std::vector<un::UNNotification> delivered;
    std::vector<un::UNNotificationRequest> pending;
    // Both lists are fetched before anything is removed, so an error from the centre leaves the
    // whole batch uncancelled rather than half done.
    if (coversDisplayed(notificationType)) {
      auto fetched = deliveredNotifications(*center);
      if (!fetched.ok()) return resolveBlock(block, fetched.error());
      delivered = std::move(fetched.value());
    }
    if (coversScheduled(notificationType)) {
      auto fetched = pendingNotificationRequests(*center);
      if (!fetched.ok()) return resolveBlock(block, fetched.error());
      pending = std::move(fetched.value());
    }
    OrderedStringSet deliveredIds;
    OrderedStringSet pendingIds;
    std::vector<std::string> unsaved;
    for (const auto& publicId : publicIds.items()) {
      const ns::Value* record = recordFor(records, publicId);
      if (coversDisplayed(notificationType)) {
        OrderedStringSet found = rollingDeliveredIdentifiersForPublicId(publicId, delivered, record);
        for (const auto& id : found.items()) deliveredIds.add(id);
        deliveredIds.add(publicId);
      }
      if (coversScheduled(notificationType)) {
        OrderedStringSet found = rollingIdentifiersForPublicId(publicId, pending, record);
        for (const auto& id : found.items()) pendingIds.add(id);
        pendingIds.add(publicId);
        if (record && !R::removeRollingTimestampTriggerRecordForPublicId(publicId)) unsaved.push_back(publicId);
      }
    }
    // Noted together, so a batch gives one log message; an empty list is ignored.
    noteRollingUnsavedRemovals(unsaved);
    if (!deliveredIds.empty()) center->removeDeliveredNotificationsWithIdentifiers(deliveredIds.items());
    RollingRebalance::removeRollingPendingRequestsForIds(pendingIds.items(), *center);
    resolveBlock(block, std::nullopt);
  });
}

void RollingOperations::cancelAllScheduledNotifications(Completion block) {
  RollingRebalance::rollingTimestampQueue()->async([block = std::move(block)] {
    rewriteRollingUnsavedCancels();
    un::UNUserNotificationCenter::current().removeAllPendingNotificationRequests();
    // A successful clear also settles any single removals still noted. A failed one is noted as a
    // clear, and the completion still reports no error.
    if (R::clearRollingTimestampTriggerRecords()) {
      forgetRollingUnsavedCancels();
    } else {
      noteRollingUnsavedClear();
    }
    resolveBlock(block, std::nullopt);
  });
}

// Joins two sources: the identifiers the record lists, and the pending requests that are the plain
// public id or parse to it. The second finds requests that the record does not list, or that have
// no record at all. Recorded identifiers are included even when they are not pending.
OrderedStringSet RollingOperations::rollingIdentifiersForPublicId(const std::string& publicId,
                                                                  const std::vector<un::UNNotificationRequest>& pending,
                                                                  const ns::Value* record) {
  OrderedStringSet out;
  addScheduledIds(record, out);
  for (const auto& request : pending) {
    const std::string& id = request.identifier;
    if (id.empty()) continue;
    auto parts = R::rollingPartsFromInternalNotificationId(id);
    if (id == publicId || (parts && parts->publicId == publicId)) out.add(id);
  }
  return out;
}

OrderedStringSet RollingOperations::rollingDeliveredIdentifiersForPublicId(
    const std::string& publicId, const std::vector<un::UNNotification>& delivered, const ns::Value* record) {
  OrderedStringSet out;
  addScheduledIds(record, out);
  for (const auto& notification : delivered) {
    const std::string& id = notification.request.identifier;
    if (id.empty()) continue;
    // Looser than the pending lookup: a prefixed identifier that does not parse can still match
    // through its user info.
    if (id == publicId || rollingPublicIdForRequest(notification.request) == publicId) out.add(id);
  }
  return out;
}

void RollingOperations::addString(const ns::Value& object, OrderedStringSet& set) {
  if (auto s = nonEmptyString(&object)) set.add(*s);
}

std::size_t RollingOperations::pendingRequestCountForIdentifiers(const OrderedStringSet& identifiers,
                                                                 const std::vector<un::UNNotificationRequest>& pending) {
  std::size_t count = 0;
  // Counts requests rather than distinct identifiers, so two requests with the same identifier
  // count twice.
  for (const auto& request : pending) {
    if (identifiers.contains(request.identifier)) ++count;
  }
  return count;
}

namespace {

// Asks the centre for something and waits on the rolling queue for the answer, within the bound.
template <class Answer>
ns::Result<Answer> askCentre(const std::function<void(std::function<void(Answer)>)>& ask) {
  // Shared with the completion, so an answer that comes after the wait has given up still finds
  // live memory to write to.
  struct Reply {
    dispatch::Semaphore done;
    std::mutex mutex;
    std::optional<Answer> answer;  // nothing when the centre let the completion go unsent
  };
  auto reply = std::make_shared<Reply>();
  {
    auto completion = ns::OnceCompletion<std::optional<Answer>>::answeringWhenDropped(
        [reply](std::optional<Answer> answer) {
          {
            std::lock_guard lock(reply->mutex);
            reply->answer = std::move(answer);
          }
          reply->done.signal();
        },
        std::nullopt);
    ask([completion](Answer answer) { (void)completion(std::move(answer)); });
  }  // from here on only the centre holds the completion, so letting it go answers
  const bool answered = reply->done.wait(RollingRebalance::centreAnswerBoundSeconds());
  // Needed even after a timeout, because a late answer may be storing its value at this moment.
  std::lock_guard lock(reply->mutex);
  // Either the wait ran out or the completion was dropped and signalled with nothing; both count
  // as a silent centre. An empty list is a real answer and passes.
  if (!answered || !reply->answer) {
    return RollingRebalance::rollingTimestampErrorWithCode(RollingRebalance::RollingErrorCentreSilent,
                                                           RollingRebalance::kCentreSilentMessage);
  }
  return std::move(*reply->answer);
}

}  // namespace

ns::Result<std::vector<un::UNNotificationRequest>> RollingOperations::pendingNotificationRequests(
    un::UNUserNotificationCenter& center) {
  return askCentre<std::vector<un::UNNotificationRequest>>(
      [&center](std::function<void(std::vector<un::UNNotificationRequest>)> answer) {
        center.getPendingNotificationRequestsWithCompletionHandler(std::move(answer));
      });
}

ns::Result<std::vector<un::UNNotification>> RollingOperations::deliveredNotifications(
    un::UNUserNotificationCenter& center) {
  return askCentre<std::vector<un::UNNotification>>([&center](std::function<void(std::vector<un::UNNotification>)> answer) {
    center.getDeliveredNotificationsWithCompletionHandler(std::move(answer));
  });
}

void RollingOperations::resolveBlock(Completion block, std::optional<ns::Error> error) {
  if (!block) return;
  // Block and error move into the queued work, because the caller's scope is gone by the time the
  // main queue runs it.
  dispatch::mainQueue()->async([block = std::move(block), error = std::move(error)] { block(error); });
}

std::int64_t RollingOperations::currentTimestampMs() { return R::rollingCurrentTimestampMs(); }

std::optional<std::string> RollingOperations::rollingPublicIdForNotification(const ns::Value& notification) {
  if (!notification.is_object()) return std::nullopt;
  auto it = notification.find("id");
  return it == notification.end() ? std::nullopt : nonEmptyString(&*it);
}

std::optional<std::string> RollingOperations::rollingPublicIdForRequest(const un::UNNotificationRequest& request) {
  const std::string& id = request.identifier;
  if (auto parts = R::rollingPartsFromInternalNotificationId(id)) return parts->publicId;
  // User info is consulted only behind the rolling prefix, so an ordinary request is not taken for
  // a rolling one because of what its user info holds.
  if (!R::isPotentialRollingInternalNotificationId(id)) return std::nullopt;
  const ns::Value& userInfo = request.content.userInfo;
  if (!userInfo.is_object()) return std::nullopt;
  if (auto it = userInfo.find(R::kPublicIdKey); it != userInfo.end()) {
    if (auto s = nonEmptyString(&*it)) return s;
  }
  // Second fallback, the id inside the embedded notification, reached when the direct key is
  // missing or holds no usable string.
  if (auto it = userInfo.find("__belltide_notification"); it != userInfo.end() && it->is_object()) {
    if (auto idIt = it->find("id"); idIt != it->end()) return nonEmptyString(&*idIt);
  }
  return std::nullopt;
}

std::optional<std::string> RollingOperations::publicIdentifierForRequest(const un::UNNotificationRequest& request) {
  if (auto id = rollingPublicIdForRequest(request)) return id;
  // A prefixed identifier that leads to no public id gives nothing, which keeps the internal form
  // from being shown as public. Any other identifier is returned as it is.
  if (R::isPotentialRollingInternalNotificationId(request.identifier)) return std::nullopt;
  return request.identifier;
}
