/*
 * Puts questions to a WidgetHost through glowtally::askHost and checks what comes back when the
 * provider answers at once, destroys its completion, or stores it uncalled. A fake configuration
 * stands in for the provider, and the printing callback only counts its calls, so a test judges
 * the returned status, that count and the text on standard error. The state the callbacks touch is
 * held by shared_ptr and guarded by a mutex, because a callback can still run after askHost has
 * returned.
 */
#include "widget/HostQuestion.h"

#include "platform/widgetkit/WidgetHost.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace host_question_test {

// A provider's completions as it left them: kept uncalled, for as long as the test runs.
struct KeptCompletions {
  // Guards both vectors: the provider's closures fill them, possibly on one of the host's threads,
  // while the late-answer test reads them from its own.
  std::mutex mutex;
  std::vector<std::function<void(wk::AnyEntry)>> snapshots;
  std::vector<std::function<void(wk::AnyTimeline)>> timelines;
};

// The provider's closures have no branch for dropsItsCompletion: they return without calling or
// storing `done`, so their copy of it is destroyed on the way out.
enum class Behaviour { answers, dropsItsCompletion, keepsItsCompletion };

struct Case {
  const char* name;
  const char* question;
  Behaviour behaviour;
  // What askHost must return for this row, either kAnswered or kProviderSilent.
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Case's namespace;
// without it a failing row is shown as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Shared with the host's threads, which may call it after the test has given up on them.
struct Printed {
  std::mutex mutex;
  int answers = 0;
};

wk::AnyEntry entry() { return wk::AnyEntry{ns::Date{1709640000}, ns::Value{{"completed", false}}, nullptr}; }

// Both closures capture `kept` by value, so the store of completions lives at least as long as the
// configuration that writes to it.
wk::WidgetConfiguration providerThat(Behaviour behaviour, const std::shared_ptr<KeptCompletions>& kept) {
  wk::WidgetConfiguration config;
  config.kind = "DayCompleteWidget";
  config.placeholder = [](const wk::TimelineProviderContext&) { return entry(); };
  config.snapshot = [behaviour, kept](const wk::TimelineProviderContext&, std::function<void(wk::AnyEntry)> done) {
    // Answers from inside the call, before the closure returns to the host.
    if (behaviour == Behaviour::answers) return done(entry());
    if (behaviour == Behaviour::keepsItsCompletion) {
      std::lock_guard lock(kept->mutex);
      kept->snapshots.push_back(std::move(done));
    }
  };
  config.timeline = [behaviour, kept](const wk::TimelineProviderContext&, std::function<void(wk::AnyTimeline)> done) {
    // One entry and a policy of never: the host gets a complete timeline that asks for no reload.
    if (behaviour == Behaviour::answers) return done(wk::AnyTimeline{{entry()}, wk::TimelineReloadPolicy::never()});
    if (behaviour == Behaviour::keepsItsCompletion) {
      std::lock_guard lock(kept->mutex);
      kept->timelines.push_back(std::move(done));
    }
  };
  return config;
}

class HostQuestionTest : public ::testing::TestWithParam<Case> {
 protected:
  TempDevice device_;
};

// A provider that never answers ends the question at the bound, with a message and its own exit
// status; one that answers is printed once.
TEST_P(HostQuestionTest, TheWaitForTheProviderEndsAtTheBound) {
  const Case& c = GetParam();
  // A fresh store and a fresh counter for each row, so no completion or count carries over from
  // another behaviour.
  auto kept = std::make_shared<KeptCompletions>();
  auto printed = std::make_shared<Printed>();
  wk::WidgetHost host(providerThat(c.behaviour, kept), wk::TimelineProviderContext::forFamily(wk::WidgetFamily::systemSmall));

  ::testing::internal::CaptureStderr();
  const int status = glowtally::askHost(
      host, c.question,
      [printed](const std::vector<wk::AnyEntry>&, std::optional<wk::TimelineReloadPolicy>) {
        // This may run on one of the host's threads, so the count changes only under the lock.
        std::lock_guard lock(printed->mutex);
        ++printed->answers;
        return true;
      },
      // A provider that answers is never near the bound, however slow the machine.
      c.behaviour == Behaviour::answers ? glowtally::kProviderAnswerBoundSeconds : 0.1);
  // Ends the capture before any expectation is checked. GoogleTest allows one capture of standard
  // error at a time, so a capture left open would break the next row.
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, c.status);
  // Held to the end of the test, so a late call of the printing callback cannot change the count
  // while it is being compared.
  std::lock_guard lock(printed->mutex);
  if (c.behaviour == Behaviour::answers) {
    EXPECT_EQ(printed->answers, 1);
    EXPECT_EQ(said, "");
    return;
  }
  // The "0.1 s" in the expected message repeats the bound passed to askHost above for silent
  // providers, so the two have to change together.
  EXPECT_EQ(printed->answers, 0);
  EXPECT_EQ(said, std::string("glowtally: the widget's provider did not answer the ") + c.question +
                      " question within 0.1 s; given up\n");
}

