/*
 * Tests rolling reminders end to end: a repeating trigger is turned into a window of single
 * requests, which later operations refill, rebalance or remove. Creating a reminder fills the
 * window, saves a record under its public id and sends one event before the completion runs. One
 * reminder gets 32 requests, two get 30 each and three get 20 each, so 60 are shared with a
 * ceiling of 32 apiece. Operations run in call order and answer on the main queue, so the fixture
 * has to pump that queue to see a result. The record store, the event delegate and the fault
 * switches outlive a single operation, and a test that changes one has to put it back.
 */
#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/RollingOperations.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/intents/INInteraction.h"
#include "platform/usernotifications/UNError.h"
#include "tests/net/HttpServer.h"
#include "tests/notifications/EventRecorder.h"
#include "tests/usernotifications/CentreFixture.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <set>

namespace {

namespace R = RollingTimestampTriggers;
using centre_test::kHourMs;
using centre_test::kStart;
using centre_test::kStartMs;

constexpr std::int64_t kDayMs = 24 * kHourMs;

// Sorted, so two snapshots of the centre compare equal whatever order it listed the requests in.
std::vector<std::string> ids(const std::vector<un::UNNotificationRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.identifier);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ids(const std::vector<un::UNNotification>& notifications) {
  std::vector<std::string> out;
  for (const auto& n : notifications) out.push_back(n.request.identifier);
  std::sort(out.begin(), out.end());
  return out;
}

// Goes by the identifier alone and does not look at userInfo, so a request whose identifier does
// not decode to the public id is not counted.
std::size_t countFor(const std::vector<un::UNNotificationRequest>& requests, const std::string& publicId) {
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
    return R::rollingPublicIdFromInternalNotificationId(r.identifier) == publicId;
  }));
}

class RollingOperationsTest : public centre_test::CentreTest {
 protected:
  using Answer = std::optional<std::optional<ns::Error>>;

  // The base fixture goes first, and the recorder is new for each test, so event counts start at
  // zero. The holder is a single shared instance, so the delegate set here replaces whatever an
  // earlier test left.
  void SetUp() override {
    centre_test::CentreTest::SetUp();
    ns::UserDefaults::setFailingWritesForTesting(false);
    delegate_ = std::make_shared<EventRecorder>();
    BelltideCoreDelegateHolder::instance().setDelegate(delegate_);
  }
  // Runs even when an ASSERT ended the test body early, which is why the write failure switch is
  // cleared here as well as in the tests that set it. The delegate is dropped first so that
  // nothing is announced to this test's recorder during the base teardown.
  void TearDown() override {
    BelltideCoreDelegateHolder::instance().setDelegate(nullptr);
    ns::UserDefaults::setFailingWritesForTesting(false);
    centre_test::CentreTest::TearDown();
  }

  // The data entry ends up at the top level of userInfo in each scheduled request, so kind can be
  // read there directly.
  static ns::Value notification(const std::string& id, const std::string& title = "Write today") {
    return ns::Value{{"id", id}, {"title", title}, {"data", {{"kind", "diary"}}}};
  }
  // Daily at 09:00 New York time from the first of June.
  static ns::Value daily(std::int64_t anchorMs = kStartMs + 13 * kHourMs) {
    // Expected times elsewhere are computed as anchor plus n times kDayMs. That equals the same
    // local hour only while New York does not change its clocks, which holds for the weeks after
    // the first of June that these windows cover.
    return ns::Value{{"type", 0}, {"timestamp", anchorMs}, {"repeatFrequency", 1}};
  }

  // Runs the main queue (where answers arrive) until the operation has answered.
  static std::optional<ns::Error> wait(const std::shared_ptr<Answer>& answer) {
    // The outer optional tells whether an answer came, the inner one whether it was an error. If
    // none comes, this expectation fails the test, and the value returned below then reads as
    // success, so the failure shows here and not in the caller.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return answer->has_value(); }));
    return answer->value_or(std::nullopt);
  }
  // Shares ownership of the answer, so a completion that arrives after the waiting test has given
  // up still writes to live memory. Assigning an empty error makes the outer optional engaged with
  // nothing inside, which is how success differs from no answer yet.
  static RollingOperations::Completion into(const std::shared_ptr<Answer>& answer) {
    return [answer](std::optional<ns::Error> e) {
      EXPECT_TRUE(dispatch::isMainThread());
      *answer = std::move(e);
    };
  }
  // Passes the same value as the content to schedule and as the notification argument; tests that
  // need the two to differ call the operation directly.
  std::optional<ns::Error> create(const ns::Value& n, const ns::Value& t) {
    auto answer = std::make_shared<Answer>();
    RollingOperations::createRollingTriggerNotification(n, t, n, centre(), into(answer));
    return wait(answer);
  }
  std::optional<ns::Error> topUp() {
    auto answer = std::make_shared<Answer>();
    RollingOperations::topUpRollingTimestampTriggersWithCompletion(into(answer));
    return wait(answer);
  }
  // For scopes in range only. An out-of-range scope is answered on the calling thread, which the
  // scope test checks with its own completion.
  std::optional<ns::Error> cancel(const std::string& id, std::int64_t scope) {
    auto answer = std::make_shared<Answer>();
    RollingOperations::cancelRollingNotification(id, scope, into(answer));
    return wait(answer);
  }

  std::shared_ptr<EventRecorder> delegate_;
};

