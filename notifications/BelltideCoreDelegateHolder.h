#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <vector>

// Receives the core events of the notification scheduler: {"type": number, "detail": object}.
class BelltideCoreDelegate {
 public:
  virtual ~BelltideCoreDelegate() = default;
  virtual void didReceiveBelltideCoreEvent(const ns::Value& event) = 0;
};

enum class CoreEventType : int { Dismissed = 0, Pressed = 1, ActionPressed = 2, Delivered = 3, TriggerCreated = 7 };

// Hands every core event to the core delegate, or keeps it until one is set. Events produced on
// one thread reach the delegate in the order they were produced, also while a new delegate is
// taking over the queued ones. The delegate is held weakly and never called under the lock.
class BelltideCoreDelegateHolder {
 public:
  static BelltideCoreDelegateHolder& instance();

  // Null (or a delegate that has gone) means events queue again.
  void setDelegate(const std::shared_ptr<BelltideCoreDelegate>& delegate);
  // Callable from any thread.
  void didReceiveBelltideCoreEvent(const ns::Value& event);

  // For tests: a fresh holder, as at process start.
  BelltideCoreDelegateHolder() = default;
  std::size_t pendingEventCountForTesting();

 private:
  std::mutex mutex_;
  std::weak_ptr<BelltideCoreDelegate> delegate_;
  bool hasDelegate_ = false;
  // Set while queued events are being handed over; new events queue behind them meanwhile.
  bool handingOver_ = false;
  std::vector<ns::Value> pendingEvents_;
};
