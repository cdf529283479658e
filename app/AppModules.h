#pragma once

namespace app {

// Registers the app's own React Native modules (RNSharedWidget, ProdChecker) with React Native.
// The program calls it, with the other subsystems' registration functions, before launch.
void registerModules();

// Registers what the system needs to run the app: the application and scene delegate classes by
// name, the app's declarations (bundle identifier, URL schemes, scene manifest), the install step,
// and where JavaScript's Linking.openURL and uncaught JavaScript errors go.
void registerApplication();

}  // namespace app
