#pragma once

#include "platform/uikit/Constants.h"

namespace sdk {

// The screen-orientation module: the orientations the app currently allows. Portrait until
// JavaScript locks or unlocks. Safe from any thread.
class ScreenOrientation {
 public:
  static ui::UIInterfaceOrientationMask getOrientation();
  static void setOrientation(ui::UIInterfaceOrientationMask mask);
  static void lockToPortrait();
  static void lockToLandscape();
  static void unlockAllOrientations();
};

}  // namespace sdk
