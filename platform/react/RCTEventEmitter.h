#pragma once

#include "platform/react/BridgeModule.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rn {

// Base of modules that send events to JavaScript. JavaScript's NativeEventEmitter calls
// addListener(name) for each subscription and removeListeners(count) when they go; the first
// listener starts observing, removing the last one stops it (counts are per module, as on the
// phone). Events go out only to a listening JavaScript side.
class RCTEventEmitter : public RCTBridgeModule {
 public:
  using EventSink = std::function<void(const std::string& name, const ns::Value& body)>;

  virtual std::vector<std::string> supportedEvents() = 0;
  virtual void startObserving() {}
  virtual void stopObserving() {}

  // Exported to JavaScript as "addListener:(NSString *)eventName" and
  // "removeListeners:(double)count"; subclasses that export their own call these.
  void addListener(std::string eventName);
  void removeListeners(double count);

  // Emits an event. A name not in supportedEvents() is refused with a log line; with no listener
  // the event is logged and dropped. Any thread.
  void sendEventWithName(std::string_view name, ns::Value body);

  int listenerCount() const;
  // Where events go (set by the bridge that runs the module).
  void setEventSink(EventSink sink);

 protected:
  std::vector<ExportRecord> inheritedMethods() override;

 private:
  mutable std::mutex mutex_;
  int listenerCount_ = 0;
  EventSink sink_;
};

// Whether this process is an app extension (the widget); the program sets it at start.
bool RCTRunningInAppExtension();
void setRunningInAppExtension(bool value);

}  // namespace rn