// An answer the provider gives after the tool gave up on it is never printed.
TEST(HostQuestionLateAnswerTest, AnAnswerAfterTheBoundIsNotPrinted) {
  TempDevice device;
  auto kept = std::make_shared<KeptCompletions>();
  auto printed = std::make_shared<Printed>();
  // Only keepsItsCompletion will do here: the test needs a completion that is still callable after
  // askHost has given up.
  wk::WidgetHost host(providerThat(Behaviour::keepsItsCompletion, kept),
                      wk::TimelineProviderContext::forFamily(wk::WidgetFamily::systemSmall));
  ::testing::internal::CaptureStderr();
  const int status = glowtally::askHost(
      host, "snapshot",
      [printed](const std::vector<wk::AnyEntry>&, std::optional<wk::TimelineReloadPolicy>) {
        std::lock_guard lock(printed->mutex);
        ++printed->answers;
        return true;
      },
      0.1);
  (void)::testing::internal::GetCapturedStderr();
  // The late call below proves something only if the question has already ended unanswered, so any
  // other status stops the test here.
  ASSERT_EQ(status, glowtally::kProviderSilent);

  // The completions are copied out under the lock and called after it is released, so no code of
  // the host runs while kept->mutex is held.
  std::vector<std::function<void(wk::AnyEntry)>> snapshots;
  {
    std::lock_guard lock(kept->mutex);
    snapshots = kept->snapshots;
  }
  // One question must leave exactly one completion; this also keeps front() from being called on
  // an empty vector.
  ASSERT_EQ(snapshots.size(), 1u);
  // Answers on the test's own thread, after askHost has returned and while `host` is still in
  // scope.
  snapshots.front()(entry());
  std::lock_guard lock(printed->mutex);
  EXPECT_EQ(printed->answers, 0);
}

// Two questions times three behaviours give six rows. The lambda turns each row's name into the
// end of the test's name, as in ".../SnapshotAnswered", so names must be unique and made of
// characters GoogleTest accepts, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Providers, HostQuestionTest,
    ::testing::Values(Case{"SnapshotAnswered", "snapshot", Behaviour::answers, glowtally::kAnswered},
                      Case{"TimelineAnswered", "timeline", Behaviour::answers, glowtally::kAnswered},
                      Case{"SnapshotCompletionDropped", "snapshot", Behaviour::dropsItsCompletion, glowtally::kProviderSilent},
                      Case{"TimelineCompletionDropped", "timeline", Behaviour::dropsItsCompletion, glowtally::kProviderSilent},
                      Case{"SnapshotCompletionKept", "snapshot", Behaviour::keepsItsCompletion, glowtally::kProviderSilent},
                      Case{"TimelineCompletionKept", "timeline", Behaviour::keepsItsCompletion, glowtally::kProviderSilent}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace host_question_test
