/*
 * Counts a module's JavaScript listeners and passes its events to the sink. The zero-to-one and
 * back-to-zero changes of the count call startObserving and stopObserving. mutex_ guards the count
 * and the sink, and is released before either hook or the sink runs, since they may call back into
 * the emitter.
 */
#include "platform/react/RCTEventEmitter.h"

#include "platform/foundation/Log.h"
#include "platform/react/MethodAdapter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace rn {
namespace {

std::atomic<bool> runningInAppExtension{false};

// Puts only the inner backticks; the log format supplies the outer pair. {"a", "b"} gives a`, `b.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += "`, `";
    out += n;
  }
  return out;
}

}  // namespace

bool RCTRunningInAppExtension() { return runningInAppExtension.load(); }
void setRunningInAppExtension(bool value) { runningInAppExtension.store(value); }

void RCTEventEmitter::addListener(std::string eventName) {
  auto events = supportedEvents();
  // An unsupported name is logged but still counted, unlike in sendEventWithName, which drops the
  // event.
  if (std::find(events.begin(), events.end(), eventName) == events.end()) {
    ns::logf("`%@` is not a supported event type for %@. Supported events are: `%@`",
             {eventName, jsModuleName(), joined(events)});
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = ++listenerCount_ == 1;
  }
  // Runs unlocked because an override may send events at once, and sendEventWithName takes the
  // same non-recursive mutex.
  if (first) startObserving();
}

void RCTEventEmitter::removeListeners(double count) {
  if (!(count > 0)) return;  // also refuses NaN
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    if (listenerCount_ == 0) {
      ns::logf("Attempted to remove more %@ listeners than added", {jsModuleName()});
      return;
    }
    // Clamping comes before the cast to int, so even an infinite count converts safely. With 2
    // listeners, a count of 5 removes 2 and stops observing.
    const double removable = std::min(count, static_cast<double>(listenerCount_));
    if (count > listenerCount_) ns::logf("Attempted to remove more %@ listeners than added", {jsModuleName()});
    listenerCount_ -= static_cast<int>(removable);
    last = listenerCount_ == 0;
  }
  if (last) stopObserving();
}

void RCTEventEmitter::sendEventWithName(std::string_view name, ns::Value body) {
  auto events = supportedEvents();
  if (std::find(events.begin(), events.end(), name) == events.end()) {
    ns::logf("`%@` is not a supported event type for %@. Supported events are: `%@`",
             {name, jsModuleName(), joined(events)});
    return;
  }
  EventSink sink;
  {
    std::lock_guard lock(mutex_);
    if (listenerCount_ == 0 || !sink_) {
      ns::logf("Sending `%@` with no listeners registered.", {name});
      return;
    }
    // The copy stays callable after unlocking, even if setEventSink replaces the original
    // meanwhile.
    sink = sink_;
  }
  sink(std::string(name), body);
}

int RCTEventEmitter::listenerCount() const {
  std::lock_guard lock(mutex_);
  return listenerCount_;
}

void RCTEventEmitter::setEventSink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::vector<ExportRecord> RCTEventEmitter::inheritedMethods() {
  return {
      exportMethod("", "addListener:(NSString *)eventName", &RCTEventEmitter::addListener),
      exportMethod("", "removeListeners:(double)count", &RCTEventEmitter::removeListeners),
  };
}

}  // namespace rn
