#include "app/AppModules.h"

#include "app/AppDelegate.h"
#include "app/AppInstaller.h"
#include "app/ProdChecker.h"
#include "app/RNSharedWidget.h"
#include "app/SceneDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/react/DeviceClockDate.h"
#include "platform/react/RCTI18nManager.h"
#include "platform/react/ModuleRegistry.h"
#include "platform/sdk/SocialSDK.h"
#include "platform/uikit/Simulator.h"
#include "platform/uikit/UIApplicationMain.h"

#include <iostream>

namespace app {

constexpr const char* kAppURLScheme = "co.norvelle.moodmere";

void registerModules() {
  // One line per module of the app, e.g. rn::registerModule<RNSharedWidget>();
  rn::registerModule<RNSharedWidget>();
  rn::registerModule<ProdChecker>();
  // React Native's own module for the device's locale, which the bundle's dates follow.
  rn::registerModule<rn::RCTI18nManager>();
}

void registerApplication() {
  ui::registerApplicationDelegateClass("AppDelegate", [] {
    auto delegate = std::make_shared<AppDelegate>();
    // An uncaught JavaScript error or unhandled rejection fails the run, as a crash report would.
    delegate->setErrorSink([](std::string_view message) {
      std::cerr << message << std::endl;
      ui::simulator::reportFailure();
    });
    return delegate;
  });
  ui::registerSceneDelegateClass("SceneDelegate", [] { return std::make_shared<SceneDelegate>(); });
  ui::simulator::setApplicationInfoProvider([] {
    ui::UIApplicationInfo info;
    info.bundleIdentifier = ns::Bundle::app().bundleIdentifier();
    info.urlSchemes = {kAppURLScheme};
    // The social network opens the app with a scheme of its own, which the app declares too.
    if (auto scheme = sdk::SocialSettings::urlScheme()) info.urlSchemes.push_back(*scheme);
    info.sceneDelegateClassName = "SceneDelegate";
    return info;
  });
  // First of all, before the JavaScript thread and the queues start working.
  ui::simulator::addInstallStep([](const ui::simulator::LaunchArguments&) {
    rn::followDeviceTimeZone();
    return ns::Status();
  });
  ui::simulator::addInstallStep(
      [](const ui::simulator::LaunchArguments& arguments) { return installApp(payloadDirectory(), arguments.bundle); });
}

}  // namespace app
