#include "widget/Provider.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>

namespace glowtally {

std::string dayText(ns::Date date) {
  ns::DateFormatter formatter;
  formatter.setDateFormat("yyyy-MM-dd");
  return formatter.stringFromDate(date).value_or("");
}

bool Provider::isDayCompleted(ns::Date date) {
  std::string today = dayText(date);
  auto defaults = ns::UserDefaults::suite(kAppGroupSuite);
  std::optional<std::string> stored;
  if (defaults) stored = defaults->stringForKey(kCompletedDateKey);
  if (!stored) {
    std::printf("No key/value found for %s\n", kCompletedDateKey);
    std::fflush(stdout);
    return false;
  }
  // An empty day text means the date could not be formatted; it must not match an empty value.
  return !today.empty() && *stored == today;
}

ns::Date Provider::reloadDate(ns::Date now) {
  ns::Calendar calendar = ns::Calendar::current();
  auto tomorrow = calendar.dateByAddingUnit(ns::CalendarUnit::day, 1, now, false);
  auto start = tomorrow ? calendar.startOfDayForDate(*tomorrow) : std::nullopt;
  // Only a date the calendar cannot represent gets here; a day later is the nearest sound answer.
  return start.value_or(now.adding(86400));
}

SimpleEntry Provider::placeholder(const wk::TimelineProviderContext&) const { return {ns::Clock::now(), false}; }

void Provider::getSnapshot(const wk::TimelineProviderContext&, std::function<void(SimpleEntry)> completion) const {
  ns::Date now = ns::Clock::now();
  completion(SimpleEntry{now, isDayCompleted(now)});
}

void Provider::getTimeline(const wk::TimelineProviderContext&,
                           std::function<void(wk::Timeline<SimpleEntry>)> completion) const {
  ns::Date now = ns::Clock::now();
  ns::Date reload = reloadDate(now);
  SimpleEntry entry{now, isDayCompleted(now)};
  completion(wk::Timeline<SimpleEntry>{{entry}, wk::TimelineReloadPolicy::after(reload)});
}

}  // namespace glowtally
