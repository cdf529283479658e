/*
 * Keeps observers in a list and calls those whose name matches from within post(). The mutex
 * guards the list and the id counter but is released before observers run, so they can call back
 * into the centre without deadlock.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace ns {

struct NotificationCenter::Entry {
  std::uint64_t id;
  std::string name;
  Observer observer;
  // Atomic because post() reads it without the lock while another thread may be removing the
  // entry.
  std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  auto entry = std::make_shared<Entry>();
  // Ids start at 1, so a default token's 0 matches no entry.
  entry->id = nextId_++;
  entry->name = std::move(name);
  entry->observer = std::move(observer);
  entries_.push_back(entry);
  return ObserverToken{entry->id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == token.id; });
  if (it == entries_.end()) return;
  (*it)->removed = true;
  entries_.erase(it);
}

void NotificationCenter::post(const Notification& notification) {
  // A snapshot, so observers can change the list; entries keep their observers alive while called.
  std::vector<std::shared_ptr<Entry>> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = entries_;
  }
  for (const auto& entry : snapshot) {
    // Read just before each call, since the snapshot still holds entries erased meanwhile. A
    // removal does not wait for a call already under way.
    if (entry->removed) continue;
    if (!entry->name.empty() && entry->name != notification.name) continue;
    if (entry->observer) entry->observer(notification);
  }
}

void NotificationCenter::post(std::string name, Value userInfo, const void* object) {
  post(Notification{std::move(name), object, std::move(userInfo)});
}

}  // namespace ns
