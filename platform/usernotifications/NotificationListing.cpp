/*
 * Turns the notification centre's rows into JSON arrays. Both listings take the same path: deliver
 * what is due, read the store through the centre, then copy the fields of each row into an object.
 * The delivery has to precede the read, or a request that is already due would still be listed as
 * pending.
 */
#include "platform/usernotifications/NotificationListing.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/usernotifications/CentreStore.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <algorithm>

namespace un::listing {
namespace {

// No date gives null. A date the formatter cannot write falls back to its seconds since 1970, so
// the field is then a number rather than a string.
ns::Value dateText(std::optional<ns::Date> date) {
  if (!date) return ns::Value();
  ns::ISO8601DateFormatter formatter;
  formatter.withFractionalSeconds = false;
  auto text = formatter.stringFromDate(*date);
  return text ? ns::Value(*text) : ns::Value(date->secondsSince1970);
}

ns::Value triggerValue(const UNNotificationRequest& r) { return r.trigger ? r.trigger->toValue() : ns::Value(); }

// Names the file and, where the centre still cannot be opened, why.
ns::Error unavailable() {
  std::filesystem::path file = ns::Device::path("Notifications/centre.sqlite");
  // Opening the store a second time recovers the reason, which a null store pointer cannot carry.
  // If this attempt succeeds, only the path can be reported.
  auto again = CentreStore::open(file);
  if (!again) return again.error();
  return ns::Error::make("UNErrorDomain", 1, "The notification centre " + file.string() + " could not be opened.");
}

}  // namespace

ns::Result<ns::Value> pending() {
  auto& centre = UNUserNotificationCenter::current();
  centre.deliverDueNotifications();
  // The outer optional is empty when there is no store; the inner Result tells whether the read
  // itself worked. The outer one must be tested before it is dereferenced.
  auto read = centre.withStore([](CentreStore* s) {
    return s != nullptr ? std::optional<ns::Result<std::vector<PendingRow>>>(s->pending()) : std::nullopt;
  });
  if (!read) return unavailable();
  if (!*read) return read->error();
  auto rows = &read->value();
  std::stable_sort(rows->begin(), rows->end(), [](const PendingRow& a, const PendingRow& b) {
    // Requests with a next date come before those without. Two without a date compare as equal, so
    // the stable sort keeps their stored order: none, 20, 10 becomes 10, 20, none.
    if (a.nextFire.has_value() != b.nextFire.has_value()) return a.nextFire.has_value();
    return a.nextFire && *a.nextFire < *b.nextFire;
  });
  ns::Value out = ns::Value::array();
  for (const auto& row : *rows) {
    out.push_back({{"identifier", row.request.identifier},
                   {"nextFireDate", dateText(row.nextFire)},
                   {"trigger", triggerValue(row.request)},
                   {"content", row.request.content.toValue()}});
  }
  return out;
}

ns::Result<ns::Value> delivered() {
  auto& centre = UNUserNotificationCenter::current();
  centre.deliverDueNotifications();
  auto read = centre.withStore([](CentreStore* s) {
    return s != nullptr ? std::optional<ns::Result<std::vector<UNNotification>>>(s->delivered()) : std::nullopt;
  });
  if (!read) return unavailable();
  if (!*read) return read->error();
  auto list = &read->value();
  // Rows keep the order in which the store returned them; nothing is sorted here.
  ns::Value out = ns::Value::array();
  for (const auto& n : *list) {
    out.push_back({{"identifier", n.request.identifier},
                   {"date", dateText(n.date)},
                   {"trigger", triggerValue(n.request)},
                   {"content", n.request.content.toValue()}});
  }
  return out;
}

ns::Result<long> badge() { return UNUserNotificationCenter::current().readBadgeCount(); }

}  // namespace un::listing
