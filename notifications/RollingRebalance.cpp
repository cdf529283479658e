/*
 * Brings the pending requests of the centre into line with the rolling records and rewrites the
 * records to match. Records become states, each state is dealt a share of the pending budget, and
 * its share becomes identifiers, triggers and requests. Then stale requests are removed, missing
 * ones added and the records saved; when adding or saving fails, the removed requests are
 * submitted again and the new ones withdrawn. The work belongs on the rolling queue, because it
 * waits while the main queue hands requests over: started on the main queue, that wait would block
 * the very work it waits for.
 */
#include "notifications/RollingRebalance.h"

#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Group.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OnceCompletion.h"
#include "platform/intents/INInteraction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

namespace R = RollingTimestampTriggers;

const ns::Value* recordMember(const ns::Value& dict, const char* key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &*it;
}

ns::Error invalid(const char* message) {
  return RollingRebalance::rollingTimestampErrorWithCode(RollingRebalance::RollingErrorInvalidTrigger, message);
}

}  // namespace

namespace {

// Atomic, so the bound can be replaced while another thread reads it for a wait.
std::atomic<double>& centreAnswerBound() {
  static std::atomic<double> bound{RollingRebalance::kCentreAnswerBoundSeconds};
  return bound;
}

std::mutex& waitHooksMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

RollingRebalance::RollingWaitHooks& waitHooks() {
  static auto* hooks = new RollingRebalance::RollingWaitHooks;
  return *hooks;
}

// Returns a copy, so hooks run without this mutex held and may install other hooks without a
// deadlock.
RollingRebalance::RollingWaitHooks currentWaitHooks() {
  std::lock_guard lock(waitHooksMutex());
  return waitHooks();
}

}  // namespace

double RollingRebalance::centreAnswerBoundSeconds() { return centreAnswerBound().load(); }

void RollingRebalance::setCentreAnswerBoundSecondsForTesting(std::optional<double> seconds) {
  // Nothing, zero, a negative number, an infinity or NaN all restore the default bound.
  const bool usable = seconds && std::isfinite(*seconds) && *seconds > 0;
  centreAnswerBound().store(usable ? *seconds : kCentreAnswerBoundSeconds);
}

void RollingRebalance::setRollingWaitHooksForTesting(RollingWaitHooks hooks) {
  std::lock_guard lock(waitHooksMutex());
  waitHooks() = std::move(hooks);
}

// One serial queue for the whole process, so rolling operations do not overlap between reading the
// records and writing them. The pointer is not freed, which keeps the queue usable during exit.
const dispatch::QueuePtr& RollingRebalance::rollingTimestampQueue() {
  static const dispatch::QueuePtr* queue = new dispatch::QueuePtr(dispatch::makeSerialQueue("app.belltide.core.rollingTimestamp"));
  return *queue;
}

ns::Error RollingRebalance::rollingTimestampErrorWithCode(std::int64_t code, const std::string& message) {
  ns::Error error = ns::Error::make(kErrorDomain, code, message);
  error.userInfo["NSLocalizedDescription"] = message;
  return error;
}

// Turns usable records into states sorted by public id. An unusable record is skipped, and since
// the rebalance writes back only what became a state, skipping also drops it from the store. Only
// for the required id does the same defect become an error.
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
      // One occurrence is enough as a probe; the real number depends on the quota, which is dealt
      // later.
      auto first = R::rollingTimestampOccurrencesFromTrigger(*trigger, nowMs, 1);
      // An occurrence the calendar cannot break into date fields can never be scheduled.
      if (first.empty() || !R::rollingInternalNotificationIdForPublicId(publicId, first.front()) ||
          !rollingOneShotTriggerForOccurrenceMs(first.front())) {
        if (required) return invalid(kNoFutureOccurrenceMessage);
        continue;
      }
      RebalanceState state;
      state.publicId = publicId;
      state.notification = *notification;
      state.trigger = *trigger;
      // The fallback when the record has no numeric creation time. A floating-point value is
      // saturated to the 64-bit range instead of being cast, since casting a double out of range
      // is undefined.
      state.createdAtMs = nowMs;
      if (const ns::Value* created = recordMember(record, "createdAtMs"); created && created->is_number()) {
        state.createdAtMs = created->is_number_float() ? ns::saturatingInt64(created->get<double>())
                                                       : R::rollingIntegerNumberFromObject(created, true, true).value_or(nowMs);
      }
      states.push_back(std::move(state));
    }
  }
  // Also reached when the required id is empty, because empty keys are skipped before they can be
  // marked as seen.
  if (requiredPublicId && !requiredSeen) return invalid(kRecordNotFoundMessage);
  // The order matters for dealing: leftover slots go to the front, so the same records get the
  // same quotas each time.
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

