#include "notifications/RollingRebalance.h"

#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Group.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"
#include "platform/intents/INInteraction.h"

#include <algorithm>
#include <mutex>

namespace {

using R = RollingTimestampTriggers;

const ns::Value* recordMember(const ns::Value& dict, const char* key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &*it;
}

ns::Error invalid(const char* message) {
  return RollingRebalance::rollingTimestampErrorWithCode(RollingRebalance::RollingErrorInvalidTrigger, message);
}

}  // namespace

const dispatch::QueuePtr& RollingRebalance::rollingTimestampQueue() {
  static const dispatch::QueuePtr* queue = new dispatch::QueuePtr(dispatch::makeSerialQueue("app.belltide.core.rollingTimestamp"));
  return *queue;
}

ns::Error RollingRebalance::rollingTimestampErrorWithCode(std::int64_t code, const std::string& message) {
  ns::Error error = ns::Error::make(kErrorDomain, code, message);
  error.userInfo["NSLocalizedDescription"] = message;
  return error;
}

ns::Result<std::vector<RollingRebalance::RebalanceState>> RollingRebalance::rollingRebalanceStatesFromRecords(
    const ns::Value& records, std::int64_t nowMs, const std::optional<std::string>& requiredPublicId) {
  std::vector<RebalanceState> states;
  bool requiredSeen = false;
  if (records.is_object()) {
    for (auto it = records.begin(); it != records.end(); ++it) {
      const std::string& publicId = it.key();
      if (publicId.empty()) continue;
      bool required = requiredPublicId && publicId == *requiredPublicId;
      requiredSeen = requiredSeen || required;
      const ns::Value& record = it.value();
      const ns::Value* notification = recordMember(record, "notification");
      const ns::Value* trigger = recordMember(record, "trigger");
      if (!notification || !notification->is_object() || !trigger || !R::isRollingTimestampTrigger(*trigger)) {
        if (required) return invalid(kInvalidRecordMessage);
        continue;
      }
      auto first = R::rollingTimestampOccurrencesFromTrigger(*trigger, nowMs, 1);
      if (first.empty() || !R::rollingInternalNotificationIdForPublicId(publicId, first.front())) {
        if (required) return invalid(kNoFutureOccurrenceMessage);
        continue;
      }
      RebalanceState state;
      state.publicId = publicId;
      state.notification = *notification;
      state.trigger = *trigger;
      state.createdAtMs = nowMs;
      if (const ns::Value* created = recordMember(record, "createdAtMs"); created && created->is_number()) {
        state.createdAtMs = created->is_number_float() ? ns::saturatingInt64(created->get<double>())
                                                       : R::rollingIntegerNumberFromObject(created, true, true).value_or(nowMs);
      }
      states.push_back(std::move(state));
    }
  }
  if (requiredPublicId && !requiredSeen) return invalid(kRecordNotFoundMessage);
  std::stable_sort(states.begin(), states.end(), compareRollingRebalanceState);
  return states;
}

bool RollingRebalance::compareRollingRebalanceState(const RebalanceState& a, const RebalanceState& b) {
  return a.publicId < b.publicId;
}

std::set<std::string> RollingRebalance::pendingIdentifierSetFromRequests(
    const std::vector<un::UNNotificationRequest>& requests) {
  std::set<std::string> out;
  for (const auto& request : requests) {
    if (!request.identifier.empty()) out.insert(request.identifier);
  }
  return out;
}

ns::Status RollingRebalance::dealRollingQuotas(std::vector<RebalanceState>& states, std::int64_t foreignPendingCount) {
  std::int64_t available = std::max<std::int64_t>(0, R::rollingPendingBudget() - foreignPendingCount);
  const auto count = static_cast<std::int64_t>(states.size());
  if (count > available) return rollingTimestampErrorWithCode(RollingErrorBudget, kBudgetMessage);
  for (auto& state : states) state.quota = 1;
  available -= count;
  bool gave = true;
  while (gave && available > 0) {
    gave = false;
    for (auto& state : states) {
      if (available <= 0) break;
      if (state.quota < R::rollingTargetPerTrigger()) {
        ++state.quota;
        --available;
        gave = true;
      }
    }
  }
  return ns::Status::success();
}

