/*
 * Moves the app between background, inactive and active, and tells its delegates and observers at
 * each step. The transitions act on the first connected scene and build on one another:
 * becomeActive goes through enterForeground, and enterBackground through resignActive. Most of
 * them do nothing until launch has set launched_. URLs, activities and quick actions arrive
 * between enterForeground and becomeActive. The delegate and scenes are copied out under mutex_,
 * so no callback runs with it held; the badge is atomic and has its own observer lock.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Constants.h"
#include "platform/uikit/UIApplicationMain.h"

#include <algorithm>

namespace ui {

UIApplication& UIApplication::sharedApplication() {
  static auto* app = new UIApplication;  // lives as long as the process
  return *app;
}

// The badge goes back to 0 without telling the observer, which stays registered. Session numbering
// restarts, so the next launch makes "scene-session-1" again.
void UIApplication::resetSharedApplication() {
  auto& app = sharedApplication();
  {
    std::lock_guard lock(app.mutex_);
    app.delegate_.reset();
    app.scenes_.clear();
  }
  app.state_ = UIApplicationState::Background;
  app.badge_ = 0;
  app.info_ = {};
  app.launched_ = false;
  app.nextSession_ = 1;
}

namespace {

// Allocated once and not destroyed, like the observer below, so a badge change during process exit
// still finds both.
std::mutex& badgeObserverMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::function<void(long)>& badgeObserver() {
  static auto* observer = new std::function<void(long)>;
  return *observer;
}

// Calls a copy of the observer after unlocking: the mutex is not recursive, so an observer that
// replaced itself or changed the badge would otherwise deadlock.
void tellBadgeObserver(long number) {
  std::function<void(long)> observer;
  {
    std::lock_guard lock(badgeObserverMutex());
    observer = badgeObserver();
  }
  if (observer) observer(number);
}

}  // namespace

void UIApplication::setIconBadgeNumberObserver(std::function<void(long)> observer) {
  std::lock_guard lock(badgeObserverMutex());
  badgeObserver() = std::move(observer);
}

void UIApplication::setApplicationIconBadgeNumber(long number) {
  number = std::max(number, 0L);
  // exchange answers the old number, so only a real change is told: 3 over 3 is silent, and so is
  // -2 over 0, which was raised to 0 first.
  if (badge_.exchange(number) != number) tellBadgeObserver(number);
}

// `change` may run more than once, so it must have no side effects. With the badge at 4 and a
// change that adds 1, another thread storing 7 makes the exchange fail; current is reloaded as 7
// and the next try writes 8. An empty `change` keeps the number.
long UIApplication::updateApplicationIconBadgeNumber(const std::function<long(long)>& change) {
  long current = badge_.load();
  long next = 0;
  do {
    next = std::max(change ? change(current) : current, 0L);
  } while (!badge_.compare_exchange_weak(current, next));
  // After the loop, current holds the number that was replaced.
  if (next != current) tellBadgeObserver(next);
  return next;
}

std::shared_ptr<UIApplicationDelegate> UIApplication::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

void UIApplication::setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::vector<std::shared_ptr<UIScene>> UIApplication::connectedScenes() const {
  std::lock_guard lock(mutex_);
  return scenes_;
}

// Blank entries in the list are skipped, so they match no URL.
bool UIApplication::ownsScheme(const ns::URL& url) const {
  return std::any_of(info_.urlSchemes.begin(), info_.urlSchemes.end(),
                     [&](const std::string& scheme) { return !scheme.empty() && url.hasScheme(scheme); });
}

// A scheme is enough, because openURL also reports success for schemes the app does not own,
// unless only universal links are allowed.
bool UIApplication::canOpenURL(const ns::URL& url) const { return !url.scheme().empty(); }

void UIApplication::openURL(const ns::URL& url, const ns::Value& options, std::function<void(bool)> completion) {
  // Copies the completion, since the queued task runs after openURL has returned. Refusals go this
  // way too, so the caller is not called back from inside its own call.
  auto finish = [completion](bool success) {
    if (completion) dispatch::mainQueue()->async([completion, success] { completion(success); });
  };
  if (url.scheme().empty()) {
    ns::logf("Cannot open a URL without a scheme: %@", {url.absoluteString()});
    finish(false);
    return;
  }
  // Universal links are not simulated: nothing can be opened when only they are allowed.
  if (ns::readBool(options, UIApplicationOpenURLOptionUniversalLinksOnly).value_or(false)) {
    finish(false);
    return;
  }
  if (!ownsScheme(url)) {
    ns::logf("Opening outside the app: %@", {url.absoluteString()});
    finish(true);
    return;
  }
  // The system hands the URL back to the app later, the way it arrives from any other opener.
  UIOpenURLContext context{url, {}};
  // The app itself is the opener here, so it is named as the source.
  if (!info_.bundleIdentifier.empty()) context.options.sourceApplication = info_.bundleIdentifier;
  // Capturing `this` is sound because the shared application is never deleted. Delivery and
  // completion share one task, so the scene has seen the URL before the caller hears of it.
  dispatch::mainQueue()->async([this, context, completion] {
    deliverURLContexts({context});
    if (completion) completion(true);
  });
}

void UIApplication::post(const char* name, ns::Value userInfo) {
  ns::NotificationCenter::defaultCenter().post(name, std::move(userInfo), this);
}

std::shared_ptr<UIScene> UIApplication::mainScene() const {
  std::lock_guard lock(mutex_);
  return scenes_.empty() ? nullptr : scenes_.front();
}

void UIApplication::setState(UIApplicationState state) { state_.store(state); }

bool UIApplication::launch(const UISceneConnectionOptions& connectionOptions, const std::function<void()>& finishedLaunching) {
  // Set before anything else, because becomeActive below returns early without it.
  launched_ = true;
  setState(UIApplicationState::Inactive);
  bool answer = true;
  if (auto d = delegate()) answer = d->application(*this, ns::Value::object());
  post(UIApplicationDidFinishLaunchingNotification);
  // The new scene does not exist yet, so code run here cannot find it in connectedScenes().
  if (finishedLaunching) finishedLaunching();

  UISceneConfiguration configuration{info_.sceneConfigurationName, UIWindowSceneSessionRoleApplication,
                                     info_.sceneDelegateClassName};
  auto session = std::make_shared<UISceneSession>("scene-session-" + std::to_string(nextSession_++), configuration);
  auto scene = std::make_shared<UIWindowScene>(session);
  // With no class name, the scene has no delegate from here, and the steps below skip the delegate
  // calls.
  if (!configuration.delegateClassName.empty()) scene->setDelegate(makeSceneDelegate(configuration.delegateClassName));
  {
    // The scene is listed before its connection is announced, so observers and the scene delegate
    // can already find it through connectedScenes().
    std::lock_guard lock(mutex_);
    scenes_.push_back(scene);
  }
  ns::NotificationCenter::defaultCenter().post(UISceneWillConnectNotification, ns::Value::object(), scene.get());
  if (auto sceneDelegate = scene->delegate()) sceneDelegate->scene(scene, session, connectionOptions);

  // The scene's foreground step is done here because becomeActive finds the state Inactive, not
  // Background, and its enterForeground then returns at once. That is also why launching posts no
  // UIApplicationWillEnterForegroundNotification.
  scene->setActivationState(UISceneActivationState::ForegroundInactive);
  if (auto sceneDelegate = scene->delegate()) sceneDelegate->sceneWillEnterForeground(scene);
  ns::NotificationCenter::defaultCenter().post(UISceneWillEnterForegroundNotification, ns::Value::object(), scene.get());
  becomeActive();
  return answer;
}

// Acts only from Background, so callers need not test the state. The application's notification
// goes out while the state is still Background; the scene is told once it is Inactive.
void UIApplication::enterForeground() {
  if (!launched_ || applicationState() != UIApplicationState::Background) return;
  auto scene = mainScene();
  post(UIApplicationWillEnterForegroundNotification);
  setState(UIApplicationState::Inactive);
  if (scene) {
    scene->setActivationState(UISceneActivationState::ForegroundInactive);
    if (auto d = scene->delegate()) d->sceneWillEnterForeground(scene);
    ns::NotificationCenter::defaultCenter().post(UISceneWillEnterForegroundNotification, ns::Value::object(), scene.get());
  }
}

// From Background this passes through Inactive first. The state is Active before the scene
// delegate is called, and the application's own notification comes last.
void UIApplication::becomeActive() {
  if (!launched_ || applicationState() == UIApplicationState::Active) return;
  enterForeground();
  auto scene = mainScene();
  setState(UIApplicationState::Active);
  if (scene) {
    scene->setActivationState(UISceneActivationState::ForegroundActive);
    if (auto d = scene->delegate()) d->sceneDidBecomeActive(scene);
    ns::NotificationCenter::defaultCenter().post(UISceneDidActivateNotification, ns::Value::object(), scene.get());
  }
  post(UIApplicationDidBecomeActiveNotification);
}

// The reverse order of becomeActive: delegate and observers are told while the state is still
// Active, and it changes to Inactive last.
void UIApplication::resignActive() {
  if (applicationState() != UIApplicationState::Active) return;
  auto scene = mainScene();
  if (scene) {
    if (auto d = scene->delegate()) d->sceneWillResignActive(scene);
    ns::NotificationCenter::defaultCenter().post(UISceneWillDeactivateNotification, ns::Value::object(), scene.get());
    scene->setActivationState(UISceneActivationState::ForegroundInactive);
  }
  post(UIApplicationWillResignActiveNotification);
  setState(UIApplicationState::Inactive);
}

void UIApplication::enterBackground() {
  if (!launched_) return;
  resignActive();
  // Checked after resigning, so a repeated call posts nothing.
  if (applicationState() == UIApplicationState::Background) return;
  setState(UIApplicationState::Background);
  auto scene = mainScene();
  if (scene) {
    scene->setActivationState(UISceneActivationState::Background);
    if (auto d = scene->delegate()) d->sceneDidEnterBackground(scene);
    ns::NotificationCenter::defaultCenter().post(UISceneDidEnterBackgroundNotification, ns::Value::object(), scene.get());
  }
  post(UIApplicationDidEnterBackgroundNotification);
}

// Observers still see a launched app, since the flag is cleared after the post. A second call does
// nothing.
void UIApplication::terminate() {
  if (!launched_) return;
  post(UIApplicationWillTerminateNotification);
  launched_ = false;
}

void UIApplication::deliverURLContexts(const std::vector<UIOpenURLContext>& contexts) {
  auto scene = mainScene();
  if (!scene) return;
  if (auto d = scene->delegate()) d->scene(scene, contexts);
}


// A URL without a scheme, or of a foreign one, answers false before the app's state is touched.
// Coming from the background, the scene gets the URL while Inactive and becomes active afterwards;
// for an active app both transitions do nothing.
bool UIApplication::openURLFromSystem(const ns::URL& url, const UISceneOpenURLOptions& options) {
  if (url.scheme().empty()) {
    ns::logf("Cannot open a URL without a scheme: %@", {url.absoluteString()});
    return false;
  }
  if (!ownsScheme(url)) {
    ns::logf("Opening outside the app: %@", {url.absoluteString()});
    return false;
  }
  if (!launched_) return false;
  enterForeground();
  deliverURLContexts({UIOpenURLContext{url, options}});
  becomeActive();
  return true;
}

void UIApplication::continueUserActivity(const ns::UserActivity& activity) {
  if (!launched_) return;
  enterForeground();
  if (auto scene = mainScene()) {
    if (auto d = scene->delegate()) d->scene(scene, activity);
  }
  becomeActive();
}

// The casts give null for a scene or delegate that is not of the window kind, and the action is
// then refused. That refusal calls the completion directly, not through the main queue as openURL
// does.
void UIApplication::performActionForShortcutItem(const UIApplicationShortcutItem& item,
                                                 std::function<void(bool)> completion) {
  auto scene = launched_ ? std::dynamic_pointer_cast<UIWindowScene>(mainScene()) : nullptr;
  auto sceneDelegate = scene ? std::dynamic_pointer_cast<UIWindowSceneDelegate>(scene->delegate()) : nullptr;
  if (launched_) enterForeground();
  if (sceneDelegate) {
    // The delegate gets a callable handler even when the caller gave none.
    sceneDelegate->windowScene(scene, item, completion ? std::move(completion) : [](bool) {});
  } else if (completion) {
    completion(false);
  }
  becomeActive();
}

}  // namespace ui
