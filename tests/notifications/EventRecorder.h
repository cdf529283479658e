/*
 * Keeps received events in arrival order under one mutex; events() hands out a copy, so a test can
 * walk through it unlocked while other threads still add more.
 */
#pragma once

#include "notifications/BelltideCoreDelegateHolder.h"

#include <mutex>
#include <vector>

// Records the core events it is given, from any thread.
class EventRecorder : public BelltideCoreDelegate {
 public:
  void didReceiveBelltideCoreEvent(const ns::Value& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<ns::Value> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<ns::Value> events_;
};
