#include "widget/Provider.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <optional>
#include <string>

namespace glowtally {

std::string dayText(ns::Date date) {
  ns::DateFormatter formatter;
  formatter.setDateFormat("yyyy-MM-dd");
  return formatter.stringFromDate(date).value_or("");
}

ns::Result<bool> Provider::checkDayCompleted(ns::Date date) {
  std::string today = dayText(date);
  auto opened = ns::UserDefaults::openSuite(kAppGroupSuite);
  std::optional<std::string> stored;
  if (opened) {
    auto read = (*opened)->readObject(kCompletedDateKey);
    if (!read && read.error().code == ns::UserDefaults::kOutOfSpaceErrorCode) return read.error();
    if (read && *read) {
      if (const auto* text = (*read)->string()) stored = *text;
    }
  } else if (opened.error().code == ns::UserDefaults::kOutOfSpaceErrorCode) {
    return opened.error();
  }
  if (!stored) {
    std::printf("No key/value found for %s\n", kCompletedDateKey);
    std::fflush(stdout);
    return false;
  }
  // An empty day text means the date could not be formatted; it must not match an empty value.
  return !today.empty() && *stored == today;
}

bool Provider::isDayCompleted(ns::Date date) {
  auto completed = checkDayCompleted(date);
  return completed && *completed;
}

namespace {

// The check for now, or nothing when it cannot be made now (said on standard error).
std::optional<bool> completionNow(ns::Date now) {
  auto completed = Provider::checkDayCompleted(now);
  if (completed) return *completed;
  std::fprintf(stderr, "glowtally: no entry: %s\n", completed.error().localizedDescription().c_str());
  return std::nullopt;
}

}  // namespace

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
  if (auto completed = completionNow(now)) completion(SimpleEntry{now, *completed});
}

void Provider::getTimeline(const wk::TimelineProviderContext&,
                           std::function<void(wk::Timeline<SimpleEntry>)> completion) const {
  ns::Date now = ns::Clock::now();
  ns::Date reload = reloadDate(now);
  auto completed = completionNow(now);
  if (!completed) return;
  SimpleEntry entry{now, *completed};
  completion(wk::Timeline<SimpleEntry>{{entry}, wk::TimelineReloadPolicy::after(reload)});
}

}  // namespace glowtally
