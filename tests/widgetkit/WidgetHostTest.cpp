/*
 * Drives a WidgetHost with providers that count or withhold their answers, and checks when the
 * host asks for a timeline and what its listener hears. Policy dates run on a virtual clock that
 * moves only through advanceClock, while reload requests travel through a record file in the
 * device directory that the host polls in real time. That is why some waits advance the clock and
 * others merely wait. The fixture's listener writes into a shared, mutex-guarded Heard, and
 * waitFor blocks on it until enough timelines are there.
 */
#include "platform/widgetkit/WidgetHost.h"
#include "tests/support/Patience.h"

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>

namespace {

using namespace wk;

// `call` tells where an entry came from: -1 for a placeholder, 0 for a snapshot, and from 1
// upwards the number of the getTimeline call.
struct CountEntry {
  ns::Date date;
  int call = 0;
  ns::Value toValue() const { return {{"call", call}}; }
};

// Answers every timeline question with one entry and the policy it was set up with.
class CountingProvider : public TimelineProvider<CountEntry> {
 public:
  explicit CountingProvider(TimelineReloadPolicy::Kind kind, double after = 3600, bool answerTwice = false)
      : kind_(kind), after_(after), twice_(answerTwice) {}
  CountEntry placeholder(const TimelineProviderContext&) const override { return {ns::Clock::now(), -1}; }
  void getSnapshot(const TimelineProviderContext&, std::function<void(CountEntry)> done) const override {
    done({ns::Clock::now(), 0});
  }
  void getTimeline(const TimelineProviderContext&, std::function<void(Timeline<CountEntry>)> done) const override {
    int call = ++*calls_;
    ns::Date now = ns::Clock::now();
    // The date counts from the moment of the question, so a negative `after_` gives a policy date
    // already in the past. It is filled in for the other kinds too.
    TimelineReloadPolicy policy{kind_, now.adding(after_)};
    done({{{now, call}}, policy});
    if (twice_) done({{{now, call}}, policy});
  }
  // Shared, so a copy of the provider counts into the same number the test reads, and the const
  // getTimeline can still change it.
  std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);

 private:
  TimelineReloadPolicy::Kind kind_;
  double after_;
  bool twice_;
};