ns::Status RollingRebalance::prepareRollingRebalanceDesiredSchedulesForStates(std::vector<RebalanceState>& states,
                                                                             std::int64_t nowMs) {
  for (auto& state : states) {
    if (state.quota <= 0) continue;
    auto occurrences = R::rollingTimestampOccurrencesFromTrigger(state.trigger, nowMs, state.quota);
    if (occurrences.empty()) return invalid(kNoFutureOccurrenceMessage);
    un::UNNotificationContent content = triggerNotificationContentForNotification(state.notification, state.trigger);
    std::vector<std::string> desired;
    std::map<std::string, un::UNNotificationRequest> requests;
    std::optional<std::int64_t> last;
    for (std::int64_t occurrence : occurrences) {
      if (static_cast<std::int64_t>(desired.size()) >= state.quota) break;
      auto request = rollingNotificationRequestForPublicId(state.publicId, occurrence, content);
      if (!request.ok()) return request.error();
      if (requests.count(request->identifier)) continue;
      desired.push_back(request->identifier);
      requests.emplace(request->identifier, std::move(request.value()));
      last = occurrence;
    }
    if (desired.empty() || !last) return invalid(kNoFutureOccurrenceMessage);
    ns::Value scheduledIds = ns::Value::array();
    for (const auto& id : desired) scheduledIds.push_back(id);
    state.updatedRecord = ns::Value{{"publicId", state.publicId},
                                    {"notification", state.notification},
                                    {"trigger", state.trigger},
                                    {"scheduledIds", std::move(scheduledIds)},
                                    {"lastScheduledOccurrenceMs", *last},
                                    {"createdAtMs", state.createdAtMs}};
    state.desiredIds = std::move(desired);
    state.desiredRequests = std::move(requests);
  }
  return ns::Status::success();
}

un::UNNotificationContent RollingRebalance::triggerNotificationContentForNotification(const ns::Value& notification,
                                                                                     const ns::Value& trigger) {
  un::UNNotificationContent content =
      BelltideCore::buildNotificationContent(notification, trigger.is_object() ? &trigger : nullptr);
  const ns::Value* ios = ns::readObject(notification, "ios");
  const ns::Value* communicationInfo = ios ? ns::readObject(*ios, "communicationInfo") : nullptr;
  if (!communicationInfo) return content;

  auto intent = BelltideCoreUtil::generateSenderIntentForCommunicationNotification(*communicationInfo);
  in::INInteraction interaction(intent);
  interaction.setDirection(in::INInteractionDirection::Incoming);
  // The donation only tells the system about the sender; the notification goes ahead without it.
  interaction.donateInteractionWithCompletion([](std::optional<ns::Error> error) {
    if (error) ns::logf("BelltideCore: Could not donate interaction for communication notification: %@",
                        {error->localizedDescription()});
  });
  auto updated = content.contentByUpdatingWithProvider(*intent);
  if (!updated) {
    ns::logf("BelltideCore: Could not update notification content with communication intent: %@",
             {updated.error().localizedDescription()});
    return content;
  }
  return std::move(updated.value());
}

ns::Result<un::UNNotificationRequest> RollingRebalance::rollingNotificationRequestForPublicId(
    const std::string& publicId, std::int64_t occurrenceMs, const un::UNNotificationContent& content) {
  auto identifier = R::rollingInternalNotificationIdForPublicId(publicId, occurrenceMs);
  if (!identifier) return invalid(kIdentifierFailureMessage);
  return un::UNNotificationRequest::requestWithIdentifier(
      *identifier, rollingContentFromContent(content, publicId, occurrenceMs, *identifier),
      rollingOneShotTriggerForOccurrenceMs(occurrenceMs));
}

