#include "widget/HostQuestion.h"

#include "platform/dispatch/Group.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

namespace glowtally {

int askHost(wk::WidgetHost& host, const std::string& question, AnswerPrinter print, double boundSeconds) {
  // Shared with the completions, which a provider may keep, or call, after this has returned.
  struct Answer {
    dispatch::Semaphore done;
    std::atomic<bool> given{false};  // an answer is being printed, or the wait gave up
    std::atomic<bool> ok{true};
  };
  auto answer = std::make_shared<Answer>();
  auto give = [answer, print = std::move(print)](const std::vector<wk::AnyEntry>& entries,
                                                 std::optional<wk::TimelineReloadPolicy> policy) {
    if (answer->given.exchange(true)) return;
    answer->ok = print(entries, policy);
    answer->done.signal();
  };
  if (question == "placeholder") {
    host.placeholder([give](wk::AnyEntry entry) { give({entry}, std::nullopt); });
  } else if (question == "snapshot") {
    host.snapshot([give](wk::AnyEntry entry) { give({entry}, std::nullopt); });
  } else {
    host.start([give](const wk::AnyTimeline& timeline, wk::WidgetHost::Reason) { give(timeline.entries, timeline.policy); });
  }
  bool answered = answer->done.wait(boundSeconds);
  if (!answered && answer->given.exchange(true)) {
    // The answer came just as the bound passed and is being printed (our own work, not the
    // provider's): it is the answer.
    answer->done.wait();
    answered = true;
  }
  int status = answer->ok ? kAnswered : kAnswerNotWritten;
  if (!answered) {
    std::fprintf(stderr, "glowtally: the widget's provider did not answer the %s question within %g s; given up\n",
                 question.c_str(), boundSeconds);
    status = kProviderSilent;
  }
  host.stop();
  return status;
}

}  // namespace glowtally
