#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/react/RCTEventEmitter.h"
#include "platform/uikit/UIApplicationDelegate.h"

#include <functional>
#include <optional>
#include <string>

namespace rn {

// The linking module behind JavaScript's Linking: "url" events with {url}, getInitialURL and
// openURL. The class methods take URLs from the application delegate and hand them to
// JavaScript's 'url' listeners; URLs that arrive while no JavaScript listens are kept, in order,
// and go out when the first listener is added.
class RCTLinkingManager : public RCTEventEmitter {
 public:
  explicit RCTLinkingManager(ns::Value launchOptions = ns::Value::object());
  ~RCTLinkingManager() override;

  std::string className() const override { return "RCTLinkingManager"; }
  std::string moduleName() const override { return "LinkingManager"; }
  dispatch::QueuePtr methodQueue() override { return dispatch::mainQueue(); }
  std::vector<std::string> supportedEvents() override { return {"url"}; }
  void startObserving() override;
  void stopObserving() override;
  std::vector<ExportRecord> exportedMethods() override;

  // The launch URL: the launch options' URL, else the web page URL of a launch user activity.
  void getInitialURL(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject);
  // Asks the program's open-URL handler; rejects when there is none or it could not open the URL.
  void openURL(std::string url, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject);

  // application:openURL:options: and application:continueUserActivity:restorationHandler:.
  // Both answer true: the URL (the activity's web page URL, when it has one) is taken, now or
  // when JavaScript listens. The restoration handler is not called.
  static bool openURL(ui::UIApplication& application, const ns::URL& url, const ns::Value& options);
  static bool continueUserActivity(ui::UIApplication& application, const ns::UserActivity& activity,
                                   const ui::UIRestorationHandler& restorationHandler);
  // The same, for a URL as text.
  static bool openURL(const std::string& url, const ns::Value& options = ns::Value::object());
  static bool continueUserActivity(const std::optional<std::string>& webpageURL);

  // The launch options getInitialURL reads. The root view sets them when React Native started
  // before the scene connected (the app's launch options then hold no URL); call on the main queue.
  void setLaunchOptions(ns::Value launchOptions) { launchOptions_ = std::move(launchOptions); }
  const ns::Value& launchOptions() const { return launchOptions_; }

  // Forgets kept URLs (tests).
  static void resetPendingURLs();

  // How JavaScript's Linking.openURL opens a URL: the program sets the application's openURL.
  using OpenURLHandler = std::function<void(const std::string& url, std::function<void(bool opened)> done)>;
  static void setOpenURLHandler(OpenURLHandler handler);

 private:
  ns::Value launchOptions_;
};

}  // namespace rn