// A plain request is added first to show that filling the window leaves requests of other kinds
// alone: 32 occurrences plus that one make 33.
TEST_F(RollingOperationsTest, CreateFillsTheWindowStoresTheRecordAndAnnouncesIt) {
  ASSERT_FALSE(add(request("other", after(3600))));
  auto eventsAtCompletion = std::make_shared<std::vector<std::size_t>>();
  auto answer = std::make_shared<Answer>();
  // Uses its own completion rather than into() so that it can note how many events the delegate
  // had received at the moment of the answer.
  RollingOperations::createRollingTriggerNotification(notification("water"), daily(), notification("water"), centre(),
                                                      [eventsAtCompletion, delegate = delegate_, answer](std::optional<ns::Error> e) {
                                                        eventsAtCompletion->push_back(delegate->events().size());
                                                        *answer = e;
                                                      });
  ASSERT_FALSE(wait(answer));
  EXPECT_EQ(*eventsAtCompletion, std::vector<std::size_t>{1});  // the event came first
  ASSERT_EQ(delegate_->events().size(), 1u);
  EXPECT_EQ(delegate_->events()[0], (ns::Value{{"type", 7}, {"detail", {{"notification", notification("water")}}}}));

  auto all = pending();
  EXPECT_EQ(all.size(), 33u);
  EXPECT_EQ(countFor(all, "water"), 32u);
  ns::Value records = R::getRollingTimestampTriggers();
  ASSERT_TRUE(records.contains("water"));
  const ns::Value& record = records["water"];
  EXPECT_EQ(record["createdAtMs"], kStartMs);
  std::vector<std::string> scheduled = record["scheduledIds"].get<std::vector<std::string>>();
  ASSERT_EQ(scheduled.size(), 32u);
  // The internal identifier holds the public id and the occurrence time in milliseconds. The list
  // is in time order, so its front is the first occurrence, the anchor itself.
  EXPECT_EQ(scheduled.front(), *R::rollingInternalNotificationIdForPublicId("water", kStartMs + 13 * kHourMs));
  // The window counts the anchor as its first entry, so the 32nd occurrence is 31 days after it,
  // not 32.
  EXPECT_EQ(record["lastScheduledOccurrenceMs"], kStartMs + 13 * kHourMs + 31 * kDayMs);
  // Sorted only now, because the check of the first entry above relies on time order, while ids()
  // returns string order.
  std::sort(scheduled.begin(), scheduled.end());
  auto pendingIds = ids(all);
  pendingIds.erase(std::find(pendingIds.begin(), pendingIds.end(), "other"));
  EXPECT_EQ(pendingIds, scheduled);
  for (const auto& r : all) {
    if (r.identifier == "other") continue;
    EXPECT_EQ(r.content.title, "Write today");
    EXPECT_EQ(r.content.userInfo["kind"], "diary");
    EXPECT_EQ(r.content.userInfo["belltide_rolling_public_id"], "water");
    EXPECT_EQ(r.content.userInfo["__belltide_notification"]["id"], "water");
  }
}

// Each occurrence carries the whole content of the notification, and a message from a person is
// made a communication notification whether or not the system takes the donation.
TEST_F(RollingOperationsTest, OccurrencesCarryTheFullContentAndTheSender) {
  const ns::Value communicationInfo = {{"conversationId", "c1"},
                                       {"body", "Are you writing tonight?"},
                                       {"sender", {{"id", "ana"}, {"displayName", "Ana"}}}};
  struct Case {
    std::optional<ns::Error> donationFailure;
    const char* logged;  // null: nothing logged
  };
  // The same public id is used in both cases, so the second create replaces the first one's
  // requests and the count stays at 32 instead of reaching 64.
  const std::vector<Case> cases = {
      {std::nullopt, nullptr},
      {ns::Error::make("TestDomain", 42, "no donations today"),
       "BelltideCore: Could not donate interaction for communication notification: no donations today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged ? c.logged : "donated");
    in::INInteraction::setDonationFailure(c.donationFailure);
    ns::LogCapture log;
    ns::Value n = notification("chat");
    n["ios"] = {{"sound", "default"}, {"interruptionLevel", "timeSensitive"}, {"communicationInfo", communicationInfo}};
    ASSERT_FALSE(create(n, daily()));
    // Lets the work queued by the create finish while the chosen donation result is still in
    // force; clearing it sooner could change the outcome under test.
    ASSERT_TRUE(dispatch::waitUntilIdle());
    in::INInteraction::setDonationFailure(std::nullopt);

    auto all = pending();
    ASSERT_EQ(countFor(all, "chat"), 32u);
    for (const auto& r : all) {
      EXPECT_EQ(r.content.sound, un::UNNotificationSound::defaultSound());
      EXPECT_EQ(r.content.interruptionLevel, un::UNNotificationInterruptionLevel::TimeSensitive);
      ASSERT_TRUE(r.content.communicationContext);
      EXPECT_NE(r.content.communicationContext->dump().find("\"Ana\""), std::string::npos);
      // The trigger travels in each request's userInfo exactly as it was given, with the anchor
      // and not the time of the single occurrence.
      EXPECT_EQ(r.content.userInfo["__belltide_trigger"], daily());
    }
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged));
    } else {
      EXPECT_TRUE(log.lines().empty());
      EXPECT_FALSE(in::INInteraction::donatedInteractions().empty());
    }
  }
}

