#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

// The social-network SDK's settings. The app's identifier with the network is a setting of the
// device: "socialAppId" in the device settings; unset, the SDK has no identifier and takes no URL.
class SocialSettings {
 public:
  static std::optional<std::string> appID();
  // The URL scheme the network opens the app with: "fb" followed by the identifier.
  static std::optional<std::string> urlScheme();
};

// The SDK's shared application delegate: told of the launch, and offered every URL the app opens.
class SocialApplicationDelegate {
 public:
  static SocialApplicationDelegate& sharedInstance();

  // Launch hand-off. Answers YES.
  bool application(ui::UIApplication& application, const ns::Value& launchOptions);
  // Takes a URL of the SDK's own scheme (see SocialSettings::urlScheme) and answers YES for it;
  // any other URL is left to the app (NO).
  bool application(ui::UIApplication& application, const ns::URL& url, const ns::Value& options);

  bool didLaunch() const;
  std::vector<std::string> handledURLs() const;
  void reset();  // tests

 private:
  SocialApplicationDelegate() = default;
  mutable std::mutex mutex_;
  bool launched_ = false;
  std::vector<std::string> handled_;
};

// Counts app events from links the network opened the app with.
class AggregatedEventReporter {
 public:
  struct Networker {
    virtual ~Networker() = default;
  };
  struct Reporter {
    virtual ~Reporter() = default;
  };

  static AggregatedEventReporter& shared();

  // networker and reporter may be null (the SDK's own are used).
  void configure(std::shared_ptr<Networker> networker, std::string appID, std::shared_ptr<Reporter> reporter);
  void enable();
  // Records the URL and logs one line. Links of the network carry access tokens in their query and
  // fragment: neither is kept nor logged.
  void handleURL(const ns::URL& url);

  bool isEnabled() const;
  std::string appID() const;
  std::vector<std::string> recordedURLs() const;
  void reset();  // tests

 private:
  AggregatedEventReporter() = default;
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::string appID_;
  std::vector<std::string> recorded_;
};

}  // namespace sdk
