#include "platform/sdk/ScreenOrientation.h"

#include <atomic>

namespace sdk {
namespace {
std::atomic<unsigned long> allowed{ui::UIInterfaceOrientationMaskPortrait};
}

ui::UIInterfaceOrientationMask ScreenOrientation::getOrientation() {
  return static_cast<ui::UIInterfaceOrientationMask>(allowed.load());
}

void ScreenOrientation::setOrientation(ui::UIInterfaceOrientationMask mask) {
  // An empty mask would leave the app no orientation at all; the phone refuses it, so do we.
  if ((mask & ui::UIInterfaceOrientationMaskAll) == 0) return;
  allowed = mask & ui::UIInterfaceOrientationMaskAll;
}

void ScreenOrientation::lockToPortrait() { setOrientation(ui::UIInterfaceOrientationMaskPortrait); }
void ScreenOrientation::lockToLandscape() { setOrientation(ui::UIInterfaceOrientationMaskLandscape); }
void ScreenOrientation::unlockAllOrientations() { setOrientation(ui::UIInterfaceOrientationMaskAllButUpsideDown); }

}  // namespace sdk
