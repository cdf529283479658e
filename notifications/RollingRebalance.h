#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/usernotifications/UNNotificationRequest.h"
#include "platform/usernotifications/UNNotificationTrigger.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The rolling rebalance: shares the pending budget among the rolling triggers, keeps each one's
// window of one-shot requests in the notification centre, and on success rewrites the record
// store to say exactly what is scheduled. Runs only on the rolling queue; it waits, within a bound,
// for the centre and for additions it posts to the main queue.
namespace RollingRebalance {

inline constexpr const char* kErrorDomain = "app.belltide.core";
enum RollingErrorCode : std::int64_t {
  RollingErrorInvalidTrigger = 1,
  RollingErrorBudget = 2,
  RollingErrorPersist = 3,
  RollingErrorCentreSilent = 4,
};
inline constexpr const char* kMissingIdMessage = "BelltideCore: Rolling timestamp trigger requires a notification id.";
inline constexpr const char* kInvalidRecordMessage =
    "BelltideCore: Rolling timestamp trigger requires a valid notification and trigger record.";
inline constexpr const char* kNoFutureOccurrenceMessage =
    "BelltideCore: Rolling timestamp trigger did not produce any future occurrences.";
inline constexpr const char* kRecordNotFoundMessage =
    "BelltideCore: Rolling timestamp trigger record was not found for rebalance.";
inline constexpr const char* kIdentifierFailureMessage =
    "BelltideCore: Failed to create rolling timestamp notification identifier.";
inline constexpr const char* kBudgetMessage =
    "BelltideCore: iOS rolling timestamp trigger budget cannot allocate one occurrence per active trigger.";
inline constexpr const char* kPersistMessage =
    "BelltideCore: Failed to persist rolling timestamp trigger records after rebalance.";
inline constexpr const char* kCentreSilentMessage =
    "BelltideCore: The notification centre did not answer a rolling timestamp trigger operation.";
// How long the rolling queue waits for one answer of the centre (or of the main queue, where
// additions are made) before the operation gives up with the centre-silent error: far beyond
// any answer that is merely slow, so that one lost answer cannot stall every later operation.
inline constexpr double kCentreAnswerBoundSeconds = 60;
// The bound in force: kCentreAnswerBoundSeconds unless a test shortened it.
double centreAnswerBoundSeconds();
// A positive finite number of seconds, or nothing for the default again.
void setCentreAnswerBoundSecondsForTesting(std::optional<double> seconds);

// Points where a test can hold a thread to fix the order of events around additions whose
// answers are late.
struct RollingWaitHooks {
  // On the main queue, between the look at whether the rolling queue still waits and the hand-over
  // of the request to the centre.
  std::function<void(const std::string& identifier)> beforeAdd;
  // On the rolling queue, when the wait for the additions' answers has run out, before the
  // additions not yet handed over are given up.
  std::function<void()> boundExpired;
};
// Empty hooks (the default) do nothing.
void setRollingWaitHooksForTesting(RollingWaitHooks hooks);

struct RebalanceState {
  std::string publicId;
  ns::Value notification;
  ns::Value trigger;
  std::int64_t createdAtMs = 0;
  std::int64_t quota = 0;
  std::vector<std::string> desiredIds;  // earliest first
  std::map<std::string, un::UNNotificationRequest> desiredRequests;
  ns::Value updatedRecord;  // null until the desired schedule is prepared
};

// The serial queue "app.belltide.core.rollingTimestamp", made on first use.
const dispatch::QueuePtr& rollingTimestampQueue();
ns::Error rollingTimestampErrorWithCode(std::int64_t code, const std::string& message);

ns::Status rebalanceRollingTimestampTriggerRecords(const ns::Value& records, un::UNUserNotificationCenter& center,
                                                   const std::vector<un::UNNotificationRequest>& pending,
                                                   std::int64_t nowMs,
                                                   const std::optional<std::string>& refreshPublicId,
                                                   const std::optional<std::string>& requiredPublicId);

ns::Result<std::vector<RebalanceState>> rollingRebalanceStatesFromRecords(
    const ns::Value& records, std::int64_t nowMs, const std::optional<std::string>& requiredPublicId);
// Plain byte-wise ordering of the public ids.
bool compareRollingRebalanceState(const RebalanceState& a, const RebalanceState& b);
std::set<std::string> pendingIdentifierSetFromRequests(const std::vector<un::UNNotificationRequest>& requests);
// One slot per state, then the rest one at a time in public-id order, at most 32 each; the
// budget error when the free slots cannot give every state one.
ns::Status dealRollingQuotas(std::vector<RebalanceState>& states, std::int64_t foreignPendingCount);
// Fills the desired identifiers and updated record of every state with a positive quota, and a
// request for each identifier that is to be submitted: those not pending, and all of the
// refreshed trigger's. Content is built only for states that submit something; occurrences are
// chosen after it is built (it may wait for downloads), never in the clock's current second.
ns::Status prepareRollingRebalanceDesiredSchedulesForStates(std::vector<RebalanceState>& states, std::int64_t nowMs,
                                                            const std::set<std::string>& pendingIdentifiers,
                                                            const std::optional<std::string>& refreshPublicId);
// The same with nothing pending: every identifier gets its request.
ns::Status prepareRollingRebalanceDesiredSchedulesForStates(std::vector<RebalanceState>& states, std::int64_t nowMs);
// The moment after which occurrences may be scheduled: now, or the end of the clock's current
// second when that is later.
std::int64_t rollingSchedulingNowMs(std::int64_t nowMs);

un::UNNotificationContent triggerNotificationContentForNotification(const ns::Value& notification,
                                                                    const ns::Value& trigger);
ns::Result<un::UNNotificationRequest> rollingNotificationRequestForPublicId(const std::string& publicId,
                                                                            std::int64_t occurrenceMs,
                                                                            const un::UNNotificationContent& content);
un::UNNotificationContent rollingContentFromContent(const un::UNNotificationContent& content,
                                                    const std::string& publicId, std::int64_t occurrenceMs,
                                                    const std::string& internalId);
// Date fields in the device's calendar, with the zone's offset where the local time happens twice;
// null for a moment the calendar cannot name.
std::shared_ptr<un::UNCalendarNotificationTrigger> rollingOneShotTriggerForOccurrenceMs(std::int64_t occurrenceMs);
std::shared_ptr<un::UNCalendarNotificationTrigger> rollingOneShotTriggerForOccurrenceMs(std::int64_t occurrenceMs,
                                                                                        const ns::Calendar& calendar);

void removeRollingPendingRequestsForIds(const std::vector<std::string>& identifiers,
                                        un::UNUserNotificationCenter& center);
// Adds every request (on the main queue) and waits, within the bound, for all completions; the
// first error reported, or the centre-silent error when an answer was lost or late.
// `possiblyAdded` receives the identifiers that may now be pending: those added, and those handed
// to the centre whose answer never came. When the wait gives up, the additions not yet handed over
// are never made, and those handed over reach the centre before anything the caller does next.
std::optional<ns::Error> scheduleRollingNotificationRequests(const std::vector<un::UNNotificationRequest>& requests,
                                                             un::UNUserNotificationCenter& center,
                                                             std::set<std::string>* possiblyAdded);
void rollbackRollingRebalanceRemovedRequests(const std::vector<un::UNNotificationRequest>& removed,
                                             const std::vector<std::string>& addedNewIdentifiers,
                                             un::UNUserNotificationCenter& center);
bool persistedRollingRecords(const ns::Value& readBack, const ns::Value& written);
}  // namespace RollingRebalance
