/*
 * Passes URLs between the application and JavaScript through one process-wide hub, shared by all
 * linking modules. Incoming URLs go to each listening module, or wait in the hub until a module
 * starts observing. Outgoing ones go to the installed handler, whose answer settles the promise.
 * The launch URL takes neither path: it is read from the module's own launch options.
 */
#include "platform/react/RCTLinkingManager.h"

#include "platform/foundation/Log.h"
#include "platform/react/MethodAdapter.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace rn {
namespace {

// URLs on their way to JavaScript, and the linking modules that may take them.
struct LinkingHub {
  std::mutex mutex;
  std::deque<std::string> pending;
  // Raw, non-owning pointers: a module adds itself in startObserving and must be gone from here
  // before it is destroyed.
  std::vector<RCTLinkingManager*> listening;
  RCTLinkingManager::OpenURLHandler openHandler;
};

LinkingHub& hub() {
  // Never deleted, so a module destroyed during program exit can still lock the mutex.
  static auto* h = new LinkingHub();
  return *h;
}

ns::Value urlEvent(const std::string& url) { return ns::Value{{"url", url}}; }

}  // namespace

RCTLinkingManager::RCTLinkingManager(ns::Value launchOptions) : launchOptions_(std::move(launchOptions)) {}

RCTLinkingManager::~RCTLinkingManager() {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  // Needed as well as stopObserving, because a module can be destroyed while it still has
  // listeners. Erasing does nothing if it was already removed.
  h.listening.erase(std::remove(h.listening.begin(), h.listening.end(), this), h.listening.end());
}

std::vector<ExportRecord> RCTLinkingManager::exportedMethods() {
  // openURL is overloaded, so the cast picks the promise version for export.
  return {
      exportMethod("", "getInitialURL:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                   &RCTLinkingManager::getInitialURL),
      exportMethod("", "openURL:(NSString *)url resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                   static_cast<void (RCTLinkingManager::*)(std::string, RCTPromiseResolveBlock, RCTPromiseRejectBlock)>(
                       &RCTLinkingManager::openURL)),
  };
}

void RCTLinkingManager::startObserving() {
  std::deque<std::string> kept;
  {
    auto& h = hub();
    std::lock_guard lock(h.mutex);
    h.listening.push_back(this);
    // Registering and emptying the queue under one lock means a URL arriving meanwhile is either
    // in this batch or sent directly, not lost. The first module to start takes the whole batch.
    kept.swap(h.pending);
  }
  for (const auto& url : kept) sendEventWithName("url", urlEvent(url));
}

void RCTLinkingManager::stopObserving() {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  h.listening.erase(std::remove(h.listening.begin(), h.listening.end(), this), h.listening.end());
}

void RCTLinkingManager::getInitialURL(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock /*reject*/) {
  // The options are only read, so repeated calls give the same answer until setLaunchOptions
  // changes them. Without a URL in either place the promise resolves to null rather than
  // rejecting.
  if (auto url = ns::readString(launchOptions_, "UIApplicationLaunchOptionsURLKey")) {
    resolve(*url);
    return;
  }
  if (const auto* activities = ns::readObject(launchOptions_, "UIApplicationLaunchOptionsUserActivityDictionaryKey")) {
    if (const auto* activity = ns::readObject(*activities, "UIApplicationLaunchOptionsUserActivityKey")) {
      if (auto url = ns::readString(*activity, "webpageURL")) {
        resolve(*url);
        return;
      }
    }
  }
  resolve(nullptr);
}

void RCTLinkingManager::openURL(std::string url, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  OpenURLHandler handler;
  {
    auto& h = hub();
    std::lock_guard lock(h.mutex);
    // Copied so that the handler runs without the hub's lock and may itself call functions that
    // take it.
    handler = h.openHandler;
  }
  if (!handler) {
    reject("EUNSPECIFIED", "Unable to open URL: " + url);
    return;
  }
  // The callback owns copies of the URL and both blocks, so the handler may call it after this
  // method has returned.
  handler(url, [url, resolve, reject](bool opened) {
    if (opened) {
      resolve(true);
    } else {
      reject("EUNSPECIFIED", "Unable to open URL: " + url);
    }
  });
}

bool RCTLinkingManager::openURL(const std::string& url, const ns::Value& /*options*/) {
  auto& h = hub();
  // Sending only posts to the JavaScript thread; holding the lock keeps every target alive.
  std::lock_guard lock(h.mutex);
  if (h.listening.empty()) {
    h.pending.push_back(url);
    return true;
  }
  // Here the hub's mutex is held while each emitter's mutex_ is taken. Code holding mutex_ must
  // therefore not lock the hub, or the two could deadlock.
  for (auto* target : h.listening) target->sendEventWithName("url", urlEvent(url));
  return true;
}

bool RCTLinkingManager::openURL(ui::UIApplication& /*application*/, const ns::URL& url, const ns::Value& options) {
  return openURL(url.absoluteString(), options);
}

bool RCTLinkingManager::continueUserActivity(ui::UIApplication& /*application*/, const ns::UserActivity& activity,
                                             const ui::UIRestorationHandler& /*restorationHandler*/) {
  return continueUserActivity(activity.webpageURL ? std::optional<std::string>(activity.webpageURL->absoluteString())
                                                  : std::nullopt);
}

bool RCTLinkingManager::continueUserActivity(const std::optional<std::string>& webpageURL) {
  // Taken either way, as on the phone; only an activity with a web page URL has one to pass on.
  if (webpageURL) openURL(*webpageURL);
  return true;
}

void RCTLinkingManager::resetPendingURLs() {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  // Clears only the waiting URLs; listening modules and the handler stay registered.
  h.pending.clear();
}

void RCTLinkingManager::setOpenURLHandler(OpenURLHandler handler) {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  h.openHandler = std::move(handler);
}

}  // namespace rn