// Shares the budget left by foreign requests in rounds: one slot for each state, then one more per
// round up to the target. With 7 slots free, 3 states and a target of at least 3, the first round
// leaves 4, the second leaves 1, and the quotas end as 3, 2 and 2. When not even one slot each is
// available, the whole deal fails and no state is favoured.
ns::Status RollingRebalance::dealRollingQuotas(std::vector<RebalanceState>& states, std::int64_t foreignPendingCount) {
  // Foreign requests may exceed the budget; the clamp makes that zero slots, which still succeeds
  // when there are no states.
  std::int64_t available = std::max<std::int64_t>(0, R::rollingPendingBudget() - foreignPendingCount);
  const auto count = static_cast<std::int64_t>(states.size());
  if (count > available) return rollingTimestampErrorWithCode(RollingErrorBudget, kBudgetMessage);
  for (auto& state : states) state.quota = 1;
  available -= count;
  // A round that gives nothing means every state is at the target, and ends the loop with slots to
  // spare.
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

std::int64_t RollingRebalance::rollingSchedulingNowMs(std::int64_t nowMs) {
  // A one-shot trigger names whole seconds: one in the clock's current second is already past
  // for the centre.
  const double seconds = std::floor(ns::Clock::now().secondsSince1970);
  auto lastMsOfThisSecond = R::millisecondsFromSeconds(seconds);
  if (!lastMsOfThisSecond) return nowMs;
  // Occurrences must be strictly later than this result, so they start with the next whole second:
  // at 10.4 seconds the result is 10999 and the earliest candidate is 11000. A later nowMs from
  // the caller wins.
  return std::max(nowMs, *lastMsOfThisSecond + 999);
}

ns::Status RollingRebalance::prepareRollingRebalanceDesiredSchedulesForStates(std::vector<RebalanceState>& states,
                                                                             std::int64_t nowMs) {
  // With no pending identifiers, each planned occurrence counts as new and gets a request.
  return prepareRollingRebalanceDesiredSchedulesForStates(states, nowMs, {}, std::nullopt);
}

ns::Status RollingRebalance::prepareRollingRebalanceDesiredSchedulesForStates(
    std::vector<RebalanceState>& states, std::int64_t nowMs, const std::set<std::string>& pendingIdentifiers,
    const std::optional<std::string>& refreshPublicId) {
  struct Plan {
    // ids, occurrences and triggers are filled together and share one index.
    std::vector<std::string> ids;
    std::vector<std::int64_t> occurrences;
    std::vector<std::shared_ptr<un::UNCalendarNotificationTrigger>> triggers;
    // Kept when the loop plans again, so content is built at most once per state. That also ends
    // the loop: a further pass follows only when something was built, and there are finitely many
    // states.
    std::optional<un::UNNotificationContent> content;
  };
  std::vector<Plan> plans(states.size());
  auto submitted = [&](const RebalanceState& state, const std::string& id) {
    // Already pending requests are left alone, except those of the refreshed trigger, whose
    // content may have changed.
    return !pendingIdentifiers.count(id) || (refreshPublicId && state.publicId == *refreshPublicId);
  };

  // Content is built only for triggers with something to submit, and it may wait for downloads:
  // the occurrences are chosen after it, against the clock as it then is, and chosen again when
  // the wait moved them on.
  for (;;) {
    // Read anew in each pass, since building content may have taken long enough for the first
    // chosen occurrence to go by.
    const std::int64_t now = rollingSchedulingNowMs(nowMs);
    const ns::Calendar calendar = ns::Calendar::current();
    for (std::size_t i = 0; i < states.size(); ++i) {
      RebalanceState& state = states[i];
      Plan& plan = plans[i];
      plan.ids.clear();
      plan.occurrences.clear();
      plan.triggers.clear();
      if (state.quota <= 0) continue;
      auto occurrences = R::rollingTimestampOccurrencesFromTrigger(state.trigger, now, state.quota);
      if (occurrences.empty()) return invalid(kNoFutureOccurrenceMessage);
      for (std::int64_t occurrence : occurrences) {
        if (static_cast<std::int64_t>(plan.ids.size()) >= state.quota) break;
        auto identifier = R::rollingInternalNotificationIdForPublicId(state.publicId, occurrence);
        if (!identifier) return invalid(kIdentifierFailureMessage);
        auto trigger = rollingOneShotTriggerForOccurrenceMs(occurrence, calendar);
        if (!trigger) break;  // past what the calendar can name: the series ends here
        // A repeated identifier would be recorded twice while the centre holds a single request
        // for it.
        if (std::find(plan.ids.begin(), plan.ids.end(), *identifier) != plan.ids.end()) continue;
        plan.ids.push_back(std::move(*identifier));
        plan.occurrences.push_back(occurrence);
        plan.triggers.push_back(std::move(trigger));
      }
      // Here the calendar could not name even the first occurrence, so the state has nothing to
      // schedule.
      if (plan.ids.empty()) return invalid(kNoFutureOccurrenceMessage);
    }
    bool built = false;
    for (std::size_t i = 0; i < states.size(); ++i) {
      Plan& plan = plans[i];
      if (plan.content) continue;
      bool needed = std::any_of(plan.ids.begin(), plan.ids.end(),
                                [&](const std::string& id) { return submitted(states[i], id); });
      if (!needed) continue;
      plan.content = triggerNotificationContentForNotification(states[i].notification, states[i].trigger);
      built = true;
    }
    // Nothing was built in this pass, so no download came between choosing the occurrences and
    // using them, and the plans stand.
    if (!built) break;
  }

  for (std::size_t i = 0; i < states.size(); ++i) {
    RebalanceState& state = states[i];
    Plan& plan = plans[i];
    if (state.quota <= 0) continue;
    std::map<std::string, un::UNNotificationRequest> requests;
    ns::Value scheduledIds = ns::Value::array();
    for (std::size_t j = 0; j < plan.ids.size(); ++j) {
      const std::string& id = plan.ids[j];
      // Each planned identifier is recorded, also one that is already pending and gets no new
      // request. The record therefore lists the full schedule, not just this round's additions.
      scheduledIds.push_back(id);
      if (!submitted(state, id)) continue;
      // The content is present here: an identifier that needs submitting made the loop above build
      // it before it could end.
      requests.emplace(id, un::UNNotificationRequest::requestWithIdentifier(
                               id, rollingContentFromContent(*plan.content, state.publicId, plan.occurrences[j], id),
                               plan.triggers[j]));
    }
    state.updatedRecord = ns::Value{{"publicId", state.publicId},
                                    {"notification", state.notification},
                                    {"trigger", state.trigger},
                                    {"scheduledIds", std::move(scheduledIds)},
                                    {"lastScheduledOccurrenceMs", plan.occurrences.back()},
                                    {"createdAtMs", state.createdAtMs}};
    state.desiredIds = std::move(plan.ids);
    state.desiredRequests = std::move(requests);
  }
  return ns::Status::success();
}

un::UNNotificationContent RollingRebalance::triggerNotificationContentForNotification(const ns::Value& notification,
                                                                                     const ns::Value& trigger) {
  un::UNNotificationContent content =
      BelltideCore::buildNotificationContent(notification, trigger.is_object() ? &trigger : nullptr);
  const ns::Value* ios = ns::readObject(notification, "ios");
  // Without communication info the plain content is final. With it, the sender is attached through
  // an intent, and a failed attachment falls back to the plain content, so the reminder is still
  // scheduled.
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
  auto trigger = rollingOneShotTriggerForOccurrenceMs(occurrenceMs);
  if (!trigger) return invalid(kNoFutureOccurrenceMessage);
  return un::UNNotificationRequest::requestWithIdentifier(
      *identifier, rollingContentFromContent(content, publicId, occurrenceMs, *identifier), std::move(trigger));
}

un::UNNotificationContent RollingRebalance::rollingContentFromContent(const un::UNNotificationContent& content,
                                                                      const std::string& publicId,
                                                                      std::int64_t occurrenceMs,
                                                                      const std::string& internalId) {
  un::UNNotificationContent copy = content;
  // User info of another type could not take keys, so it is replaced by an empty object first.
  if (!copy.userInfo.is_object()) copy.userInfo = ns::Value::object();
  // Read back by rollingPublicIdForRequest when a prefixed identifier cannot be parsed.
  copy.userInfo[R::kPublicIdKey] = publicId;
  copy.userInfo[R::kOccurrenceMsKey] = occurrenceMs;
  copy.userInfo[R::kInternalIdKey] = internalId;
  return copy;
}

std::shared_ptr<un::UNCalendarNotificationTrigger> RollingRebalance::rollingOneShotTriggerForOccurrenceMs(
    std::int64_t occurrenceMs) {
  return rollingOneShotTriggerForOccurrenceMs(occurrenceMs, ns::Calendar::current());
}

namespace {

// Whether the local date fields of a moment name it alone: not when the clocks go back and show
// the same time twice (the fields, read in the zone, would name the first).
bool rollingLocalTimeNamesOnly(const ns::Calendar& calendar, const ns::DateComponents& fields, ns::Date date) {
  auto named = calendar.dateFromComponents(fields);
  // Catches the second of two equal local times: the fields lead back to the first moment, which
  // differs from the date.
  if (!named || named->secondsSince1970 != date.secondsSince1970) return false;
  const ns::TimeZone zone = calendar.timeZone();
  auto change = zone.nextDaylightSavingTimeTransitionAfterDate(date);
  // A zone with no further change cannot repeat this local time later on.
  if (!change) return true;
  const int before = zone.secondsFromGMT(date);
  const int after = zone.secondsFromGMT(*change);
  // Clocks that go forward, or keep their offset, skip local times or leave them be, but repeat
  // none.
  if (after >= before) return true;
  // The moment at which the same local time would show again after the change. Say the offset
  // drops from 7200 to 3600 at 01:00 UTC: 00:30 UTC reads 02:30, and an hour later, at 01:30 UTC,
  // the clock reads 02:30 again, so the time is ambiguous. For 23:30 UTC the candidate is 00:30,
  // still before the change, so that local time is unique.
  ns::Date again = date.adding(before - after);
  return again < *change || zone.secondsFromGMT(again) != after;
}

}  // namespace

std::shared_ptr<un::UNCalendarNotificationTrigger> RollingRebalance::rollingOneShotTriggerForOccurrenceMs(
    std::int64_t occurrenceMs, const ns::Calendar& calendar) {
  using U = ns::CalendarUnit;
  // Whole seconds: the milliseconds are dropped.
  ns::Date date = ns::Date::fromSeconds(static_cast<double>(occurrenceMs / 1000));
  auto components = calendar.components({U::year, U::month, U::day, U::hour, U::minute, U::second}, date);
  // The fields must also lead back to a date; a moment that fails either way gives null, which
  // callers read as the end of what can be scheduled.
  if (!components || !calendar.dateFromComponents(*components)) return nullptr;
  components->timeZone.reset();
  components->calendar.reset();
  // Local time follows the device's zone, except where it is repeated: there the offset says
  // which of the two moments is meant.
  if (!rollingLocalTimeNamesOnly(calendar, *components, date)) {
    // The fixed offset in force at this very moment, not the zone itself, which would leave the
    // two moments indistinguishable.
    components->timeZone = ns::TimeZone::forSecondsFromGMT(calendar.timeZone().secondsFromGMT(date));
  }
  return un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(std::move(*components), false);
}

void RollingRebalance::removeRollingPendingRequestsForIds(const std::vector<std::string>& identifiers,
                                                          un::UNUserNotificationCenter& center) {
  if (identifiers.empty()) return;
  center.removePendingNotificationRequestsWithIdentifiers(identifiers);
}

// Hands the requests over on the main queue and blocks until all are answered or the bound runs
// out. Returns the first error, while possiblyAdded collects the requests that may now be pending,
// which is what a rollback needs even after a partial failure.
std::optional<ns::Error> RollingRebalance::scheduleRollingNotificationRequests(
    const std::vector<un::UNNotificationRequest>& requests, un::UNUserNotificationCenter& center,
    std::set<std::string>* possiblyAdded) {
  if (requests.empty()) return std::nullopt;
  struct Outcome {
    dispatch::Group group;
    std::mutex mutex;  // the answers' bookkeeping
    std::optional<ns::Error> firstError;
    std::set<std::string> added;
    // Held while a request is handed to the centre, so that giving up cannot fall between the
    // look at `abandoned` and the hand-over: whatever the caller removes afterwards then reaches
    // the centre after every addition that was made. Never held together with `mutex` by the
    // rolling queue; an answer given at once, inside the hand-over, takes only `mutex`.
    std::mutex handOver;
    bool abandoned = false;            // the wait gave up: additions not yet handed over are not made
    std::set<std::string> handedOver;  // guarded by handOver
  };
  // Shared with the main-queue block and each answer, because both can outlive the wait.
  auto outcome = std::make_shared<Outcome>();
  // Entered in full before the block is queued, so the wait cannot end while some requests have
  // not yet been handed over.
  for (std::size_t i = 0; i < requests.size(); ++i) outcome->group.enter();
  un::UNUserNotificationCenter* target = &center;
  dispatch::mainQueue()->async([requests, target, outcome] {
    const RollingWaitHooks hooks = currentWaitHooks();
    for (const auto& request : requests) {
      std::lock_guard handing(outcome->handOver);
      if (outcome->abandoned) return;
      if (hooks.beforeAdd) hooks.beforeAdd(request.identifier);
      // Noted before the call, so a request that gets no answer is still known to have been handed
      // over.
      outcome->handedOver.insert(request.identifier);
      // An answer the centre lets go of unsent counts as lost: the request may or may not be there.
      auto answered = ns::OnceCompletion<std::optional<ns::Error>, bool>::answeringWhenDropped(
          [outcome, id = request.identifier](std::optional<ns::Error> error, bool lost) {
            {
              std::lock_guard lock(outcome->mutex);
              if (lost) {
                if (!outcome->firstError) outcome->firstError = rollingTimestampErrorWithCode(RollingErrorCentreSilent, kCentreSilentMessage);
                // Recorded as possibly added although it is also an error, since a rollback must
                // remove it if it did arrive.
                outcome->added.insert(id);
              } else if (error) {
                if (!outcome->firstError) outcome->firstError = std::move(error);
              } else {
                outcome->added.insert(id);
              }
            }
            // Left after the mutex is released and the result stored, so a complete wait finds
            // every answer recorded.
            outcome->group.leave();
          },
          std::nullopt, true);
      target->addNotificationRequest(request, [answered](std::optional<ns::Error> error) { (void)answered(std::move(error), false); });
    }
  });
  // One bound covers the whole batch, not each request.
  const bool complete = outcome->group.wait(centreAnswerBoundSeconds());
  std::set<std::string> handedOver;
  if (!complete) {
    if (const RollingWaitHooks hooks = currentWaitHooks(); hooks.boundExpired) hooks.boundExpired();
    // Waits for a hand-over in progress to finish. Once the flag is set the main-queue block stops
    // before its next request, so the copied set is final.
    std::lock_guard handing(outcome->handOver);
    outcome->abandoned = true;
    handedOver = outcome->handedOver;
  }
  std::lock_guard lock(outcome->mutex);
  if (!complete) {
    if (!outcome->firstError) outcome->firstError = rollingTimestampErrorWithCode(RollingErrorCentreSilent, kCentreSilentMessage);
    // A request handed over whose answer has not come may be pending or may still arrive.
    outcome->added.insert(handedOver.begin(), handedOver.end());
  }
  // Merged into the caller's set, also on success.
  if (possiblyAdded) possiblyAdded->insert(outcome->added.begin(), outcome->added.end());
  return outcome->firstError;
}

void RollingRebalance::rollbackRollingRebalanceRemovedRequests(const std::vector<un::UNNotificationRequest>& removed,
                                                               const std::vector<std::string>& addedNewIdentifiers,
                                                               un::UNUserNotificationCenter& center) {
  // The new requests go first, so the restored ones do not compete with them for the centre's
  // limited number of pending requests.
  removeRollingPendingRequestsForIds(addedNewIdentifiers, center);
  // The result is dropped because the caller already has the failure it will report; restoring is
  // a single attempt.
  if (!removed.empty()) (void)scheduleRollingNotificationRequests(removed, center, nullptr);
}

// Compares the key sets only: equal sizes and every written key present mean the same keys.
// Differing contents under a key are not noticed.
bool RollingRebalance::persistedRollingRecords(const ns::Value& readBack, const ns::Value& written) {
  if (!readBack.is_object() || !written.is_object() || readBack.size() != written.size()) return false;
  for (auto it = written.begin(); it != written.end(); ++it) {
    if (!readBack.contains(it.key())) return false;
  }
  return true;
}

namespace {

// What is pending, as the rebalance sees it.
struct PendingSurvey {
  std::set<std::string> identifiers;
  std::map<std::string, un::UNNotificationRequest> byIdentifier;
  std::vector<std::string> rolling;    // identifiers with the rolling prefix
  std::vector<std::string> refreshed;  // the plain request that the refreshed trigger replaces
  std::int64_t foreignCount = 0;       // everything else, which counts against the budget
};

PendingSurvey surveyPending(const std::vector<un::UNNotificationRequest>& pending,
                            const std::optional<std::string>& refreshPublicId) {
  PendingSurvey survey;
  survey.identifiers = RollingRebalance::pendingIdentifierSetFromRequests(pending);
  for (const auto& request : pending) {
    const std::string& id = request.identifier;
    if (id.empty()) continue;
    survey.byIdentifier.insert_or_assign(id, request);
    // Decided by prefix alone, so a prefixed request that does not parse is treated as rolling and
    // removed as unwanted, rather than using up the budget as foreign.
    if (R::isPotentialRollingInternalNotificationId(id)) {
      survey.rolling.push_back(id);
    } else if (refreshPublicId && id == *refreshPublicId) {
      survey.refreshed.push_back(id);
    } else {
      ++survey.foreignCount;
    }
  }
  return survey;
}

// What the rebalance changes in the centre, and what a failure puts back.
struct RebalanceChanges {
  std::vector<std::string> removals;
  std::vector<un::UNNotificationRequest> additions;
  // The additions that were not pending before. A rollback withdraws only these, since a
  // re-submitted request is overwritten by its earlier version.
  std::vector<std::string> newIds;
  // The removed requests, and the earlier versions of the refreshed trigger's requests that the
  // re-submission replaces.
  std::vector<un::UNNotificationRequest> restorable;
};

// Compares wanted with pending identifiers. If occurrences 1000 and 2000 of a trigger are pending
// and 2000 and 3000 are wanted, 1000 is removed, 3000 is added and 2000 stays untouched. When that
// trigger is being refreshed, 2000 is submitted again too, and its old version is kept for a
// rollback.
RebalanceChanges changesFor(const std::vector<RollingRebalance::RebalanceState>& states, const PendingSurvey& survey,
                            const std::optional<std::string>& refreshPublicId) {
  std::set<std::string> wanted;
  for (const auto& state : states) wanted.insert(state.desiredIds.begin(), state.desiredIds.end());
  RebalanceChanges changes;
  for (const auto& id : survey.rolling) {
    if (!wanted.count(id)) changes.removals.push_back(id);
  }
  changes.removals.insert(changes.removals.end(), survey.refreshed.begin(), survey.refreshed.end());
  // The lookup cannot fail, because each removal came from the survey that filled the map.
  for (const auto& id : changes.removals) changes.restorable.push_back(survey.byIdentifier.at(id));

  for (const auto& state : states) {
    bool refreshed = refreshPublicId && state.publicId == *refreshPublicId;
    for (const auto& id : state.desiredIds) {
      bool isNew = !survey.identifiers.count(id);
      if (!isNew && !refreshed) continue;
      // Relies on the plan having used the same rule, new or refreshed, to decide which
      // identifiers get a request; if the two conditions drift apart, this lookup throws.
      changes.additions.push_back(state.desiredRequests.at(id));
      if (isNew) {
        changes.newIds.push_back(id);
      } else {
        changes.restorable.push_back(survey.byIdentifier.at(id));
      }
    }
  }
  return changes;
}

// Makes the changes in the centre and writes the records; on any failure the centre and the
// store go back to what they held.
ns::Status applyRebalance(const RebalanceChanges& changes, const ns::Value& updatedRecords,
                          un::UNUserNotificationCenter& center) {
  // Read before anything changes, to have something to write back if saving fails.
  const ns::Value previousRecords = R::getRollingTimestampTriggers();
  // Removal comes before adding, so stale requests do not take up room the new ones need.
  RollingRebalance::removeRollingPendingRequestsForIds(changes.removals, center);
  std::set<std::string> possiblyAdded;
  // Captures by reference, so it sees what possiblyAdded holds when it is called, not the empty
  // set of this point.
  auto rollBack = [&] {
    std::vector<std::string> addedNew;
    for (const auto& id : changes.newIds) {
      if (possiblyAdded.count(id)) addedNew.push_back(id);
    }
    RollingRebalance::rollbackRollingRebalanceRemovedRequests(changes.restorable, addedNew, center);
  };
  // The store has not been written yet, so undoing the centre's changes is enough here.
  if (auto error = RollingRebalance::scheduleRollingNotificationRequests(changes.additions, center, &possiblyAdded)) {
    rollBack();
    return *error;
  }

  // Saved last, so the new schedule is not recorded before the centre has accepted it.
  bool durable = R::setRollingTimestampTriggers(updatedRecords);
  if (!durable || !RollingRebalance::persistedRollingRecords(R::getRollingTimestampTriggers(), updatedRecords)) {
    // The failed write is still waiting in the preferences object and would otherwise reach the
    // disk later, so the earlier records are written over it.
    rollBack();
    (void)R::setRollingTimestampTriggers(previousRecords);
    return RollingRebalance::rollingTimestampErrorWithCode(RollingRebalance::RollingErrorPersist,
                                                           RollingRebalance::kPersistMessage);
  }
  return ns::Status::success();
}

}  // namespace

ns::Status RollingRebalance::rebalanceRollingTimestampTriggerRecords(
    const ns::Value& records, un::UNUserNotificationCenter& center,
    const std::vector<un::UNNotificationRequest>& pending, std::int64_t nowMs,
    const std::optional<std::string>& refreshPublicId, const std::optional<std::string>& requiredPublicId) {
  // Everything from here to applyRebalance only reads and plans, so an early return leaves the
  // pending requests and the stored records as they were.
  auto built = rollingRebalanceStatesFromRecords(records, nowMs, requiredPublicId);
  if (!built.ok()) return built.error();
  // A reference into the result, so the quotas and plans filled in below land in the same states.
  std::vector<RebalanceState>& states = built.value();

  const PendingSurvey survey = surveyPending(pending, refreshPublicId);
  if (auto dealt = dealRollingQuotas(states, survey.foreignCount); !dealt.ok()) return dealt;
  if (auto prepared =
          prepareRollingRebalanceDesiredSchedulesForStates(states, nowMs, survey.identifiers, refreshPublicId);
      !prepared.ok()) {
    return prepared;
  }

  // Starts empty instead of from the given records, which is how records that gave no state leave
  // the store.
  ns::Value updatedRecords = ns::Value::object();
  for (const auto& state : states) {
    if (!state.updatedRecord.is_null()) updatedRecords[state.publicId] = state.updatedRecord;
  }
  if (requiredPublicId && !updatedRecords.contains(*requiredPublicId)) return invalid(kNoFutureOccurrenceMessage);
  return applyRebalance(changesFor(states, survey, refreshPublicId), updatedRecords, center);
}
