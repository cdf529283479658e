#pragma once

#include "platform/react/BridgeModule.h"

#include <string>

namespace rn {

// React Native's I18nManager: tells JavaScript the device's locale as the phone names it, so that
// JavaScript's Intl formats dates in the calendar and digits the rest of the phone uses. Its
// constants are read once, when the bridge starts.
class RCTI18nManager : public RCTBridgeModule {
 public:
  std::string className() const override { return "RCTI18nManager"; }
  std::string moduleName() const override { return "I18nManager"; }
  // {isRTL, doLeftAndRightSwapInRTL, localeIdentifier}
  ns::Value getConstants() override;

  // The device's current locale identifier: the setting "locale", with "@calendar=TYPE" when the
  // device's calendar is not the locale's own ("en_US", "th_TH", "en_US@calendar=buddhist").
  static std::string currentLocaleIdentifier();
};

}  // namespace rn