// Three days pass the occurrences of days 0, 1 and 2, which leaves 29 of 32 pending. The top-up
// must add just the three missing ones at the far end.
TEST_F(RollingOperationsTest, DeliveriesAreToppedUpWithoutDuplicates) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(create(notification("water"), daily()));
  advance(3 * 86400);
  EXPECT_EQ(delivered().size(), 3u);
  EXPECT_EQ(pending().size(), 29u);
  ASSERT_FALSE(topUp());
  auto all = pending();
  ASSERT_EQ(all.size(), 32u);
  std::set<std::string> unique;
  for (const auto& r : all) {
    unique.insert(r.identifier);
    auto occurrence = R::rollingOccurrenceMsFromInternalNotificationId(r.identifier);
    ASSERT_TRUE(occurrence);
    // Everything still pending must lie ahead of the moved clock; day 3 at 13 hours is the
    // earliest that qualifies.
    EXPECT_GT(*occurrence, kStartMs + 3 * kDayMs);
  }
  EXPECT_EQ(unique.size(), 32u);
  // An occurrence that has been delivered must not be scheduled again under its old identifier, or
  // the user would see it twice.
  for (const auto& id : ids(delivered())) EXPECT_FALSE(unique.count(id)) << id;
  // The window now runs from day 3 to day 34, which is again 32 occurrences.
  EXPECT_EQ(R::getRollingTimestampTriggers()["water"]["lastScheduledOccurrenceMs"],
            kStartMs + 13 * kHourMs + 34 * kDayMs);
  EXPECT_EQ(delegate_->events().size(), 1u);  // a top-up sends no event
}

// The first reminder holds 32 requests until the second arrives; then 60 divided by two gives 30
// each, so the create of one reminder also removes two requests of the other.
TEST_F(RollingOperationsTest, ASecondReminderSharesTheBudget) {
  ASSERT_FALSE(create(notification("b"), daily()));
  ASSERT_FALSE(create(notification("a", "Stretch"), daily(kStartMs + 20 * kHourMs)));
  auto all = pending();
  EXPECT_EQ(countFor(all, "a"), 30u);
  EXPECT_EQ(countFor(all, "b"), 30u);
  ns::Value records = R::getRollingTimestampTriggers();
  // The other reminder's record has to shrink together with its requests, or the store would list
  // identifiers that are no longer pending.
  EXPECT_EQ(records["b"]["scheduledIds"].size(), 30u);
  // Cancelling one frees its slots for the other at the next top-up.
  ASSERT_FALSE(cancel("a", RollingOperations::Scheduled));
  EXPECT_EQ(countFor(pending(), "a"), 0u);
  ASSERT_FALSE(topUp());
  // Alone again, the reminder grows from 30 to 32 and not to 60, because the ceiling for one
  // reminder applies before the shared budget does.
  EXPECT_EQ(countFor(pending(), "b"), 32u);
  EXPECT_FALSE(R::getRollingTimestampTriggers().contains("a"));
}

TEST_F(RollingOperationsTest, AFailedAdditionPutsEverythingBack) {
  // Re-creating with the same anchor replaces every pending occurrence; with a new anchor, every
  // occurrence is new. Either way a refused addition leaves the centre and the store as they were.
  for (std::int64_t anchor : {kStartMs + 13 * kHourMs, kStartMs + 14 * kHourMs}) {
    // On the second pass this replaces what the first pass left, including the plain request, so
    // both anchors start from the same state.
    ASSERT_FALSE(create(notification("water", "Old title"), daily()));
    // Has to come after the create, since creating a rolling reminder removes a plain request of
    // the same id.
    ASSERT_FALSE(add(request("water")));  // a plain request under the same id
    auto before = pending();
    ns::Value recordsBefore = R::getRollingTimestampTriggers();

    // Two additions are refused with different codes, so the checks below can tell which error is
    // reported: the one from the 5th addition, not the 9th.
    centre().faults().failNthAdd(5, un::makeUNError(un::UNErrorCodeNotificationsNotAllowed, "refused"));
    centre().faults().failNthAdd(9, un::makeUNError(un::UNErrorCodeNotificationInvalidNoDate, "second"));
    auto error = create(notification("water", "New title"), daily(anchor));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, un::UNErrorDomain);
    EXPECT_EQ(error->code, un::UNErrorCodeNotificationsNotAllowed);

    auto after = pending();
    EXPECT_EQ(ids(after), ids(before));
    // Comparing identifiers is not enough. With an unchanged anchor the new requests have the same
    // identifiers as the old ones, so only the title shows whether the old content really came
    // back.
    for (const auto& r : after) {
      if (r.identifier != "water") {
        EXPECT_EQ(r.content.title, "Old title") << r.identifier;
      }
    }
    EXPECT_EQ(R::getRollingTimestampTriggers(), recordsBefore);
    EXPECT_EQ(delegate_->events().size(), 1u);  // only the first create
    // Faults and recorded events would otherwise carry over and upset the counts of the next pass.
    centre().faults().reset();
    delegate_->clear();
  }
}