un::UNNotificationContent RollingRebalance::rollingContentFromContent(const un::UNNotificationContent& content,
                                                                      const std::string& publicId,
                                                                      std::int64_t occurrenceMs,
                                                                      const std::string& internalId) {
  un::UNNotificationContent copy = content;
  if (!copy.userInfo.is_object()) copy.userInfo = ns::Value::object();
  copy.userInfo[R::kPublicIdKey] = publicId;
  copy.userInfo[R::kOccurrenceMsKey] = occurrenceMs;
  copy.userInfo[R::kInternalIdKey] = internalId;
  return copy;
}

std::shared_ptr<un::UNCalendarNotificationTrigger> RollingRebalance::rollingOneShotTriggerForOccurrenceMs(
    std::int64_t occurrenceMs) {
  using U = ns::CalendarUnit;
  // Whole seconds: the milliseconds are dropped.
  ns::Date date = ns::Date::fromSeconds(static_cast<double>(occurrenceMs / 1000));
  ns::DateComponents components =
      ns::Calendar::current()
          .components({U::year, U::month, U::day, U::hour, U::minute, U::second}, date)
          .value_or(ns::DateComponents{});
  components.timeZone.reset();
  components.calendar.reset();
  return un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(std::move(components), false);
}

void RollingRebalance::removeRollingPendingRequestsForIds(const std::vector<std::string>& identifiers,
                                                          un::UNUserNotificationCenter& center) {
  if (identifiers.empty()) return;
  center.removePendingNotificationRequestsWithIdentifiers(identifiers);
}

std::optional<ns::Error> RollingRebalance::scheduleRollingNotificationRequests(
    const std::vector<un::UNNotificationRequest>& requests, un::UNUserNotificationCenter& center,
    std::set<std::string>* successfulIdentifiers) {
  if (requests.empty()) return std::nullopt;
  struct Outcome {
    dispatch::Group group;
    std::mutex mutex;
    std::optional<ns::Error> firstError;
    std::set<std::string> added;
  };
  auto outcome = std::make_shared<Outcome>();
  for (std::size_t i = 0; i < requests.size(); ++i) outcome->group.enter();
  un::UNUserNotificationCenter* target = &center;
  dispatch::mainQueue()->async([requests, target, outcome] {
    for (const auto& request : requests) {
      target->addNotificationRequest(request, [outcome, id = request.identifier](std::optional<ns::Error> error) {
        {
          std::lock_guard lock(outcome->mutex);
          if (error) {
            if (!outcome->firstError) outcome->firstError = std::move(error);
          } else {
            outcome->added.insert(id);
          }
        }
        outcome->group.leave();
      });
    }
  });
  (void)outcome->group.wait(-1);
  std::lock_guard lock(outcome->mutex);
  if (successfulIdentifiers) successfulIdentifiers->insert(outcome->added.begin(), outcome->added.end());
  return outcome->firstError;
}

void RollingRebalance::rollbackRollingRebalanceRemovedRequests(const std::vector<un::UNNotificationRequest>& removed,
                                                               const std::vector<std::string>& successfulNewIdentifiers,
                                                               un::UNUserNotificationCenter& center) {
  removeRollingPendingRequestsForIds(successfulNewIdentifiers, center);
  if (!removed.empty()) (void)scheduleRollingNotificationRequests(removed, center, nullptr);
}

bool RollingRebalance::persistedRollingRecords(const ns::Value& readBack, const ns::Value& written) {
  if (!readBack.is_object() || !written.is_object() || readBack.size() != written.size()) return false;
  for (auto it = written.begin(); it != written.end(); ++it) {
    if (!readBack.contains(it.key())) return false;
  }
  return true;
}