class WidgetHostTest : public ::testing::Test {
 protected:
  // The clock is made virtual before a test can start a host, so every policy date is counted from
  // this fixed moment.
  void SetUp() override { ns::Clock::setVirtual(ns::Date{1'700'000'000}); }
  void TearDown() override {
    // The order matters: the host goes first so that it schedules nothing new, then work already
    // queued runs out under the virtual clock, and only then does real time return.
    host_.reset();
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    ns::Clock::useReal();
  }

  void start(const CountingProvider& provider, const std::string& kind = "Counter") {
    auto config = StaticConfiguration(kind, provider, [](const CountEntry&, const Environment&) { return Text("x"); });
    host_ = std::make_unique<WidgetHost>(config, TimelineProviderContext::forFamily(WidgetFamily::systemMedium));
    // The host's queue calls the listener: it owns what it writes to.
    host_->start([heard = heard_](const AnyTimeline& timeline, WidgetHost::Reason reason) {
      std::lock_guard lock(heard->mutex);
      heard->received.push_back({timeline.entries.front().fields["call"].get<int>(), reason});
      heard->changed.notify_all();
    });
  }

  // Waits until `count` timelines have arrived; the real-time bound only ends a failing wait. A
  // "nothing more comes" check passes a short bound: it can only miss a fault, never invent one.
  bool waitFor(size_t count, double seconds = patience::kSeconds) {
    std::unique_lock lock(heard_->mutex);
    // The predicate is checked before sleeping, so timelines that arrived earlier count. True
    // means at least `count` have come, perhaps more.
    return heard_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [this, count] { return heard_->received.size() >= count; });
  }

  size_t receivedCount() {
    std::lock_guard lock(heard_->mutex);
    return heard_->received.size();
  }

  struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, WidgetHost::Reason>> received;
  };
  TempDevice device_;
  std::unique_ptr<WidgetHost> host_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  // Must stay declared after heard_, which its initializer uses. It bypasses the mutex, so the
  // tests read it only after waiting for the timelines they look at.
  std::vector<std::pair<int, WidgetHost::Reason>>& received_ = heard_->received;
};

TEST_F(WidgetHostTest, AsksAgainWhenThePolicyDateComes) {
  CountingProvider provider(TimelineReloadPolicy::Kind::after, 3600);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  // One second short of the policy's 3600 nothing may come; the next second reaches the date
  // exactly and brings the second call.
  ASSERT_TRUE(dispatch::advanceClock(3599));
  EXPECT_EQ(receivedCount(), 1u);
  ASSERT_TRUE(dispatch::advanceClock(1));
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(received_[0].second, WidgetHost::Reason::initial);
  EXPECT_EQ(received_[1].second, WidgetHost::Reason::policy);
  EXPECT_EQ(received_[1].first, 2);
}

TEST_F(WidgetHostTest, ANewTimelineReplacesTheOldPolicysTimer) {
  // Taken before the host exists, so the checks below compare only what the host adds: a single
  // timer for its policy.
  const std::size_t waiting = dispatch::pendingTimerCount();
  CountingProvider provider(TimelineReloadPolicy::Kind::after, 3600);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);
  ASSERT_TRUE(dispatch::advanceClock(600));
  WidgetCenter::shared().reloadAllTimelines();
  ASSERT_TRUE(waitFor(2));
  // The second timeline reloads at +4200; nothing is left waiting for the first one's +3600.
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);
  ns::Date next;
  ASSERT_TRUE(dispatch::nextTimer(&next));
  // The second question was asked at +600, and its policy counts from there: 600 + 3600 = 4200.
  EXPECT_DOUBLE_EQ(next.secondsSince1970, 1'700'000'000 + 4200);
  host_->stop();
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(WidgetHostTest, NeverPolicyWaitsForAReloadRequest) {
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  // A week passes without a reload, so the next timeline can only come from the request.
  ASSERT_TRUE(dispatch::advanceClock(7 * 86400));
  EXPECT_EQ(receivedCount(), 1u);

  WidgetCenter::shared().reloadAllTimelines();
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(received_[1].second, WidgetHost::Reason::reloadRequest);
}

TEST_F(WidgetHostTest, ReloadRequestsOfOtherKindsAreIgnored) {
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  start(provider, "Mine");
  ASSERT_TRUE(waitFor(1));
  WidgetCenter::shared().reloadTimelines("Theirs");
  // Several poll intervals give the host time to see the request and pass over it. The matching
  // request that follows shows that it was listening all along.
  EXPECT_FALSE(waitFor(2, WidgetHost::pollInterval * 4));
  WidgetCenter::shared().reloadTimelines("Mine");
  EXPECT_TRUE(waitFor(2));
}

TEST_F(WidgetHostTest, RequestsMadeBeforeTheHostStartedAreNotReplayed) {
  // The host must take whatever the record holds at its start as already seen; its first timeline
  // covers those requests.
  WidgetCenter::shared().reloadAllTimelines();
  WidgetCenter::shared().reloadAllTimelines();
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  EXPECT_FALSE(waitFor(2, WidgetHost::pollInterval * 4));
  auto recorded = recordedReloadRequests();
  ASSERT_EQ(recorded.size(), 2u);
  // The requests are still on record and numbered in sequence, so the silence above isn't due to
  // an empty record.
  EXPECT_EQ(recorded[1].sequence, recorded[0].sequence + 1);
}

// What may happen to the request record between two requests; the next request must be heard.
struct RecordDamage {
  const char* name;
  void (*damage)(const std::filesystem::path& record);
};

// GoogleTest finds this overload by argument lookup and prints the case's name in messages in
// place of raw bytes.
void PrintTo(const RecordDamage& damage, std::ostream* out) { *out << damage.name; }

class WidgetHostRecordDamageTest : public WidgetHostTest, public ::testing::WithParamInterface<RecordDamage> {};

// Several requests come first so that the record's numbering has moved on. If it starts again
// after the damage, a host that waited for a higher number would stay deaf.
TEST_P(WidgetHostRecordDamageTest, ARequestAfterTheRecordIsDamagedIsHeard) {
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  for (int i = 0; i < 3; ++i) {
    WidgetCenter::shared().reloadAllTimelines();
    // Waiting for each request in turn keeps two of them from being answered by one reload. With
    // the initial timeline, four have arrived when the loop ends, so the request after the damage
    // brings the fifth.
    ASSERT_TRUE(waitFor(2 + static_cast<size_t>(i)));
  }
  GetParam().damage(ns::Device::path("WidgetKit/reload-requests.json"));
  WidgetCenter::shared().reloadAllTimelines();
  ASSERT_TRUE(waitFor(5));
  EXPECT_EQ(received_[4].second, WidgetHost::Reason::reloadRequest);
  // And the one after that, in the record that took its place.
  WidgetCenter::shared().reloadAllTimelines();
  EXPECT_TRUE(waitFor(6));
}

void removeRecord(const std::filesystem::path& record) { std::filesystem::remove(record); }
// The file stays in place with no bytes in it, unlike the removed one.
void emptyRecord(const std::filesystem::path& record) { std::ofstream(record, std::ios::trunc).flush(); }
// Breaks off after the key, as an interrupted write would, so it is not valid JSON.
void damageRecord(const std::filesystem::path& record) { std::ofstream(record, std::ios::trunc) << "{\"sequence\": "; }
// Valid JSON, but with no sequence to compare.
void emptyObjectRecord(const std::filesystem::path& record) { std::ofstream(record, std::ios::trunc) << "{}"; }

// GoogleTest allows only letters, digits and underscores in the names made here, hence "cut_short"
// and not "cut short".
INSTANTIATE_TEST_SUITE_P(Damage, WidgetHostRecordDamageTest,
                         ::testing::Values(RecordDamage{"removed", removeRecord}, RecordDamage{"emptied", emptyRecord},
                                           RecordDamage{"cut_short", damageRecord},
                                           RecordDamage{"an_empty_object", emptyObjectRecord}),
                         [](const ::testing::TestParamInfo<RecordDamage>& damage) { return std::string(damage.param.name); });

// The numbering reached 2 before the record went away, and the host starts with no record at all.
// The first request after that must be heard although its number is lower than one already used.
TEST_F(WidgetHostTest, ARecordRemovedBeforeTheHostStartedStillCarriesRequests) {
  WidgetCenter::shared().reloadAllTimelines();
  WidgetCenter::shared().reloadAllTimelines();
  std::filesystem::remove(ns::Device::path("WidgetKit/reload-requests.json"));
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  WidgetCenter::shared().reloadAllTimelines();  // sequence 1 again, under a new identity
  EXPECT_TRUE(waitFor(2));
}

TEST_F(WidgetHostTest, AStoppedHostLetsGoOfItsListener) {
  CountingProvider provider(TimelineReloadPolicy::Kind::after, 60);
  auto config = StaticConfiguration("Counter", provider, [](const CountEntry&, const Environment&) { return Text("x"); });
  // The listener's captured copy is what raises this count above one, so the count tells whether
  // the host still holds the listener.
  auto held = std::make_shared<int>(0);
  auto host = std::make_unique<WidgetHost>(config, TimelineProviderContext::forFamily(WidgetFamily::systemSmall));
  auto answered = std::make_shared<dispatch::Semaphore>();
  host->start([held, answered](const AnyTimeline&, WidgetHost::Reason) { answered->signal(); });
  ASSERT_TRUE(answered->wait(5));
  EXPECT_GT(held.use_count(), 1);
  host->stop();
  // Checked straight after stop(), with no wait: the listener must be gone by the time stop()
  // returns.
  EXPECT_EQ(held.use_count(), 1);
  // The policy's date passes and a reload is asked for: a stopped host hears neither.
  WidgetCenter::shared().reloadAllTimelines();
  ASSERT_TRUE(dispatch::advanceClock(120));
  // Only the initial question was asked; the clock has moved 120 seconds, well beyond the policy's
  // 60.
  EXPECT_EQ(*provider.calls_, 1);
}

// With `after` at -60 the policy date lies a minute back. The host must hold such a reload until
// minimumReloadDelay has passed on the virtual clock; otherwise each answer would set off the next
// question at once.
TEST_F(WidgetHostTest, APastDateCannotSpinTheHost) {
  CountingProvider provider(TimelineReloadPolicy::Kind::after, -60);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  // The virtual clock stands still: a reload due in the past must not repeat without it moving.
  EXPECT_FALSE(waitFor(2, 0.3));
  ASSERT_TRUE(dispatch::advanceClock(WidgetHost::minimumReloadDelay));
  EXPECT_TRUE(waitFor(2));
}

// The provider calls its completion two times for one question, and the second call must not reach
// the listener. The never policy rules out a reload as the source of another timeline.
TEST_F(WidgetHostTest, AProviderAnsweringTwiceIsHeardOnce) {
  CountingProvider provider(TimelineReloadPolicy::Kind::never, 0, true);
  start(provider);
  ASSERT_TRUE(waitFor(1));
  EXPECT_FALSE(waitFor(2, 0.3));
}

TEST_F(WidgetHostTest, PlaceholderAndSnapshotAnswerOnce) {
  CountingProvider provider(TimelineReloadPolicy::Kind::never);
  auto config = StaticConfiguration("Counter", provider, [](const CountEntry&, const Environment&) { return Text("x"); });
  WidgetHost host(config, TimelineProviderContext::forFamily(WidgetFamily::systemSmall));
  struct Answers {
    std::atomic<int> count{0};
    std::atomic<int> placeholderCall{0};
  };
  // Shared with both callbacks, which may run after the calls below have returned.
  auto answers = std::make_shared<Answers>();
  host.placeholder([answers](AnyEntry e) {
    answers->placeholderCall = e.fields["call"].get<int>();
    ++answers->count;
  });
  host.snapshot([answers](AnyEntry) { ++answers->count; });
  // Both answers come through the host's queued work, so the counts are read only once that has
  // run out.
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(answers->count, 2);
  EXPECT_EQ(answers->placeholderCall, -1);
  EXPECT_EQ(*provider.calls_, 0);  // neither question builds a timeline
}

// Makes no entry for its first `failures` questions (its data cannot be read yet): it lets the
// completion go unanswered.
class UnreadyProvider : public TimelineProvider<CountEntry> {
 public:
  // The countdown is shared by copies of the provider and by both kinds of question, so a snapshot
  // uses up a failure just as a timeline does.
  explicit UnreadyProvider(int failures) : failures_(std::make_shared<std::atomic<int>>(failures)) {}
  CountEntry placeholder(const TimelineProviderContext&) const override { return {ns::Clock::now(), -1}; }
  void getSnapshot(const TimelineProviderContext&, std::function<void(CountEntry)> done) const override {
    // Decrements first, then tests: starting from 2, the values 1 and 0 leave the question
    // unanswered, and -1 lets it through.
    if (--*failures_ >= 0) return;
    done({ns::Clock::now(), 0});
  }
  void getTimeline(const TimelineProviderContext&, std::function<void(Timeline<CountEntry>)> done) const override {
    if (--*failures_ >= 0) return;
    done({{{ns::Clock::now(), 1}}, TimelineReloadPolicy::never()});
  }

 private:
  std::shared_ptr<std::atomic<int>> failures_;
};

// A question the provider leaves unanswered is heard as no entry, never as silence, and the host
// asks for the timeline again after its retry delay.
TEST_F(WidgetHostTest, AnUnansweredQuestionIsHeardAndTheTimelineAskedForAgain) {
  // Two failures: the snapshot takes the first and the initial timeline question the second, so
  // the retry is the first to be answered.
  auto config = StaticConfiguration("Counter", UnreadyProvider(2),
                                    [](const CountEntry&, const Environment&) { return Text("x"); });
  host_ = std::make_unique<WidgetHost>(config, TimelineProviderContext::forFamily(WidgetFamily::systemSmall));
  struct Unanswered {
    std::atomic<int> snapshots{0};
    std::atomic<int> noEntries{0};
    std::atomic<int> noTimelines{0};
  };
  auto heard = std::make_shared<Unanswered>();
  host_->snapshot([heard](AnyEntry) { ++heard->snapshots; }, [heard] { ++heard->noEntries; });
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(heard->snapshots, 0);
  EXPECT_EQ(heard->noEntries, 1);

  host_->start(
      [timelines = heard_](const AnyTimeline& timeline, WidgetHost::Reason reason) {
        std::lock_guard lock(timelines->mutex);
        timelines->received.push_back({timeline.entries.front().fields["call"].get<int>(), reason});
        timelines->changed.notify_all();
      },
      [heard](WidgetHost::Reason) { ++heard->noTimelines; });
  // The pending retry doesn't keep the work from being idle; it waits for the virtual clock to
  // move.
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(heard->noTimelines, 1);
  EXPECT_EQ(receivedCount(), 0u);
  ASSERT_TRUE(dispatch::advanceClock(WidgetHost::retryDelay));
  ASSERT_TRUE(waitFor(1));
  // The retry was answered, so the no-answer callback hasn't run a second time.
  EXPECT_EQ(heard->noTimelines, 1);
}

}  // namespace