// By the time the record is saved the centre has already changed: the first reminder has gone from
// 32 to 30 and the second has been added. A failed save must undo both halves.
TEST_F(RollingOperationsTest, AStoreThatCannotBeWrittenPutsTheCentreBack) {
  ASSERT_FALSE(create(notification("a"), daily()));
  auto before = pending();
  ns::Value recordsBefore = R::getRollingTimestampTriggers();
  ns::UserDefaults::setFailingWritesForTesting(true);
  auto error = create(notification("b"), daily());  // would take two of a's slots
  ns::UserDefaults::setFailingWritesForTesting(false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, RollingRebalance::kErrorDomain);
  EXPECT_EQ(error->code, RollingRebalance::RollingErrorPersist);
  EXPECT_EQ(ids(pending()), ids(before));
  // Writes work again here, so a change that had merely been held back could now be saved;
  // comparing after this shows that the refused record is not among the stored ones.
  ASSERT_TRUE(ns::UserDefaults::standard()->synchronize());
  EXPECT_EQ(R::getRollingTimestampTriggers(), recordsBefore);
}

TEST_F(RollingOperationsTest, CreateRefusesWhatCannotRoll) {
  auto error = create(ns::Value{{"title", "no id"}}, daily());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 1);
  EXPECT_EQ(error->localizedDescription(), RollingRebalance::kMissingIdMessage);

  error = create(notification("late"), daily(kStartMs - 1000));
  ASSERT_FALSE(error);  // an anchor in the past rolls on from the next step
  // The anchor is one second before the start, so the first occurrence is one day after the
  // anchor, 86,399 seconds ahead of the clock.
  EXPECT_EQ(R::rollingOccurrenceMsFromInternalNotificationId(
                R::getRollingTimestampTriggers()["late"]["scheduledIds"][0].get<std::string>()),
            kStartMs - 1000 + kDayMs);

  // Adding this interval to the timestamp 5 exceeds the largest 64-bit value. The step must count
  // as having no next occurrence, since a wrapped sum would give a meaningless time.
  auto stale = create(notification("never"), ns::Value{{"type", 0}, {"timestamp", 5}, {"repeatFrequency", 0},
                                                       {"repeatInterval", std::numeric_limits<std::int64_t>::max()}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->localizedDescription(), RollingRebalance::kNoFutureOccurrenceMessage);
  ns::Value records = R::getRollingTimestampTriggers();
  EXPECT_FALSE(records.contains("never"));
  EXPECT_TRUE(records.contains("late"));
  // Only the create that succeeded is announced; the two refused ones send nothing.
  EXPECT_EQ(delegate_->events().size(), 1u);
}

// The plain request and the rolling ones have different identifiers, so adding the new ones does
// not overwrite the old one; the create has to remove it explicitly.
TEST_F(RollingOperationsTest, CreateReplacesAPlainRequestOfTheSameId) {
  ASSERT_FALSE(add(request("water", after(600))));
  ASSERT_FALSE(create(notification("water"), daily()));
  auto all = pending();
  EXPECT_EQ(all.size(), 32u);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.identifier == "water"; }), 0);
}

TEST_F(RollingOperationsTest, OperationsRunInCallOrder) {
  // A create followed at once by a cancel never leaves the reminder alive.
  auto created = std::make_shared<Answer>();
  auto cancelled = std::make_shared<Answer>();
  // Called directly, because create() would wait for the answer and the cancel would then no
  // longer be queued behind a create still in progress.
  RollingOperations::createRollingTriggerNotification(notification("water"), daily(), notification("water"), centre(),
                                                      into(created));
  RollingOperations::cancelRollingNotification("water", RollingOperations::DisplayedAndScheduled, into(cancelled));
  ASSERT_FALSE(wait(created));
  ASSERT_FALSE(wait(cancelled));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());

  // Two creates of one id land in call order.
  auto first = std::make_shared<Answer>();
  auto second = std::make_shared<Answer>();
  // The third argument keeps the default title on purpose: the checks below show that scheduled
  // content and stored record take theirs from the first argument.
  RollingOperations::createRollingTriggerNotification(notification("water", "First"), daily(), notification("water"),
                                                      centre(), into(first));
  RollingOperations::createRollingTriggerNotification(notification("water", "Second"), daily(), notification("water"),
                                                      centre(), into(second));
  ASSERT_FALSE(wait(first));
  ASSERT_FALSE(wait(second));
  auto all = pending();
  ASSERT_EQ(all.size(), 32u);
  for (const auto& r : all) EXPECT_EQ(r.content.title, "Second");
  EXPECT_EQ(R::getRollingTimestampTriggers()["water"]["notification"]["title"], "Second");
}

// An ASSERT leaves only this helper, not the calling test. It is needed so that the error is not
// dereferenced when there is none, and the operation name tells the callers' failures apart.
void expectCentreSilent(const std::optional<ns::Error>& error, const char* operation) {
  ASSERT_TRUE(error) << operation;
  EXPECT_EQ(error->domain, "app.belltide.core") << operation;
  EXPECT_EQ(error->code, RollingRebalance::RollingErrorCentreSilent) << operation;
  EXPECT_EQ(error->localizedDescription(), RollingRebalance::kCentreSilentMessage) << operation;
}

