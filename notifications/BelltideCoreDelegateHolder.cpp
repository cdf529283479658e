#include "notifications/BelltideCoreDelegateHolder.h"

BelltideCoreDelegateHolder& BelltideCoreDelegateHolder::instance() {
  static BelltideCoreDelegateHolder* holder = new BelltideCoreDelegateHolder();  // lives for the process
  return *holder;
}

void BelltideCoreDelegateHolder::didReceiveBelltideCoreEvent(const ns::Value& event) {
  std::shared_ptr<BelltideCoreDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    if (hasDelegate_ && !handingOver_ && pendingEvents_.empty()) delegate = delegate_.lock();
    if (!delegate) {
      pendingEvents_.push_back(event);
      return;
    }
  }
  delegate->didReceiveBelltideCoreEvent(event);
}

void BelltideCoreDelegateHolder::setDelegate(const std::shared_ptr<BelltideCoreDelegate>& delegate) {
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<BelltideCoreDelegate> current = delegate_.lock();
    if (hasDelegate_ && current && current == delegate) return;
    delegate_ = delegate;
    hasDelegate_ = delegate != nullptr;
    if (!delegate || handingOver_) return;  // a hand-over in progress picks up the new delegate
    handingOver_ = true;
  }
  // Hand over in rounds: events that arrive meanwhile queue behind the ones being delivered, so
  // no later event overtakes an earlier one from the same thread.
  for (;;) {
    std::vector<ns::Value> batch;
    std::shared_ptr<BelltideCoreDelegate> target;
    {
      std::lock_guard lock(mutex_);
      target = hasDelegate_ ? delegate_.lock() : nullptr;
      if (!target || pendingEvents_.empty()) {
        handingOver_ = false;
        return;
      }
      batch.swap(pendingEvents_);
    }
    for (const ns::Value& event : batch) target->didReceiveBelltideCoreEvent(event);
  }
}

std::size_t BelltideCoreDelegateHolder::pendingEventCountForTesting() {
  std::lock_guard lock(mutex_);
  return pendingEvents_.size();
}
