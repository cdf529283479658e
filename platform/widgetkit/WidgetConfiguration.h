#pragma once

#include "platform/widgetkit/Timeline.h"
#include "platform/widgetkit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wk {

// An entry with its type forgotten: the moment, its fields as data, and the view it shows.
struct AnyEntry {
  ns::Date date;
  ns::Value fields = ns::Value::object();
  std::function<View(const Environment&)> content;
};

struct AnyTimeline {
  std::vector<AnyEntry> entries;
  TimelineReloadPolicy policy;
};

// A widget as the host sees it: its kind, texts and families, and its provider's three questions.
struct WidgetConfiguration {
  std::string kind;
  std::string displayName;
  std::string description;
  std::vector<WidgetFamily> supportedFamilies{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                              WidgetFamily::systemLarge};

  std::function<AnyEntry(const TimelineProviderContext&)> placeholder;
  std::function<void(const TimelineProviderContext&, std::function<void(AnyEntry)>)> snapshot;
  std::function<void(const TimelineProviderContext&, std::function<void(AnyTimeline)>)> timeline;

  WidgetConfiguration configurationDisplayName(std::string text) const {
    WidgetConfiguration copy = *this;
    copy.displayName = std::move(text);
    return copy;
  }
  WidgetConfiguration withDescription(std::string text) const {
    WidgetConfiguration copy = *this;
    copy.description = std::move(text);
    return copy;
  }
  WidgetConfiguration withSupportedFamilies(std::vector<WidgetFamily> families) const {
    WidgetConfiguration copy = *this;
    copy.supportedFamilies = std::move(families);
    return copy;
  }
};

// A configuration with no user-set options. Entry needs `date` and `toValue()`; content builds the
// entry's view for an environment.
template <class Provider, class Content>
WidgetConfiguration StaticConfiguration(std::string kind, Provider provider, Content content) {
  using Entry = typename Provider::EntryType;
  auto shared = std::make_shared<Provider>(std::move(provider));
  auto erase = [content](const Entry& entry) {
    return AnyEntry{entry.date, entry.toValue(), [content, entry](const Environment& env) { return content(entry, env); }};
  };
  WidgetConfiguration config;
  config.kind = std::move(kind);
  config.placeholder = [shared, erase](const TimelineProviderContext& context) {
    return erase(shared->placeholder(context));
  };
  config.snapshot = [shared, erase](const TimelineProviderContext& context, std::function<void(AnyEntry)> done) {
    shared->getSnapshot(context, [erase, done](Entry entry) { done(erase(entry)); });
  };
  config.timeline = [shared, erase](const TimelineProviderContext& context, std::function<void(AnyTimeline)> done) {
    shared->getTimeline(context, [erase, done](Timeline<Entry> timeline) {
      AnyTimeline out;
      out.policy = timeline.policy;
      for (const auto& entry : timeline.entries) out.entries.push_back(erase(entry));
      done(std::move(out));
    });
  };
  return config;
}

}  // namespace wk
