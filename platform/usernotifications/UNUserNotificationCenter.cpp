/*
 * Accepts notification requests, keeps them in a store on the device, delivers them when due and
 * passes the user's responses to the app's delegate. Work on the store runs on one serial queue,
 * which also guards the timer and fault-logging state, while delegate calls are normally made on
 * the main queue. A request with a trigger is stored as pending; a timer set for the earliest fire
 * date takes what is due, shows it and sets itself again. Completions go through one function so
 * that tests can delay, hold or drop them.
 */
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OnceCompletion.h"
#include "platform/foundation/TimeZone.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/CentreStore.h"
#include "platform/usernotifications/UNError.h"
#include "platform/usernotifications/UNNotificationAttachment.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace un {
namespace {

constexpr const char* kStatusKey = "authorizationStatus";
constexpr const char* kOptionsKey = "authorizationOptions";
constexpr const char* kBadgeKey = "badge";
constexpr const char* kAnswerSetting = "notificationAuthorization";
constexpr const char* kPreviewsSetting = "notificationShowPreviews";
constexpr const char* kZoneKey = "scheduledInTimeZone";
constexpr const char* kLastCheckKey = "lastDeliveryCheck";
// After a delivery that could not be written, seconds until the next try.
constexpr double kDeliveryRetrySeconds = 60;

std::mutex& foregroundMutex() {
  // Allocated once and never freed, so the mutex and the provider below stay usable while other
  // static objects are being destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}
std::function<bool()>& foregroundProvider() {
  static auto* p = new std::function<bool()>([] {
    return ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Active;
  });
  return *p;
}

bool appInForeground() {
  // The provider is copied under the lock and called outside it, so one that takes long or calls
  // setForegroundProvider cannot block on this mutex. An empty provider counts as not in the
  // foreground.
  std::function<bool()> provider;
  {
    std::lock_guard lock(foregroundMutex());
    provider = foregroundProvider();
  }
  return provider && provider();
}

// Text with no leading number, or a number too large for a long, gives the fallback, because stol
// throws for both. Trailing text is ignored: "12x" reads as 12.
long readLong(const std::optional<std::string>& text, long fallback) {
  if (!text) return fallback;
  try {
    return std::stol(*text);
  } catch (...) {
    return fallback;
  }
}

double readDouble(const std::optional<std::string>& text, double fallback) {
  if (!text) return fallback;
  try {
    return std::stod(*text);
  } catch (...) {
    return fallback;
  }
}

struct PresentationOptionName {
  unsigned option;
  const char* name;
};
// The order of the rows is the order of the names in the log line: sound and badge together are
// logged as "badge, sound".
constexpr PresentationOptionName kPresentationOptionNames[] = {
    {UNNotificationPresentationOptionBadge, "badge"},   {UNNotificationPresentationOptionSound, "sound"},
    {UNNotificationPresentationOptionAlert, "alert"},   {UNNotificationPresentationOptionList, "list"},
    {UNNotificationPresentationOptionBanner, "banner"},
};

// What a person would see and hear of a foreground presentation, as one line.
void logPresentation(const std::string& identifier, unsigned options) {
  std::string names;
  for (const auto& [option, name] : kPresentationOptionNames) {
    if ((options & option) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (names.empty()) {
    ns::logf("Not presenting notification %@ in the foreground", {identifier});
  } else {
    ns::logf("Presenting notification %@ in the foreground: %@", {identifier, names});
  }
}

// Makes a delegate's handler that passes on only its first call, and answers with the defaults
// when the delegate lets it go uncalled.
template <class... Args>
std::function<void(Args...)> once(std::function<void(Args...)> f, std::type_identity_t<Args>... defaults) {
  return ns::OnceCompletion<Args...>::answeringWhenDropped(std::move(f), defaults...).handler();
}

}  // namespace

// ---- Faults ------------------------------------------------------------------------------------

void UNFaultInjection::failAddForIdentifier(std::string identifier, ns::Error error) {
  std::lock_guard lock(mutex_);
  byIdentifier_.insert_or_assign(std::move(identifier), std::move(error));
}

void UNFaultInjection::failNthAdd(int n, ns::Error error) {
  // Counts from the adds already seen: after two adds, n = 1 fails the third. The counter goes up
  // before it is compared, so an n of 0 or less never matches.
  std::lock_guard lock(mutex_);
  byCount_.insert_or_assign(addsSeen_ + n, std::move(error));
}

void UNFaultInjection::delayCompletions(double seconds) {
  std::lock_guard lock(mutex_);
  // NaN, infinity and negative values all mean no delay.
  delay_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void UNFaultInjection::withholdCompletions(bool withhold) {
  std::lock_guard lock(mutex_);
  withhold_ = withhold;
}

void UNFaultInjection::holdCompletions(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

// Held completions are destroyed, not called. The hold itself stays on, so later completions are
// still collected until holdCompletions(false) or reset().
void UNFaultInjection::releaseHeldCompletions() {
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(held_);
  }
  // Let go outside the lock: what a completion owns may answer as it goes.
  released.clear();
}

void UNFaultInjection::reset() {
  {
    std::lock_guard lock(mutex_);
    byIdentifier_.clear();
    byCount_.clear();
    addsSeen_ = 0;
    delay_ = 0;
    withhold_ = false;
    hold_ = false;
  }
  // Called after the block above has let go of the mutex, which this call locks again and which is
  // not recursive.
  releaseHeldCompletions();
}

// Called once for each add, and counts it whether or not it fails. A failure set by count is used
// up when it strikes, while one set by identifier strikes every add with that identifier until
// reset(). When both apply, the one set by count is returned and the other stays.
std::optional<ns::Error> UNFaultInjection::takeAddFailure(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  ++addsSeen_;
  if (auto it = byCount_.find(addsSeen_); it != byCount_.end()) {
    ns::Error e = it->second;
    byCount_.erase(it);
    return e;
  }
  if (auto it = byIdentifier_.find(identifier); it != byIdentifier_.end()) return it->second;
  return std::nullopt;
}

// ---- Centre ------------------------------------------------------------------------------------

UNUserNotificationCenter::UNUserNotificationCenter() : queue_(dispatch::makeSerialQueue("un.UNUserNotificationCenter")) {
  // The badge the app sets on its icon is kept with the centre's state, which outlives the app.
  // A change made here on the queue is stored already. Any other is stored as the application's
  // number when the write runs, not the number seen when it was queued: a write that runs after
  // later changes must not put an older count back.
  ui::UIApplication::setIconBadgeNumberObserver([this](long) {
    if (queue_->isCurrent()) return;
    queue_->async([this] {
      // Comes before the application's number is read, since opening a store sets that number from
      // the saved badge.
      auto s = store();
      if (s == nullptr) return;
      const std::string number = std::to_string(ui::UIApplication::sharedApplication().applicationIconBadgeNumber());
      // Skips the write when the stored count already matches.
      if (s->meta(kBadgeKey) != number) (void)s->setMeta(kBadgeKey, number);
    });
  });
}

UNUserNotificationCenter& UNUserNotificationCenter::current() {
  // Never destroyed, because queued blocks, timers and the badge observer all hold a plain pointer
  // to it.
  static auto* centre = new UNUserNotificationCenter;
  return *centre;
}

void UNUserNotificationCenter::setForegroundProvider(std::function<bool()> provider) {
  std::lock_guard lock(foregroundMutex());
  foregroundProvider() = std::move(provider);
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
  std::lock_guard lock(delegateMutex_);
  // Only a weak reference is kept, so the app must own its delegate; once it is gone this returns
  // null. The pointer handed out keeps the delegate alive for the length of a call.
  return delegate_.lock();
}

void UNUserNotificationCenter::setDelegate(const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = delegate;
}

// Gives the open store, opening it on first use. Call it on the queue: store_, timerAt_ and
// loggedFault_ have no lock of their own. Null means the file could not be opened, and each caller
// has to handle that.
std::shared_ptr<CentreStore> UNUserNotificationCenter::store() {
  std::filesystem::path file = ns::Device::path("Notifications/centre.sqlite");
  std::error_code ec;
  // The path is looked up on each call and the file checked, so a changed device folder or a
  // deleted file leads to a fresh store instead of writes to the old one.
  if (store_ && store_->file() == file && std::filesystem::exists(file, ec)) return store_;
  store_.reset();
  // The remembered timer was set for the old store's requests. Kept, it could make scheduleTimer()
  // think the new store's earliest date is already covered.
  timerAt_.reset();
  auto opened = CentreStore::open(file);
  if (!opened) {
    // Nearly every operation comes through here, so a failure is logged once for a path and again
    // only after an open has succeeded or the path has changed.
    if (loggedFault_ != file) ns::logf("UNUserNotificationCenter: %@", {opened.error().localizedDescription()});
    loggedFault_ = file;
    return nullptr;
  }
  loggedFault_.clear();
  store_ = std::shared_ptr<CentreStore>(std::move(opened.value()));
  // The saved count outlives the process and is put back on the icon. With none saved, the
  // application's number is left as it is. The observer this sets off returns at once, as it runs
  // on the queue.
  if (auto badge = store_->meta(kBadgeKey)) ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(readLong(badge, 0));
  // What came due while no process looked is delivered now.
  queue_->async([this] { deliverDueNotifications(); });
  return store_;
}

// Runs a completion on the caller's thread, which is the queue, unless a fault setting says
// otherwise. Holding is tested before withholding, so with both on the completion is kept. The
// faults lock is released before anything runs, because a completion may itself change the fault
// settings.
void UNUserNotificationCenter::finish(std::function<void()> completion) {
  if (!completion) return;
  double delay = 0;
  {
    std::lock_guard lock(faults_.mutex_);
    if (faults_.hold_) {
      faults_.held_.push_back(std::move(completion));
      return;
    }
    // A withheld completion is destroyed on return without being called.
    if (faults_.withhold_) return;
    delay = faults_.delay_;
  }
  if (delay > 0) {
    queue_->after(delay, std::move(completion));
  } else {
    completion();
  }
}

UNNotificationSettings UNUserNotificationCenter::currentSettings() {
  auto s = store();
  long status = s != nullptr ? readLong(s->meta(kStatusKey), 0) : 0;
  long options = s != nullptr ? readLong(s->meta(kOptionsKey), 0) : 0;
  // A number outside the enum's 0 to 4 counts as not yet determined, as do a missing store and
  // unreadable text.
  auto st = status >= 0 && status <= 4 ? static_cast<UNAuthorizationStatus>(status) : UNAuthorizationStatus::NotDetermined;
  return settingsFor(st, static_cast<unsigned>(options),
                     showPreviewsFromText(ns::DeviceSettings::get(kPreviewsSetting, "always")));
}

bool UNUserNotificationCenter::notificationsAllowed() {
  auto status = currentSettings().authorizationStatus;
  return status == UNAuthorizationStatus::Authorized || status == UNAuthorizationStatus::Provisional ||
         status == UNAuthorizationStatus::Ephemeral;
}

// Moves the stored status forward and adds the options asked for to those already granted. A
// status of Denied or Ephemeral matches no branch below, so asking again changes neither it nor
// the options.
void UNUserNotificationCenter::requestAuthorizationWithOptions(
    unsigned options, std::function<void(bool, std::optional<ns::Error>)> completionHandler) {
  queue_->async([this, options, completionHandler = std::move(completionHandler)] {
    auto s = store();
    if (s == nullptr) {
      finish([completionHandler] {
        if (completionHandler) completionHandler(false, makeUNError(UNErrorCodeNotificationsNotAllowed, "Notifications are not available."));
      });
      return;
    }
    auto status = static_cast<UNAuthorizationStatus>(std::clamp(readLong(s->meta(kStatusKey), 0), 0L, 4L));
    unsigned granted = static_cast<unsigned>(readLong(s->meta(kOptionsKey), 0));
    bool provisionalAsk = (options & UNAuthorizationOptionProvisional) != 0;
    if (status == UNAuthorizationStatus::NotDetermined && provisionalAsk) {
      status = UNAuthorizationStatus::Provisional;  // granted quietly, without asking
      // Options are bits that add up: asking for alert (4) with provisional (64) stores 68. A
      // later full approval for sound (2) then makes it 70.
      granted |= options;
    } else if (status == UNAuthorizationStatus::NotDetermined || status == UNAuthorizationStatus::Provisional) {
      // The simulated user answers the question.
      if (ns::DeviceSettings::get(kAnswerSetting, "allow") == "deny") {
        // A refusal leaves the granted bits untouched; settingsFor() shows every feature as
        // disabled for this status whatever they hold.
        status = UNAuthorizationStatus::Denied;
      } else {
        status = UNAuthorizationStatus::Authorized;
        granted |= options;
      }
    } else if (status == UNAuthorizationStatus::Authorized) {
      // Once authorised, further options are added without a new question.
      granted |= options;
    }
    ns::Status saved = s->setMeta(kStatusKey, std::to_string(static_cast<int>(status)));
    // The options are written only if the status was, so the first failure is the one reported.
    if (saved) saved = s->setMeta(kOptionsKey, std::to_string(granted));
    bool allowed = status != UNAuthorizationStatus::Denied;
    std::optional<ns::Error> error;
    if (!saved) error = saved.error();
    finish([completionHandler, allowed, error] {
      // A decision that could not be saved is reported as not granted, together with the error.
      if (completionHandler) completionHandler(allowed && !error, error);
    });
  });
}

void UNUserNotificationCenter::getNotificationSettingsWithCompletionHandler(
    std::function<void(UNNotificationSettings)> completionHandler) {
  queue_->async([this, completionHandler = std::move(completionHandler)] {
    auto settings = currentSettings();
    finish([completionHandler, settings] {
      if (completionHandler) completionHandler(settings);
    });
  });
}

void UNUserNotificationCenter::setNotificationCategories(std::vector<UNNotificationCategory> categories) {
  queue_->async([this, categories = std::move(categories)] {
    // One category per identifier, the last given winning, as in a set.
    std::vector<UNNotificationCategory> unique;
    // A repeated identifier takes over the earlier one's place: A1, B, A2 becomes A2, B.
    for (const auto& c : categories) {
      auto same = std::find_if(unique.begin(), unique.end(), [&](const auto& u) { return u.identifier == c.identifier; });
      if (same != unique.end()) {
        *same = c;
      } else {
        unique.push_back(c);
      }
    }
    if (auto s = store()) {
      if (auto status = s->setCategories(unique); !status) {
        ns::logf("UNUserNotificationCenter: %@", {status.error().localizedDescription()});
      }
    }
  });
}

void UNUserNotificationCenter::getNotificationCategoriesWithCompletionHandler(
    std::function<void(std::vector<UNNotificationCategory>)> completionHandler) {
  queue_->async([this, completionHandler = std::move(completionHandler)] {
    auto s = store();
    auto categories = s != nullptr ? s->categories() : std::vector<UNNotificationCategory>{};
    finish([completionHandler, categories] {
      if (completionHandler) completionHandler(categories);
    });
  });
}

std::optional<ns::Date> UNUserNotificationCenter::firstFireDate(const UNNotificationRequest& request) const {
  if (auto calendar = std::dynamic_pointer_cast<const UNCalendarNotificationTrigger>(request.trigger)) {
    return calendar->nextTriggerDate();
  }
  if (auto interval = std::dynamic_pointer_cast<const UNTimeIntervalNotificationTrigger>(request.trigger)) {
    // Uses the interval and not nextTriggerDate(): a trigger taken from the pending list carries
    // the fire date of its earlier scheduling, and adding it again has to count from now.
    return ns::Clock::now().adding(interval->timeInterval());
  }
  return std::nullopt;
}

namespace {

// When a repeating request fires next after having fired at `fired`: never at or before now.
std::optional<ns::Date> nextAfterDelivery(const UNNotificationRequest& request, ns::Date fired, ns::Date now) {
  if (auto calendar = std::dynamic_pointer_cast<const UNCalendarNotificationTrigger>(request.trigger)) {
    // Searching from the later of the two moments skips occurrences missed while nothing was
    // running, so a daily request three days late is delivered once and not three times.
    return calendar->nextTriggerDateAfter(std::max(fired, now));
  }
  if (auto interval = std::dynamic_pointer_cast<const UNTimeIntervalNotificationTrigger>(request.trigger)) {
    double step = interval->timeInterval();
    // Guards the division below. Written as a negation so that NaN is refused along with zero and
    // negative steps.
    if (!(step > 0)) return std::nullopt;
    // Keeps the original rhythm while skipping missed rounds: fired at 100 with a step of 60 and
    // now 250, floor(150 / 60) is 2 and the next is 100 + 60 * 3 = 280. If the clock was set back
    // the count is negative, and max() makes the next fire one step after the last.
    double missed = std::floor(now.secondsSince(fired) / step);
    return fired.adding(step * (std::max(missed, 0.0) + 1));
  }
  return std::nullopt;
}

}  // namespace

// Checks a request, then either delivers it at once or stores it as pending. Every path answers
// the completion once, through finish(), so the fault settings apply to refusals as well as
// successes.
void UNUserNotificationCenter::addNotificationRequest(UNNotificationRequest request,
                                                      std::function<void(std::optional<ns::Error>)> completionHandler) {
  queue_->async([this, request = std::move(request), completionHandler = std::move(completionHandler)] {
    // The handler is captured by reference here but copied into the block given to finish(), which
    // may be held or delayed beyond the life of this closure.
    auto answer = [this, &completionHandler](std::optional<ns::Error> error) {
      finish([completionHandler, error] {
        if (completionHandler) completionHandler(error);
      });
    };
    // Comes before the checks so that every add is counted, including those refused below.
    if (auto injected = faults_.takeAddFailure(request.identifier)) return answer(injected);
    if (request.identifier.empty()) {
      return answer(makeUNError(UNErrorCodeNotificationInvalidNoContent, "A notification request needs an identifier."));
    }
    if (request.trigger && request.trigger->kind() == UNNotificationTriggerKind::Push) {
      return answer(makeUNError(UNErrorCodeTriggerInvalid, "Push triggers come only from the push service."));
    }
    auto s = store();
    if (s == nullptr) return answer(makeUNError(UNErrorCodeNotificationsNotAllowed, "Notifications are not available."));

    if (!request.trigger) {
      bool allowed = notificationsAllowed();
      ns::Date now = ns::Clock::now();
      // The store is told even when notifications are not allowed, with the flag passed along;
      // only the badge and the presentation further down are skipped.
      auto status = s->deliverNow(request, now, allowed);
      // Done before the status is looked at, so attachment files the store has let go of are
      // cleaned up after a failure too.
      releaseAttachments(*s);
      if (!status) return answer(status.error());
      // With no fault set, the app hears that its request was accepted before the badge changes or
      // a presentation is queued.
      answer(std::nullopt);
      if (allowed) deliver({UNNotification{now, request}});
      scheduleTimer();
      return;
    }
    // A zone change is settled first, so that the fire date worked out next and the zone on record
    // belong together.
    followZoneChange();
    auto fire = firstFireDate(request);
    if (!fire) return answer(makeUNError(UNErrorCodeNotificationInvalidNoDate, "The trigger has no next date."));
    // kPendingLimit is passed to the store, whose refusal comes back as the status.
    auto status = s->addPending(request, fire, kPendingLimit);
    releaseAttachments(*s);
    if (!status) return answer(status.error());
    answer(std::nullopt);
    // The new request may be due before the one the current timer was set for.
    scheduleTimer();
  });
}

void UNUserNotificationCenter::getPendingNotificationRequestsWithCompletionHandler(
    std::function<void(std::vector<UNNotificationRequest>)> completionHandler) {
  queue_->async([this, completionHandler = std::move(completionHandler)] {
    std::vector<UNNotificationRequest> out;
    // Pending calendar requests are moved to the device's present zone before they are read.
    followZoneChange();
    if (auto s = store()) {
      for (auto& row : s->pending()) {
        // A time-interval trigger reports when it fires, as the centre scheduled it.
        auto interval = std::dynamic_pointer_cast<const UNTimeIntervalNotificationTrigger>(row.request.trigger);
        // Without this the app would get now plus the whole interval from nextTriggerDate()
        // instead of the time that is left.
        if (interval && row.nextFire) row.request.trigger = interval->scheduledAt(*row.nextFire);
        out.push_back(std::move(row.request));
      }
    }
    finish([completionHandler, out = std::move(out)] {
      if (completionHandler) completionHandler(out);
    });
  });
}

// The timer is left running: if it was set for a removed request, it finds nothing due and is set
// again for what remains.
void UNUserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(std::vector<std::string> identifiers) {
  queue_->async([this, identifiers = std::move(identifiers)] {
    if (auto s = store()) {
      (void)s->removePending(identifiers);
      releaseAttachments(*s);
    }
  });
}

void UNUserNotificationCenter::removeAllPendingNotificationRequests() {
  queue_->async([this] {
    if (auto s = store()) {
      (void)s->removeAllPending();
      releaseAttachments(*s);
    }
  });
}

void UNUserNotificationCenter::getDeliveredNotificationsWithCompletionHandler(
    std::function<void(std::vector<UNNotification>)> completionHandler) {
  queue_->async([this, completionHandler = std::move(completionHandler)] {
    auto s = store();
    auto out = s != nullptr ? s->delivered() : std::vector<UNNotification>{};
    finish([completionHandler, out = std::move(out)] {
      if (completionHandler) completionHandler(out);
    });
  });
}

void UNUserNotificationCenter::removeDeliveredNotificationsWithIdentifiers(std::vector<std::string> identifiers) {
  queue_->async([this, identifiers = std::move(identifiers)] {
    if (auto s = store()) {
      (void)s->removeDelivered(identifiers);
      releaseAttachments(*s);
    }
  });
}

void UNUserNotificationCenter::removeAllDeliveredNotifications() {
  queue_->async([this] {
    if (auto s = store()) {
      (void)s->removeAllDelivered();
      releaseAttachments(*s);
    }
  });
}

void UNUserNotificationCenter::releaseAttachments(CentreStore& s) {
  for (const std::string& url : s.takeReleasedAttachmentURLs()) {
    // Another request or notification may still use the same copy, so a file is deleted only when
    // the store knows of no remaining use.
    if (!s.isAttachmentURLInUse(url)) (void)removeAttachmentCopy(url);
  }
}

// Call on the queue. The count is stored first and shown second: store() may open the file and put
// the saved count on the icon, which the new one then replaces. Because the queue is current, the
// badge observer does not store it again.
void UNUserNotificationCenter::applyBadge(long count) {
  count = std::max(count, 0L);
  if (auto s = store()) (void)s->setMeta(kBadgeKey, std::to_string(count));
  ui::UIApplication::sharedApplication().setApplicationIconBadgeNumber(count);
}

void UNUserNotificationCenter::setBadgeCount(long count, std::function<void(std::optional<ns::Error>)> completionHandler) {
  queue_->async([this, count, completionHandler = std::move(completionHandler)] {
    applyBadge(count);
    finish([completionHandler] {
      if (completionHandler) completionHandler(std::nullopt);
    });
  });
}

void UNUserNotificationCenter::updateBadgeCount(std::function<long(long)> change,
                                                std::function<void(std::optional<ns::Error>)> completionHandler) {
  // Reading, changing and writing happen in one block on the serial queue, so two updates cannot
  // overwrite each other: two increments from 3 give 5. An empty change leaves the badge alone but
  // still completes.
  queue_->async([this, change = std::move(change), completionHandler = std::move(completionHandler)] {
    auto s = store();
    long current = s != nullptr ? readLong(s->meta(kBadgeKey), 0) : ui::UIApplication::sharedApplication().applicationIconBadgeNumber();
    if (change) applyBadge(change(current));
    finish([completionHandler] {
      if (completionHandler) completionHandler(std::nullopt);
    });
  });
}

long UNUserNotificationCenter::badgeCount() {
  long count = 0;
  // Waits its turn on the queue, so changes queued before this call are already counted in the
  // result.
  queue_->sync([&] {
    auto s = store();
    count = s != nullptr ? readLong(s->meta(kBadgeKey), 0) : ui::UIApplication::sharedApplication().applicationIconBadgeNumber();
  });
  return count;
}

void UNUserNotificationCenter::deliverDueNotifications() {
  // May be called from any thread; off the queue it only hands the work over and returns before
  // anything is delivered.
  if (!queue_->isCurrent()) {
    queue_->async([this] { deliverDueNotifications(); });
    return;
  }
  auto s = store();
  if (s == nullptr) return;
  // Must come before the last-check time is written below, because it reads the previous one to
  // tell what was not yet due. It also has to precede takeDue(), so that dates are compared in the
  // new zone.
  followZoneChange();
  bool allowed = notificationsAllowed();
  ns::Date now = ns::Clock::now();
  // The store takes what is due and uses nextAfterDelivery to find when a repeating request fires
  // again.
  auto due = s->takeDue(now, allowed, nextAfterDelivery);
  releaseAttachments(*s);
  if (!due) {
    // What is due stays due: said once while the fault lasts, and tried again a while later
    // rather than at once (a read-only device would otherwise keep the queue busy saying it).
    const std::string why = due.error().localizedDescription();
    if (why != loggedDeliveryFault_) ns::logf("UNUserNotificationCenter: %@", {why});
    loggedDeliveryFault_ = why;
    scheduleTimer(now.adding(kDeliveryRetrySeconds));
    return;
  }
  loggedDeliveryFault_.clear();
  (void)s->setMeta(kLastCheckKey, std::to_string(now.secondsSince1970));
  // Shown only after the store has recorded the delivery. If that failed, the requests are still
  // due and showing them here would repeat them at the next try.
  if (allowed) deliver(*due);
  scheduleTimer();
}

void UNUserNotificationCenter::deliver(const std::vector<UNNotification>& notifications) {
  if (notifications.empty()) return;
  // Provisional authorisation has this setting disabled, so quiet deliveries leave the badge
  // unchanged.
  bool badges = currentSettings().badgeSetting == UNNotificationSetting::Enabled;
  bool foreground = appInForeground();
  for (const auto& n : notifications) {
    // With several notifications the last one carrying a badge decides the count. A badge of 0
    // clears it, while none leaves it as it is.
    if (badges && n.request.content.badge) applyBadge(static_cast<long>(*n.request.content.badge));
    // In the background nothing more is done here: the notification is already in the store's
    // delivered list.
    if (foreground) present(n);
  }
}

// Asks the delegate, on the main queue, how to show a notification that arrives while the app is
// active. The notification is already stored as delivered by then, so deciding against keeping it
// means removing it again.
void UNUserNotificationCenter::present(const UNNotification& notification) {
  dispatch::mainQueue()->async([this, notification] {
    auto forget = [this, notification] {
      // Goes back to the queue, since the delegate's answer can come on another thread. Removal is
      // by identifier and date, so a newer delivery with the same identifier is not removed in its
      // place.
      queue_->async([this, notification] {
        if (auto s = store()) {
          (void)s->removeDeliveredAt(notification.request.identifier, notification.date);
          releaseAttachments(*s);
        }
      });
    };
    auto d = delegate();
    if (!d || !d->respondsTo(UNDelegateSelector::WillPresentNotification)) {
      forget();  // not presented in the foreground, so not kept either
      return;
    }
    const std::string& id = notification.request.identifier;
    // If the delegate drops the handler without calling it, the default of no options arrives
    // here, and the notification is logged as not presented and forgotten.
    d->userNotificationCenter(*this, notification, once(std::function<void(unsigned)>([forget, id](unsigned options) {
                                logPresentation(id, options);
                                // Only list or alert keeps the notification among the delivered
                                // ones. A delegate that answers with sound and banner alone has it
                                // shown once and then removed.
                                if ((options & (UNNotificationPresentationOptionList | UNNotificationPresentationOptionAlert)) == 0) {
                                  forget();
                                }
                              }),
                              UNNotificationPresentationOptionNone));
  });
}

// Calendar triggers fire by local time: when the device moves to another zone, what has not come
// due yet is scheduled again in the new one.
void UNUserNotificationCenter::followZoneChange() {
  auto s = store();
  if (s == nullptr) return;
  std::string zone = ns::TimeZone::current().identifier();
  auto was = s->meta(kZoneKey);
  if (was == zone) return;
  // With no zone on record yet there is nothing to move, and the current one is simply noted.
  if (was) {
    // The change is noticed late, at the next look; what was not due at the last look follows the
    // new zone from that moment on.
    ns::Date now = ns::Clock::now();
    // The time of the last look, or now when none is recorded. It is capped at now in case the
    // clock has been set back since.
    ns::Date since{std::min(now.secondsSince1970, readDouble(s->meta(kLastCheckKey), now.secondsSince1970))};
    auto status = s->refireNotYetDue(since, [since](const UNNotificationRequest& r) -> std::optional<ns::Date> {
      auto calendar = std::dynamic_pointer_cast<const UNCalendarNotificationTrigger>(r.trigger);
      // Interval triggers count seconds and triggers with their own zone ignore the device's, so
      // neither gets a new date.
      if (!calendar || calendar->dateComponents().timeZone) return std::nullopt;
      // Counts from the last look and not from now, so nothing is skipped in between. If the last
      // look was at 08:00 and it is now 09:30 in the new zone, a 09:00 trigger gets 09:00 today
      // and comes due late instead of waiting for its next match.
      return calendar->nextTriggerDateAfter(since);
    });
    // The zone on record stays the old one after a failure, so the next look sees the change again
    // and retries.
    if (!status) return;
  }
  (void)s->setMeta(kZoneKey, zone);
}

// Makes sure a timer is set for the earliest pending date, or for notBefore if that is later. Call
// it after anything that may bring that date forward.
void UNUserNotificationCenter::scheduleTimer(std::optional<ns::Date> notBefore) {
  auto s = store();
  if (s == nullptr) return;
  auto earliest = s->earliestFire();
  if (!earliest) return;
  ns::Date at = notBefore ? std::max(*earliest, *notBefore) : *earliest;
  // An equal or earlier timer is enough, as it looks for due requests and sets the next one. With
  // a timer at 100, a date of 160 returns here, while a date of 40 sets a second timer and the one
  // at 100 still runs, finding nothing if all is done.
  if (timerAt_ && *timerAt_ <= at) return;
  timerAt_ = at;
  queue_->at(at, [this, at] {
    // Cleared before delivering, because the scheduleTimer() call at the end of delivery would
    // otherwise take this spent timer for a live one and set none. A timer that an earlier one
    // replaced leaves the newer time alone.
    if (timerAt_ && *timerAt_ == at) timerAt_.reset();
    deliverDueNotifications();
  });
}

ns::Status UNUserNotificationCenter::respondToNotification(const std::string& identifier,
                                                          const std::string& actionIdentifier,
                                                          std::optional<std::string> userText) {
  return respond(identifier, actionIdentifier, std::move(userText), false);
}

ns::Status UNUserNotificationCenter::respondToNotificationAtLaunch(const std::string& identifier,
                                                                  const std::string& actionIdentifier,
                                                                  std::optional<std::string> userText) {
  return respond(identifier, actionIdentifier, std::move(userText), true);
}

void UNUserNotificationCenter::tellDelegate(const UNNotificationResponse& response) {
  auto d = delegate();
  if (d && d->respondsTo(UNDelegateSelector::DidReceiveNotificationResponse)) {
    // The delegate gets a handler that does nothing, as no step here waits for it to finish.
    d->userNotificationCenter(*this, response, once(std::function<void()>([] {})));
  }
}

// Plays the user's tap, action or dismissal on a delivered notification. The checks come first and
// leave the notification in place when they fail; after them it is removed, and the delegate is
// told if this kind of response reaches it. The caller waits for the checks and the removal, but
// outside a launch not for the delegate.
ns::Status UNUserNotificationCenter::respond(const std::string& identifier, const std::string& actionIdentifier,
                                            std::optional<std::string> userText, bool atLaunch) {
  ns::Status result;
  std::optional<UNNotificationResponse> launchResponse;
  queue_->sync([&] {
    auto s = store();
    auto notification = s != nullptr ? s->deliveredNotification(identifier) : std::nullopt;
    if (!notification) {
      result = ns::Error::make(UNErrorDomain, UNErrorCodeNotificationInvalidNoContent,
                               "No delivered notification has the identifier " + identifier + ".");
      return;
    }
    std::optional<UNNotificationCategory> category;
    for (auto& c : s->categories()) {
      if (c.identifier == notification->request.content.categoryIdentifier) category = c;
    }
    bool isDefault = actionIdentifier == UNNotificationDefaultActionIdentifier;
    bool isDismiss = actionIdentifier == UNNotificationDismissActionIdentifier;
    // Stays null for a plain tap, for a dismissal and for a notification whose category is not
    // registered, so the uses below test it first.
    const UNNotificationAction* action = category ? category->actionNamed(actionIdentifier) : nullptr;
    if (!isDefault && !isDismiss && action == nullptr) {
      result = ns::Error::make(UNErrorDomain, UNErrorCodeNotificationInvalidNoContent,
                               "The notification " + identifier + " has no action " + actionIdentifier + ".");
      return;
    }
    // Text given with a plain tap or a dismissal is refused here too, unless the category has a
    // text action of that name.
    if (userText && (action == nullptr || !action->textInput)) {
      result = ns::Error::make(UNErrorDomain, UNErrorCodeNotificationInvalidNoContent,
                               "The action " + actionIdentifier + " takes no text.");
      return;
    }
    // Sending an empty reply is still a text response: without this, isTextInputResponse() would
    // be false for it.
    if (action != nullptr && action->textInput && !userText) userText = "";
    (void)s->removeDelivered({identifier});
    releaseAttachments(*s);
    // A dismissal reaches the delegate only if the category asked for that; otherwise the
    // notification just goes away and the call still succeeds.
    bool delegateHears = !isDismiss || (category && (category->options & UNNotificationCategoryOptionCustomDismissAction) != 0);
    if (!delegateHears) return;
    bool opensApp = isDefault || (action != nullptr && (action->options & UNNotificationActionOptionForeground) != 0);
    UNNotificationResponse response{*notification, actionIdentifier, userText};
    if (atLaunch) {
      // Carried out of the queue's block, so the delegate runs while the queue is free and can
      // call methods here that wait on it.
      launchResponse = std::move(response);
      return;
    }
    dispatch::mainQueue()->async([this, response, opensApp] {
      // The app is made active before the delegate hears, so a delegate that checks the
      // application state sees it in the foreground. Actions without the foreground option leave
      // the state alone.
      if (opensApp) ui::UIApplication::sharedApplication().becomeActive();
      tellDelegate(response);
    });
  });
  // The app being launched for this response hears of it before anything else runs on the main
  // queue; the launch itself brings it to the foreground.
  if (launchResponse) tellDelegate(*launchResponse);
  return result;
}

// Runs work on the queue with an open store and waits for its status. Since it is on the queue,
// work may use helpers such as notificationsAllowed() and deliver(), but waiting on the queue
// again from inside it would be waiting for itself.
ns::Status UNUserNotificationCenter::syncWithStore(const std::function<ns::Status(CentreStore&)>& work) {
  ns::Status result;
  queue_->sync([&] {
    auto s = store();
    if (s == nullptr) {
      result = makeUNError(UNErrorCodeNotificationsNotAllowed, "Notifications are not available.");
    } else {
      result = work(*s);
    }
  });
  return result;
}

ns::Status UNUserNotificationCenter::receiveRemoteNotification(const std::string& identifier, UNNotificationContent content) {
  if (identifier.empty()) {
    return makeUNError(UNErrorCodeNotificationInvalidNoContent, "A notification needs an identifier.");
  }
  return syncWithStore([&](CentreStore& s) {
    // Builds the push trigger that addNotificationRequest() refuses from apps; this is the way
    // such requests come in.
    UNNotificationRequest request{identifier, std::move(content), std::make_shared<UNPushNotificationTrigger>()};
    bool allowed = notificationsAllowed();
    ns::Date now = ns::Clock::now();
    ns::Status status = s.deliverNow(request, now, allowed);
    releaseAttachments(s);
    // Success means the store took the notification. When notifications are not allowed the status
    // can still be a success, with no badge change or presentation.
    if (status && allowed) deliver({UNNotification{now, request}});
    return status;
  });
}

ns::Status UNUserNotificationCenter::setNotificationsAllowedInSettings(bool allowed) {
  return syncWithStore([&](CentreStore& s) {
    auto status = allowed ? UNAuthorizationStatus::Authorized : UNAuthorizationStatus::Denied;
    // Replaces the stored options instead of adding to them: badge, sound and alert (1 + 2 + 4 =
    // 7) when switched on, 0 when switched off.
    unsigned options = allowed ? UNAuthorizationOptionBadge | UNAuthorizationOptionSound | UNAuthorizationOptionAlert : 0;
    ns::Status saved = s.setMeta(kStatusKey, std::to_string(static_cast<int>(status)));
    if (saved) saved = s.setMeta(kOptionsKey, std::to_string(options));
    return saved;
  });
}

ns::Status UNUserNotificationCenter::openSettings(const std::optional<std::string>& identifier) {
  ns::Status result;
  queue_->sync([&] {
    auto s = store();
    std::optional<UNNotification> notification;
    // An identifier is optional, but one that is given must name a delivered notification. Without
    // it the delegate is passed a null notification.
    if (identifier) {
      notification = s != nullptr ? s->deliveredNotification(*identifier) : std::nullopt;
      if (!notification) {
        result = ns::Error::make(UNErrorDomain, UNErrorCodeNotificationInvalidNoContent,
                                 "No delivered notification has the identifier " + *identifier + ".");
        return;
      }
    }
    // Needs the option to have been granted and a status other than not determined, since
    // settingsFor() leaves this false until the user has decided.
    if (!currentSettings().providesAppNotificationSettings) {
      result = ns::Error::make(UNErrorDomain, UNErrorCodeNotificationsNotAllowed,
                               "The app offers no notification settings of its own.");
      return;
    }
    dispatch::mainQueue()->async([this, notification] {
      auto d = delegate();
      if (d && d->respondsTo(UNDelegateSelector::OpenSettingsForNotification)) {
        // The pointer refers to this block's own copy and is valid only during the call, so a
        // delegate that needs the notification later must copy it.
        d->userNotificationCenter(*this, notification ? &*notification : nullptr);
      }
    });
  });
  return result;
}

}  // namespace un
