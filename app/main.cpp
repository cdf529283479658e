#include "app/AppModules.h"
#include "health/RCTVitalhold.h"
#include "notifications/BelltideApiModule.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/usernotifications/SimulatorCommands.h"

int main(int argc, char* argv[]) {
  app::registerApplication();
  un::addSimulatorCommands();
  // Every native module is registered here, one function per subsystem.
  app::registerModules();
  health::registerModules();
  notifications::registerModules();

  int status = 0;
  {  // the phone's entry point opens an autorelease pool here; nothing in this process needs one
    status = ui::UIApplicationMain(argc, argv, nullptr, "AppDelegate");
  }
  return status;
}
