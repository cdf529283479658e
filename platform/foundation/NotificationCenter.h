#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

// One posted notification. `object` is the sender, when the poster gives one (not owned).
struct Notification {
  std::string name;
  const void* object = nullptr;
  Value userInfo = Value::object();
};

// Names an observer for removal. A default token names nothing.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

// An in-process notification centre: observers are called synchronously on the posting thread, in
// the order they were added. An observer may add or remove observers (itself included) while it is
// being called: one removed during a post is not called afterwards, one added during a post is
// first called by the next post.
class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's default centre.
  static NotificationCenter& defaultCenter();

  // An empty name observes every notification.
  ObserverToken addObserver(std::string name, Observer observer);
  // Removing an unknown or already removed token does nothing.
  void removeObserver(ObserverToken token);

  void post(const Notification& notification);
  void post(std::string name, Value userInfo = Value::object(), const void* object = nullptr);

 private:
  struct Entry;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace ns