// A centre answer that never comes fails the operation that waited for it, and the operations
// after it run as usual.
TEST_F(RollingOperationsTest, AWithheldCentreAnswerFailsTheOperationAndLaterOnesStillRun) {
  // Created while the centre still answers, so the cancels below concern a reminder that exists
  // and have a record they could wrongly drop.
  ASSERT_FALSE(create(notification("tea"), daily()));
  const ns::Value recordsBefore = R::getRollingTimestampTriggers();
  centre().faults().withholdCompletions(true);
  expectCentreSilent(create(notification("water"), daily()), "create");
  expectCentreSilent(topUp(), "top-up");
  // Each scope is tried with both the single and the bulk cancel. Since they all fail, the
  // reminder is still there for the next round, and the record comparison after the loop covers
  // all of them.
  for (std::int64_t scope : {RollingOperations::DisplayedAndScheduled, RollingOperations::Displayed,
                             RollingOperations::Scheduled}) {
    expectCentreSilent(cancel("tea", scope), "cancel");
    auto many = std::make_shared<Answer>();
    RollingOperations::cancelRollingNotificationsWithIds(ns::Value::array({"tea"}), scope, into(many));
    expectCentreSilent(wait(many), "cancel many");
  }
  centre().faults().withholdCompletions(false);
  EXPECT_EQ(R::getRollingTimestampTriggers(), recordsBefore);

  // The same kinds of operation now succeed, which shows that a timed-out wait leaves nothing
  // blocking the queue.
  ASSERT_FALSE(cancel("tea", RollingOperations::DisplayedAndScheduled));
  ASSERT_FALSE(create(notification("water"), daily()));
  auto all = pending();
  EXPECT_EQ(countFor(all, "water"), 32u);
  EXPECT_EQ(countFor(all, "tea"), 0u);
}

// Additions whose answers are withheld may or may not have been made: the rebalance fails and
// takes them all back, and the store stays as it was.
TEST_F(RollingOperationsTest, WithheldAdditionAnswersAreTakenBack) {
  ns::Value records = ns::Value::object();
  // Built by hand with no scheduled identifiers, so the rebalance finds nothing of its own in the
  // centre and has to add the occurrences whose answers are then withheld.
  records["water"] = ns::Value{{"publicId", "water"},
                               {"notification", notification("water")},
                               {"trigger", daily()},
                               {"scheduledIds", ns::Value::array()},
                               {"createdAtMs", kStartMs}};
  centre().faults().withholdCompletions(true);
  auto outcome = std::make_shared<Answer>();
  // A raw pointer is enough because the test does not leave this scope before the rebalance has
  // reported its outcome.
  un::UNUserNotificationCenter* target = &centre();
  // The rebalance is called from the rolling queue, not the test's thread: it waits for centre
  // answers, and this keeps the main thread free to run the main queue. The result is handed back
  // there because wait() reads it on that side.
  RollingRebalance::rollingTimestampQueue()->async([records, target, outcome] {
    ns::Status status = RollingRebalance::rebalanceRollingTimestampTriggerRecords(records, *target, {}, kStartMs,
                                                                                  std::nullopt, std::nullopt);
    std::optional<ns::Error> error = status.ok() ? std::nullopt : std::optional<ns::Error>(status.error());
    dispatch::mainQueue()->async([outcome, error] { *outcome = error; });
  });
  expectCentreSilent(wait(outcome), "rebalance");
  centre().faults().withholdCompletions(false);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());
}

TEST_F(RollingOperationsTest, CancelScopes) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(create(notification("water"), daily()));
  advance(86400);
  ASSERT_EQ(delivered().size(), 1u);

  // Out of range: answered at once on the calling thread, nothing removed.
  auto answeredInPlace = std::make_shared<bool>(false);
  // The flag is read straight after the call without running the main queue, so an answer
  // delivered later would fail the check. The first call has to turn it true and the second false,
  // which proves that both completions ran.
  RollingOperations::cancelRollingNotification("water", 5, [answeredInPlace](std::optional<ns::Error> e) {
    *answeredInPlace = !e;
  });
  EXPECT_TRUE(*answeredInPlace);
  RollingOperations::cancelRollingNotification("water", -1, [answeredInPlace](std::optional<ns::Error>) { *answeredInPlace = false; });
  EXPECT_FALSE(*answeredInPlace);
  EXPECT_EQ(pending().size(), 31u);

  // The displayed scope clears what has been delivered but leaves the record and the 31 pending
  // requests, so the reminder goes on.
  ASSERT_FALSE(cancel("water", RollingOperations::Displayed));
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(pending().size(), 31u);
  EXPECT_TRUE(R::getRollingTimestampTriggers().contains("water"));

  // Another day delivers one more occurrence, which gives the scheduled scope something it must
  // leave in place.
  advance(86400);
  ASSERT_FALSE(cancel("water", RollingOperations::Scheduled));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(delivered().size(), 1u);
  EXPECT_FALSE(R::getRollingTimestampTriggers().contains("water"));

  // Without a record, a notification under the id itself still goes.
  ASSERT_FALSE(add(request("plain", after(600))));
  ASSERT_FALSE(cancel("plain", RollingOperations::DisplayedAndScheduled));
  EXPECT_TRUE(pending().empty());
}

TEST_F(RollingOperationsTest, CancelManyIgnoresEntriesThatAreNotIds) {
  ASSERT_FALSE(create(notification("a"), daily()));
  ASSERT_FALSE(create(notification("b"), daily()));
  ASSERT_FALSE(create(notification("c"), daily()));
  auto answer = std::make_shared<Answer>();
  // The empty string and the number are skipped and the repeated id does no harm, so the two valid
  // ids are cancelled and the call still succeeds.
  RollingOperations::cancelRollingNotificationsWithIds(ns::Value::array({"a", "", 5, "c", "a"}),
                                                       RollingOperations::Scheduled, into(answer));
  ASSERT_FALSE(wait(answer));
  auto all = pending();
  EXPECT_EQ(countFor(all, "a"), 0u);
  EXPECT_EQ(countFor(all, "c"), 0u);
  // Three reminders had 20 requests each. A cancel does not share out the freed slots, so the
  // remaining one stays at 20 until a later rebalance.
  EXPECT_EQ(countFor(all, "b"), 20u);
  ns::Value records = R::getRollingTimestampTriggers();
  EXPECT_EQ(records.size(), 1u);
  EXPECT_TRUE(records.contains("b"));
}