ns::Status RollingRebalance::rebalanceRollingTimestampTriggerRecords(
    const ns::Value& records, un::UNUserNotificationCenter& center,
    const std::vector<un::UNNotificationRequest>& pending, std::int64_t nowMs,
    const std::optional<std::string>& refreshPublicId, const std::optional<std::string>& requiredPublicId) {
  auto built = rollingRebalanceStatesFromRecords(records, nowMs, requiredPublicId);
  if (!built.ok()) return built.error();
  std::vector<RebalanceState>& states = built.value();

  // Survey what is pending: rolling requests, the plain request being replaced, and the rest.
  const std::set<std::string> pendingSet = pendingIdentifierSetFromRequests(pending);
  std::map<std::string, un::UNNotificationRequest> remembered;
  std::vector<std::string> rollingPending;
  std::vector<std::string> refreshList;
  std::int64_t foreignCount = 0;
  for (const auto& request : pending) {
    const std::string& id = request.identifier;
    if (id.empty()) continue;
    remembered.insert_or_assign(id, request);
    if (R::isPotentialRollingInternalNotificationId(id)) {
      rollingPending.push_back(id);
    } else if (refreshPublicId && id == *refreshPublicId) {
      refreshList.push_back(id);
    } else {
      ++foreignCount;
    }
  }

  if (auto dealt = dealRollingQuotas(states, foreignCount); !dealt.ok()) return dealt;
  if (auto prepared = prepareRollingRebalanceDesiredSchedulesForStates(states, nowMs); !prepared.ok()) return prepared;

  std::set<std::string> wanted;
  ns::Value updatedRecords = ns::Value::object();
  for (const auto& state : states) {
    wanted.insert(state.desiredIds.begin(), state.desiredIds.end());
    if (!state.updatedRecord.is_null()) updatedRecords[state.publicId] = state.updatedRecord;
  }
  if (requiredPublicId && !updatedRecords.contains(*requiredPublicId)) return invalid(kNoFutureOccurrenceMessage);

  std::vector<std::string> removals;
  for (const auto& id : rollingPending) {
    if (!wanted.count(id)) removals.push_back(id);
  }
  removals.insert(removals.end(), refreshList.begin(), refreshList.end());
  // What a failure puts back: the removed requests, and the earlier versions of the refreshed
  // trigger's requests that the re-submission replaces.
  std::vector<un::UNNotificationRequest> restorable;
  for (const auto& id : removals) restorable.push_back(remembered.at(id));

  std::vector<un::UNNotificationRequest> additions;
  std::vector<std::string> newIds;
  for (const auto& state : states) {
    bool refreshed = refreshPublicId && state.publicId == *refreshPublicId;
    for (const auto& id : state.desiredIds) {
      bool isNew = !pendingSet.count(id);
      if (!isNew && !refreshed) continue;
      additions.push_back(state.desiredRequests.at(id));
      if (isNew) {
        newIds.push_back(id);
      } else {
        restorable.push_back(remembered.at(id));
      }
    }
  }

  const ns::Value previousRecords = R::getRollingTimestampTriggers();
  removeRollingPendingRequestsForIds(removals, center);
  std::set<std::string> successful;
  auto rollBack = [&] {
    std::vector<std::string> addedNew;
    for (const auto& id : newIds) {
      if (successful.count(id)) addedNew.push_back(id);
    }
    rollbackRollingRebalanceRemovedRequests(restorable, addedNew, center);
  };
  if (auto error = scheduleRollingNotificationRequests(additions, center, &successful)) {
    rollBack();
    return *error;
  }

  bool durable = R::setRollingTimestampTriggers(updatedRecords);
  if (!durable || !persistedRollingRecords(R::getRollingTimestampTriggers(), updatedRecords)) {
    // The centre goes back to what it held, and so does the store (the failed write is still
    // waiting in the preferences object and would otherwise reach the disk later).
    rollBack();
    (void)R::setRollingTimestampTriggers(previousRecords);
    return rollingTimestampErrorWithCode(RollingErrorPersist, kPersistMessage);
  }
  return ns::Status::success();
}
