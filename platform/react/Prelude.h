#pragma once

namespace rn {

// The JavaScript that runs before any bundle: the pieces of `react-native` a bundle reaches
// (NativeModules, event emitters, TurboModuleRegistry, AppRegistry, Linking, console, timers,
// require). It talks to native code only through the host object __mmNative.
extern const char* const kPrelude;

}  // namespace rn
