/*
 * Ties the widget together: Provider supplies the entries, and the closure turns an entry into a
 * view for the surroundings it is drawn in.
 */
#include "widget/DayCompleteWidget.h"

#include "widget/DayCompleteWidgetEntryView.h"
#include "widget/Provider.h"

namespace glowtally {

wk::WidgetConfiguration DayCompleteWidget::body() const {
  return wk::StaticConfiguration(kind, Provider{},
                                 [](const SimpleEntry& entry, const wk::Environment& env) {
                                   // The environment has to be applied before body(), which builds
                                   // the view from it.
                                   return DayCompleteWidgetEntryView(entry, std::nullopt).environment(env).body();
                                 })
      .configurationDisplayName("Day complete")
      .withDescription("Complete your day of entries to power up your insights.")
      .withSupportedFamilies({wk::WidgetFamily::systemSmall, wk::WidgetFamily::systemMedium});
}

}  // namespace glowtally
