#pragma once

namespace app {

// The app's one way to reach WidgetKit.
class WidgetKitHelper {
 public:
  // Asks the widget centre to rebuild the timelines of all the app's widgets; returns at once.
  static void reloadAllTimelines();
};

}  // namespace app