TEST_F(RollingOperationsTest, TopUpClearsRollingRequestsNoRecordWants) {
  // One identifier is well formed but has no record, the other has the rolling prefix and a time
  // with leading zeros that does not decode. Both must go, while the request without the prefix
  // stays.
  ASSERT_FALSE(add(request("__belltide_rolling__gone__" + std::to_string(kStartMs + 3600000), after(3600))));
  ASSERT_FALSE(add(request("__belltide_rolling__damaged__007", after(3600))));
  ASSERT_FALSE(add(request("mine", after(3600))));
  ASSERT_FALSE(topUp());
  EXPECT_EQ(ids(pending()), std::vector<std::string>{"mine"});
}

TEST_F(RollingOperationsTest, CancelAllScheduledRemovesEveryRequestAndRecord) {
  ASSERT_FALSE(create(notification("a"), daily()));
  ASSERT_FALSE(add(request("plain", after(600))));
  auto answer = std::make_shared<Answer>();
  RollingOperations::cancelAllScheduledNotifications(into(answer));
  ASSERT_FALSE(wait(answer));
  EXPECT_TRUE(pending().empty());
  // The key itself is gone from the preferences, which is stricter than finding an empty object
  // stored under it.
  EXPECT_FALSE(ns::UserDefaults::standard()->objectForKey(R::kStoreKey).has_value());
}

// The eight signature bytes of a PNG followed by 64 bytes of filler, 72 in all; it is not a
// complete image.
const std::string kRollingPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

// A first occurrence two seconds ahead, and an attachment that takes three: the download holds the
// clock's advance until the test has moved it, so the occurrence passes while content is built.
TEST_F(RollingOperationsTest, AnOccurrenceThatPassesWhileContentIsBuiltIsSkipped) {
  // Both flags are read and written under the mutex, and each wait tests its flag, so a
  // notification sent before the other side starts waiting is not lost.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool released = false;
  };
  auto gate = std::make_shared<Gate>();
  testing_http::Server server([gate](const std::string&) {
    std::unique_lock lock(gate->mutex);
    gate->requested = true;
    gate->changed.notify_all();
    // Waits without a time limit, so every path through the test must call release(), including
    // the one that gives up.
    gate->changed.wait(lock, [&] { return gate->released; });
    testing_http::Reply reply;
    reply.body = kRollingPng;
    return reply;
  });
  auto release = [gate] {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
  };

  ns::Value n = notification("soon");
  n["ios"] = {{"attachments", ns::Value::array({{{"id", "photo"}, {"url", server.url("/photo.png")}}})}};
  const std::int64_t anchor = kStartMs + 2000;
  auto answer = std::make_shared<Answer>();
  RollingOperations::createRollingTriggerNotification(n, daily(anchor), n, centre(), into(answer));
  {
    std::unique_lock lock(gate->mutex);
    bool seen = gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->requested; });
    // The lock has to be given up before release() takes the same mutex, or this thread would
    // block on itself. Releasing before the failure lets the handler return.
    if (!seen) {
      lock.unlock();
      release();
      FAIL() << "the attachment was never requested";
    }
  }
  // From here the clock is one second past the anchor, while the operation is still waiting for
  // the attachment that it began to fetch before.
  ns::Clock::advance(3);
  release();
  ASSERT_FALSE(wait(answer));

  auto all = pending();
  ASSERT_EQ(countFor(all, "soon"), 32u);
  ns::Value record = R::getRollingTimestampTriggers()["soon"];
  // The passed occurrence is replaced and not just dropped: the window still has 32 entries, now
  // starting one day later.
  EXPECT_EQ(R::rollingOccurrenceMsFromInternalNotificationId(record["scheduledIds"][0].get<std::string>()),
            anchor + kDayMs);
  for (const auto& r : all) ASSERT_EQ(r.content.attachments.size(), 1u);
  // A later top-up has nothing to build or to refuse.
  ASSERT_FALSE(topUp());
  // One download serves all 32 occurrences, and the full window means that the top-up fetches
  // nothing more.
  EXPECT_EQ(server.paths().size(), 1u);
}

// One-shot triggers name whole seconds: an occurrence later in the clock's current second would
// never fire, so the next one takes its place.
TEST_F(RollingOperationsTest, AnOccurrenceInTheCurrentSecondIsSkipped) {
  // At 0.2 seconds past the start, an occurrence at 0.4 is still ahead in milliseconds but falls
  // in the same whole second, so the first one scheduled is a day later.
  ns::Clock::setVirtual(ns::Date{kStart + 0.2});
  ASSERT_FALSE(create(notification("tick"), daily(kStartMs + 400)));
  ns::Value record = R::getRollingTimestampTriggers()["tick"];
  EXPECT_EQ(R::rollingOccurrenceMsFromInternalNotificationId(record["scheduledIds"][0].get<std::string>()),
            kStartMs + 400 + kDayMs);
  // The result is the later of the given time and the last millisecond of the clock's current
  // second. With the clock at 200 ms, 0 becomes 999, while 5000 is already beyond that second and
  // stays as it is.
  EXPECT_EQ(RollingRebalance::rollingSchedulingNowMs(kStartMs), kStartMs + 999);
  EXPECT_EQ(RollingRebalance::rollingSchedulingNowMs(kStartMs + 5000), kStartMs + 5000);
}

