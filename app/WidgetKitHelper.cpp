/*
 * Passes a timeline reload on to the shared WidgetKit centre.
 */
#include "app/WidgetKitHelper.h"

#include "platform/widgetkit/WidgetCenter.h"

namespace app {

void WidgetKitHelper::reloadAllTimelines() { wk::WidgetCenter::shared().reloadAllTimelines(); }

}  // namespace app
