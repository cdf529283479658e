#pragma once

#include "platform/foundation/Result.h"
#include "platform/widgetkit/Timeline.h"
#include "widget/SimpleEntry.h"

#include <string>

namespace glowtally {

inline constexpr const char* kAppGroupSuite = "group.moodmere.shared";
inline constexpr const char* kCompletedDateKey = "moodmere.day_complete_widget.completed_date";

// The day-complete widget's timeline provider: one entry for now, rebuilt at the next local
// midnight. Keeps no state: every question reads the shared preferences afresh.
class Provider : public wk::TimelineProvider<SimpleEntry> {
 public:
  SimpleEntry placeholder(const wk::TimelineProviderContext& context) const override;
  void getSnapshot(const wk::TimelineProviderContext& context,
                   std::function<void(SimpleEntry)> completion) const override;
  void getTimeline(const wk::TimelineProviderContext& context,
                   std::function<void(wk::Timeline<SimpleEntry>)> completion) const override;

  // Whether the completed day stored by the app is the given date's day.
  static bool isDayCompleted(ns::Date date);
  // The same, or why the shared preferences cannot be read now (a full disk): then no entry is
  // made, rather than one saying the day is not complete. A snapshot or timeline asked meanwhile
  // is left unanswered with that reason logged, and the host asks again later.
  static ns::Result<bool> checkDayCompleted(ns::Date date);
  // The first moment of the local day after the one that holds `now`.
  static ns::Date reloadDate(ns::Date now);
};

// The date's day as "yyyy-MM-dd" in the device's current locale, calendar and time zone.
std::string dayText(ns::Date date);

}  // namespace glowtally
