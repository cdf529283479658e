/*
 * Reads the network identifier from the device settings, claims URLs whose scheme is built from
 * it, and records event links. The delegate and the reporter are separate shared objects; each
 * guards its state with its own mutex and hands out copies of its lists.
 */
#include "platform/sdk/SocialSDK.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

namespace sdk {

std::optional<std::string> SocialSettings::appID() {
  auto id = ns::DeviceSettings::get("socialAppId");
  // An empty setting counts as unset; otherwise urlScheme would answer a bare "fb" and the
  // delegate would claim URLs with it.
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::optional<std::string> SocialSettings::urlScheme() {
  auto id = appID();
  if (!id) return std::nullopt;
  return "fb" + *id;
}

SocialApplicationDelegate& SocialApplicationDelegate::sharedInstance() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* instance = new SocialApplicationDelegate;
  return *instance;
}

bool SocialApplicationDelegate::application(ui::UIApplication&, const ns::Value&) {
  std::lock_guard lock(mutex_);
  launched_ = true;
  return true;
}

bool SocialApplicationDelegate::application(ui::UIApplication&, const ns::URL& url, const ns::Value&) {
  auto scheme = SocialSettings::urlScheme();
  if (!scheme || !url.hasScheme(*scheme)) return false;
  std::lock_guard lock(mutex_);
  // Stored without query and fragment, where links of the network carry access tokens.
  handled_.push_back(url.withoutQueryAndFragment());
  return true;
}

bool SocialApplicationDelegate::didLaunch() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

std::vector<std::string> SocialApplicationDelegate::handledURLs() const {
  std::lock_guard lock(mutex_);
  return handled_;
}

void SocialApplicationDelegate::reset() {
  std::lock_guard lock(mutex_);
  launched_ = false;
  handled_.clear();
}

AggregatedEventReporter& AggregatedEventReporter::shared() {
  static auto* instance = new AggregatedEventReporter;
  return *instance;
}

// Leaves the reporter as enabled or disabled as it was: enable() is a separate step and may come
// before or after.
void AggregatedEventReporter::configure(std::shared_ptr<Networker>, std::string appID, std::shared_ptr<Reporter>) {
  std::lock_guard lock(mutex_);
  appID_ = std::move(appID);
}

void AggregatedEventReporter::enable() {
  std::lock_guard lock(mutex_);
  enabled_ = true;
}

void AggregatedEventReporter::handleURL(const ns::URL& url) {
  std::string shown = url.withoutQueryAndFragment();
  {
    // The lock covers just the check and the record; the log call runs after it is released. A
    // disabled reporter returns before either.
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    recorded_.push_back(shown);
  }
  ns::logf("Aggregated event reporter: handled %@", {shown});
}

bool AggregatedEventReporter::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::string AggregatedEventReporter::appID() const {
  std::lock_guard lock(mutex_);
  return appID_;
}

std::vector<std::string> AggregatedEventReporter::recordedURLs() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void AggregatedEventReporter::reset() {
  std::lock_guard lock(mutex_);
  enabled_ = false;
  appID_.clear();
  recorded_.clear();
}

}  // namespace sdk
