#pragma once

#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIScene.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

// Classes the system makes by name, registered by the program before UIApplicationMain runs.
using ApplicationDelegateFactory = std::function<std::shared_ptr<UIApplicationDelegate>()>;
using SceneDelegateFactory = std::function<std::shared_ptr<UISceneDelegate>()>;

void registerApplicationDelegateClass(std::string className, ApplicationDelegateFactory factory);
void registerSceneDelegateClass(std::string className, SceneDelegateFactory factory);
// A new instance of a registered class, or nullptr for a name never registered.
std::shared_ptr<UIApplicationDelegate> makeApplicationDelegate(std::string_view className);
std::shared_ptr<UISceneDelegate> makeSceneDelegate(std::string_view className);

// Runs the app as the phone would: reads the simulator's launch flags from the arguments, makes
// the shared application (principalClassName must be null: the default application class) and the
// delegate of the named class, launches, then runs the application loop fed by the simulator's
// commands on standard input (see Simulator.h). Answers the process's exit status.
int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName);

}  // namespace ui
