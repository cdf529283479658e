#include "platform/widgetkit/WidgetHost.h"

#include "platform/foundation/OnceCompletion.h"
#include "platform/widgetkit/WidgetCenter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace wk {

struct WidgetHost::State : std::enable_shared_from_this<State> {
  WidgetConfiguration config;
  TimelineProviderContext context;
  dispatch::QueuePtr queue = dispatch::makeSerialQueue("wk.widgethost");
  Listener listener;
  NoAnswer noAnswer;
  std::uint64_t generation = 0;      // touched only on `queue`
  dispatch::TimerId policyTimer = 0;  // the reload the last timeline asked for; only on `queue`
  std::atomic<bool> stopped{false};

  std::mutex mutex;
  std::condition_variable wake;
  std::thread watcher;

  void request(Reason reason) {
    if (stopped) return;
    std::weak_ptr<State> weak = shared_from_this();
    // A provider that drops its completion unanswered is heard too, as no timeline.
    auto answer = ns::OnceCompletion<std::optional<AnyTimeline>>::answeringWhenDropped(
        [weak, reason](std::optional<AnyTimeline> timeline) {
          auto self = weak.lock();
          if (!self) return;
          self->queue->async([self, reason, timeline = std::move(timeline)] {
            if (timeline) {
              self->received(*timeline, reason);
            } else {
              self->unanswered(reason);
            }
          });
        },
        std::nullopt);
    // A provider answering twice is heard once.
    config.timeline(context, [answer](AnyTimeline timeline) { answer(std::move(timeline)); });
  }

  void unanswered(Reason reason) {
    if (stopped) return;
    std::uint64_t mine = ++generation;
    std::weak_ptr<State> weak = shared_from_this();
    // The retry takes the place of whatever the last timeline's policy had asked for.
    dispatch::cancelTimer(std::exchange(policyTimer, 0));
    policyTimer = queue->at(ns::Clock::now().adding(retryDelay), [weak, mine] {
      auto self = weak.lock();
      if (!self || self->generation != mine) return;
      self->policyTimer = 0;
      self->request(Reason::policy);
    });
    if (noAnswer) noAnswer(reason);
  }

  void received(const AnyTimeline& timeline, Reason reason) {
    if (stopped) return;
    std::uint64_t mine = ++generation;
    // The next request is scheduled before anyone hears of this timeline, so a listener that moves
    // the clock on cannot slip past it.
    scheduleNext(timeline, mine);
    if (listener) listener(timeline, reason);
  }

  void scheduleNext(const AnyTimeline& timeline, std::uint64_t mine) {
    // A new timeline's policy replaces the old one's: its timer goes, not only its effect.
    dispatch::cancelTimer(std::exchange(policyTimer, 0));
    std::optional<ns::Date> due;
    switch (timeline.policy.kind) {
      case TimelineReloadPolicy::Kind::after: due = timeline.policy.date; break;
      case TimelineReloadPolicy::Kind::atEnd:
        if (!timeline.entries.empty()) due = timeline.entries.back().date;
        break;
      case TimelineReloadPolicy::Kind::never: break;
    }
    if (!due) return;
    ns::Date earliest = ns::Clock::now().adding(minimumReloadDelay);
    ns::Date when = std::max(*due, earliest);
    std::weak_ptr<State> weak = shared_from_this();
    policyTimer = queue->at(when, [weak, mine] {
      auto self = weak.lock();
      if (!self || self->generation != mine) return;
      self->policyTimer = 0;
      self->request(Reason::policy);
    });
  }

  // What the watcher has seen of the request record.
  struct Seen {
    bool known = false;
    std::string identity;
    std::uint64_t latest = 0;
  };
  static Seen seenNow() {
    ReloadRecord record = readReloadRecord();
    if (!record.readable) return {};
    return {true, record.identity, record.latestSequence()};
  }

  // Whether the record holds a request for this widget that `seen` does not cover. A record under
  // a new identity (the old one was emptied or removed) is new from its first request on; one
  // whose numbers went back was replaced by something unknown, so a reload is asked to be safe.
  bool wantsReload(const ReloadRecord& record, const Seen& seen) const {
    bool sameRecord = seen.known && record.identity == seen.identity;
    if (sameRecord && record.latestSequence() < seen.latest) return true;
    for (const auto& r : record.requests) {
      if (sameRecord && r.sequence <= seen.latest) continue;
      if (r.kind.empty() || r.kind == config.kind) return true;
    }
    return false;
  }

  // `seen` is read before the thread starts, so a request made right after start() is never
  // mistaken for an old one.
  void watch(Seen seen) {
    std::unique_lock lock(mutex);
    while (!stopped) {
      wake.wait_for(lock, std::chrono::duration<double>(pollInterval));
      if (stopped) break;
      ReloadRecord record = readReloadRecord();
      // Gone or unreadable for now: whoever records next starts a record under a new identity.
      if (!record.readable) continue;
      bool wanted = wantsReload(record, seen);
      seen = {true, record.identity, record.latestSequence()};
      if (wanted) {
        std::weak_ptr<State> weak = shared_from_this();
        queue->async([weak] {
          if (auto self = weak.lock()) self->request(Reason::reloadRequest);
        });
      }
    }
  }
};

WidgetHost::WidgetHost(WidgetConfiguration config, TimelineProviderContext context) : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
  state_->context = context;
}

WidgetHost::~WidgetHost() { stop(); }

void WidgetHost::start(Listener listener, NoAnswer noAnswer) {
  auto state = state_;
  state->listener = std::move(listener);
  state->noAnswer = std::move(noAnswer);
  State::Seen seen = State::seenNow();
  state->watcher = std::thread([state, seen] { state->watch(seen); });
  state->queue->async([state] { state->request(Reason::initial); });
}

void WidgetHost::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped.exchange(true) && !state_->watcher.joinable()) return;
  }
  state_->wake.notify_all();
  if (state_->watcher.joinable()) state_->watcher.join();
  // Let work already on the queue see the stop before the host goes away, and let go of the
  // listener: whatever it holds is not needed once the host has stopped.
  auto state = state_;
  state_->queue->sync([state] {
    state->listener = nullptr;
    state->noAnswer = nullptr;
    dispatch::cancelTimer(std::exchange(state->policyTimer, 0));
  });
}

void WidgetHost::placeholder(std::function<void(AnyEntry)> done) {
  auto state = state_;
  state->queue->async([state, done] { done(state->config.placeholder(state->context)); });
}

void WidgetHost::snapshot(std::function<void(AnyEntry)> done, std::function<void()> noEntry) {
  auto state = state_;
  state->queue->async([state, done, noEntry] {
    auto answer = ns::OnceCompletion<std::optional<AnyEntry>>::answeringWhenDropped(
        [done, noEntry](std::optional<AnyEntry> entry) {
          if (entry) {
            done(std::move(*entry));
          } else if (noEntry) {
            noEntry();
          }
        },
        std::nullopt);
    state->config.snapshot(state->context, [answer](AnyEntry entry) { answer(std::move(entry)); });
  });
}

std::string_view reasonName(WidgetHost::Reason reason) {
  switch (reason) {
    case WidgetHost::Reason::initial: return "initial";
    case WidgetHost::Reason::policy: return "policy";
    case WidgetHost::Reason::reloadRequest: return "reload";
  }
  return "initial";
}

}  // namespace wk
