#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/widgetkit/Environment.h"

#include <functional>
#include <optional>
#include <vector>

namespace wk {

// When the widget host should ask for the next timeline.
struct TimelineReloadPolicy {
  enum class Kind { atEnd, after, never };
  Kind kind = Kind::atEnd;
  ns::Date date;  // for `after`

  static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
  static TimelineReloadPolicy after(ns::Date when) { return {Kind::after, when}; }
  static TimelineReloadPolicy never() { return {Kind::never, {}}; }
  bool operator==(const TimelineReloadPolicy&) const = default;
};

template <class Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

// What the host tells a provider about the widget it asks for.
struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  bool isPreview = false;
  Size displaySize = wk::displaySize(WidgetFamily::systemSmall);

  static TimelineProviderContext forFamily(WidgetFamily family, bool preview = false) {
    return {family, preview, wk::displaySize(family)};
  }
};

// A widget's source of entries. Each operation answers its completion at most once: one that
// cannot make an entry now (its data cannot be read) lets the completion go unanswered, and the
// host keeps what it shows and asks again later (WidgetHost).
template <class Entry>
class TimelineProvider {
 public:
  using EntryType = Entry;
  virtual ~TimelineProvider() = default;
  virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
  virtual void getSnapshot(const TimelineProviderContext& context, std::function<void(Entry)> completion) const = 0;
  virtual void getTimeline(const TimelineProviderContext& context,
                           std::function<void(Timeline<Entry>)> completion) const = 0;
};

// ISO 8601 text of a moment in the device's time zone ("2024-03-05T00:00:00+01:00").
std::string iso8601(ns::Date date);

}  // namespace wk