TEST_F(RollingOperationsTest, AnAnchorNoCalendarCanNameIsNotAFutureOccurrence) {
  auto error = create(notification("far"), ns::Value{{"type", 0},
                                                     {"timestamp", std::numeric_limits<std::int64_t>::max() - 5},
                                                     {"repeatFrequency", 0}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, RollingRebalance::kErrorDomain);
  EXPECT_EQ(error->code, RollingRebalance::RollingErrorInvalidTrigger);
  EXPECT_EQ(error->localizedDescription(), RollingRebalance::kNoFutureOccurrenceMessage);
  // Stored by an older build, it neither fails nor blocks the others' top-ups.
  ASSERT_FALSE(create(notification("near"), daily()));
  ns::Value records = R::getRollingTimestampTriggers();
  // Copies a working record and changes only its trigger, so the other fields are valid and the
  // unusable anchor is the one reason to drop it.
  records["far"] = records["near"];
  records["far"]["trigger"]["timestamp"] = std::numeric_limits<std::int64_t>::max() - 5;
  records["far"]["trigger"]["repeatFrequency"] = 0;
  ASSERT_TRUE(R::setRollingTimestampTriggers(records));
  // The operation reports success although one record has no occurrence left; that record is
  // removed instead of failing the top-up for the others.
  ASSERT_FALSE(topUp());
  EXPECT_FALSE(R::getRollingTimestampTriggers().contains("far"));
}

class RollingAttachmentCopiesTest : public RollingOperationsTest {
 protected:
  // Counted once the centre has done what it was asked before.
  std::size_t copies() {
    (void)pending();
    std::size_t count = 0;
    std::error_code ec;
    // Uses the error code forms, so a directory that does not exist yet counts as zero copies and
    // does not throw.
    for (std::filesystem::recursive_directory_iterator it(ns::Device::path("Notifications/Attachments"), ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) ++count;
    }
    return count;
  }
  // Writes the picture again on each call and refers to it by path, so the centre's copy is
  // separate from this original, whose survival the test checks at the end.
  ns::Value withPhoto(const std::string& id) {
    const std::filesystem::path photo = dir_ / "photo.png";
    std::ofstream(photo, std::ios::binary) << kRollingPng;
    ns::Value n = notification(id);
    n["ios"] = {{"attachments", ns::Value::array({{{"id", "photo"}, {"url", photo.string()}}})}};
    return n;
  }
};

// A copy belongs to the requests and deliveries made from one built content. The file count
// therefore follows the number of contents still in use, not the number of occurrences.
TEST_F(RollingAttachmentCopiesTest, CopiesLiveAsLongAsARequestOrDeliveryUsesThem) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(create(withPhoto("water"), daily()));
  EXPECT_EQ(copies(), 1u);  // one content for all 32 occurrences
  ASSERT_FALSE(topUp());
  ASSERT_FALSE(topUp());
  EXPECT_EQ(copies(), 1u);  // nothing to add, nothing built

  advance(3 * 86400);
  ASSERT_EQ(delivered().size(), 3u);
  EXPECT_EQ(copies(), 1u);
  ASSERT_FALSE(topUp());  // three new occurrences share one new content
  EXPECT_EQ(copies(), 2u);

  // Re-creating replaces every pending occurrence: the copy only they used goes, the one the
  // deliveries still show stays.
  ASSERT_FALSE(create(withPhoto("water"), daily()));
  // Before this create, the deliveries used the first copy and three new requests the second. The
  // create builds a third and frees the second, so the count stays at two although the files
  // differ.
  EXPECT_EQ(copies(), 2u);
  for (const auto& r : pending()) {
    ASSERT_EQ(r.content.attachments.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(*un::filePathFromURL(r.content.attachments[0].URL())));
  }

  // Removing the pending requests frees the newest copy; the first stays until the delivered
  // notifications that show it are removed too.
  ASSERT_FALSE(cancel("water", RollingOperations::Scheduled));
  EXPECT_EQ(copies(), 1u);
  ASSERT_FALSE(cancel("water", RollingOperations::Displayed));
  EXPECT_EQ(copies(), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "photo.png"));  // the original is not the centre's
}

// A cancel whose store write fails still answers success; the change is written at the next
// rolling operation, so the reminder stays cancelled after a restart.
TEST_F(RollingOperationsTest, ACancelThatCouldNotBeSavedIsWrittenAgain) {
  ASSERT_FALSE(create(notification("water"), daily()));
  ASSERT_FALSE(create(notification("tea"), daily()));
  {
    ns::LogCapture log;
    ns::UserDefaults::setFailingWritesForTesting(true);
    EXPECT_FALSE(cancel("water", RollingOperations::Scheduled));
    auto answer = std::make_shared<Answer>();
    RollingOperations::cancelRollingNotificationsWithIds(ns::Value::array({"tea"}), RollingOperations::Scheduled,
                                                         into(answer));
    EXPECT_FALSE(wait(answer));
    ns::UserDefaults::setFailingWritesForTesting(false);
    // Keeps only the lines with this prefix, as other code may log about the failed writes as
    // well. Exactly two are expected, one for each cancel.
    std::vector<std::string> coreLines;
    for (const auto& line : log.lines()) {
      if (line.rfind("BelltideCore: ", 0) == 0) coreLines.push_back(line);
    }
    EXPECT_EQ(coreLines.size(), 2u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("BelltideCore: Failed to save the cancellation of rolling timestamp triggers water;"));
    EXPECT_TRUE(log.contains("BelltideCore: Failed to save the cancellation of rolling timestamp triggers tea;"));
  }
  // The next rolling operation writes nothing of its own, yet the cancellations reach the disk.
  ASSERT_FALSE(cancel("nothing", RollingOperations::Scheduled));

  // A restart: the preferences are read from the disk again.
  const std::filesystem::path elsewhere = dir_.string() + "-elsewhere";
  // The drain between the two switches lets work that is still queued finish before the original
  // directory is put back.
  ns::Device::setDirectory(elsewhere);
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  ns::Device::setDirectory(dir_);
  std::error_code ec;
  std::filesystem::remove_all(elsewhere, ec);
  EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());
  ASSERT_FALSE(topUp());
  EXPECT_TRUE(pending().empty());
}

TEST(RollingLookups, FindRequestsOfAPublicId) {
  // Builds requests without a trigger, since the lookups depend only on the identifier and
  // userInfo.
  auto make = [](std::string id, ns::Value userInfo = ns::Value::object()) {
    un::UNNotificationContent content;
    content.userInfo = std::move(userInfo);
    return un::UNNotificationRequest::requestWithIdentifier(std::move(id), content, nullptr);
  };
  std::vector<un::UNNotificationRequest> pendingRequests = {
      make("__belltide_rolling__w__5"), make("w"), make("__belltide_rolling__other__5"),
      make("__belltide_rolling__w__007", {{"belltide_rolling_public_id", "w"}}), make("__belltide_rolling__w__6")};
  ns::Value record{{"scheduledIds", {"__belltide_rolling__w__9", "", 4}}};
  // Identifiers from the record come first, with the empty and non-string entries skipped, then
  // matches in the order of the list. Pending requests are matched by identifier alone: the one
  // ending in 007 is left out although its userInfo names the same public id.
  EXPECT_EQ(RollingOperations::rollingIdentifiersForPublicId("w", pendingRequests, &record).items(),
            (std::vector<std::string>{"__belltide_rolling__w__9", "__belltide_rolling__w__5", "w",
                                      "__belltide_rolling__w__6"}));

  std::vector<un::UNNotification> deliveredNotifications;
  for (auto& r : pendingRequests) deliveredNotifications.push_back(un::UNNotification{ns::Date{0}, r});
  deliveredNotifications.push_back(
      un::UNNotification{ns::Date{0}, make("__belltide_rolling__x", {{"__belltide_notification", {{"id", "w"}}}})});
  // Delivered notifications are also matched through userInfo, so the identifier ending in 007 and
  // the last one, which has only an embedded notification id, are found here. Without a record the
  // list order alone decides.
  EXPECT_EQ(RollingOperations::rollingDeliveredIdentifiersForPublicId("w", deliveredNotifications, nullptr).items(),
            (std::vector<std::string>{"__belltide_rolling__w__5", "w", "__belltide_rolling__w__007",
                                      "__belltide_rolling__w__6", "__belltide_rolling__x"}));

  OrderedStringSet set;
  set.add("w");
  set.add("__belltide_rolling__w__6");
  EXPECT_EQ(RollingOperations::pendingRequestCountForIdentifiers(set, pendingRequests), 2u);

  struct Case {
    const char* identifier;
    ns::Value userInfo;
    std::optional<std::string> rolling;
    std::optional<std::string> publicId;
  };
  // The public id is taken from the identifier first, with escapes such as %20 decoded, then from
  // the rolling key in userInfo if not empty, then from the embedded notification. A plain
  // identifier is never rolling, even if userInfo has the key, and is its own public id. A rolling
  // one that cannot be resolved gives none, not its raw text.
  const Case cases[] = {
      {"__belltide_rolling__a%20b__5", ns::Value::object(), "a b", "a b"},
      {"__belltide_rolling__bad", {{"belltide_rolling_public_id", "p"}}, "p", "p"},
      {"__belltide_rolling__bad", {{"belltide_rolling_public_id", ""}, {"__belltide_notification", {{"id", "q"}}}}, "q",
       "q"},
      {"__belltide_rolling__bad", ns::Value::object(), std::nullopt, std::nullopt},
      {"plain", {{"belltide_rolling_public_id", "p"}}, std::nullopt, "plain"},
  };
  for (const Case& c : cases) {
    auto request = make(c.identifier, c.userInfo);
    EXPECT_EQ(RollingOperations::rollingPublicIdForRequest(request), c.rolling) << c.identifier;
    EXPECT_EQ(RollingOperations::publicIdentifierForRequest(request), c.publicId) << c.identifier;
  }
  // Only a string that is not empty counts as an id; other values give no id rather than being
  // converted.
  EXPECT_EQ(RollingOperations::rollingPublicIdForNotification(ns::Value{{"id", ""}}), std::nullopt);
  EXPECT_EQ(RollingOperations::rollingPublicIdForNotification(ns::Value{{"id", 4}}), std::nullopt);
  EXPECT_EQ(RollingOperations::rollingPublicIdForNotification(ns::Value{{"id", "x"}}), "x");
}

}  // namespace
