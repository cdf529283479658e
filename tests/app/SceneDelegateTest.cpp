/*
 * Checks how a scene delegate turns what a scene brings, such as URLs, activities and quick
 * actions, into calls on the application delegate. The two static conversions are tested as plain
 * tables; the other tests run against the shared UIApplication, which the fixture resets before
 * and after them. Forwarding is watched through recorders: OtherDelegate stands for a delegate of
 * another class, and replaced platform blocks report what reaches an AppDelegate. A connection
 * succeeds only with a delegate that has already launched, because its module name is missing
 * until then.
 */
#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"

#include "platform/foundation/Log.h"
#include "platform/react/RCTRootView.h"

#include "platform/dispatch/Queue.h"
#include "platform/uikit/Constants.h"
#include "platform/uikit/UIApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
using ::testing::ElementsAre;

// The parse result is dereferenced straight away, so the text has to be a valid URL.
ns::URL url(const char* text) { return *ns::URL::fromString(text); }

// An application delegate of another class that answers the URL and activity calls.
class OtherDelegate : public ui::UIApplicationDelegate {
 public:
  using ui::UIApplicationDelegate::application;
  // Answers false and not an empty optional: the call was answered, though the URL was not taken.
  std::optional<bool> application(ui::UIApplication&, const ns::URL& u, const ns::Value& options) override {
    calls.push_back("openURL " + u.absoluteString() + " " + options.dump());
    return false;
  }
  std::optional<bool> application(ui::UIApplication&, const ns::UserActivity& a, const ui::UIRestorationHandler& h) override {
    calls.push_back("continue " + a.activityType);
    h({});  // the scene's handler ignores what it is given
    return false;
  }
  std::vector<std::string> calls;
};

// A new scene and session on each call, so a window shown in one case can't turn up in the next.
std::shared_ptr<ui::UIWindowScene> makeWindowScene() {
  return std::make_shared<ui::UIWindowScene>(std::make_shared<ui::UISceneSession>(
      "s1", ui::UISceneConfiguration{"Default Configuration", ui::UIWindowSceneSessionRoleApplication, "SceneDelegate"}));
}

class SceneDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::UIApplication::resetSharedApplication(); }
  void TearDown() override {
    // Blocks still waiting on the main queue run now, while the test's application and
    // sceneDelegate_ are in place; resetting first would let them meet a different application.
    dispatch::drainMain();
    ui::UIApplication::resetSharedApplication();
  }
  app::SceneDelegate sceneDelegate_;
};

TEST(SceneLaunchOptions, CarryTheFirstURLAndTheFirstActivity) {
  ns::UserActivity web;
  web.activityType = ns::NSUserActivityTypeBrowsingWeb;
  web.webpageURL = url("https://moodmere.example/day/1");
  ns::UserActivity other;
  other.activityType = "co.norvelle.moodmere.other";

  struct Case {
    ui::UISceneConnectionOptions options;
    ns::Value expected;
  };
  // Two URLs give only the first, ending in //a, and two activities give only the web one, stored
  // with its type beside it. A quick action alone adds nothing, so that row expects the same empty
  // object as no options at all.
  const std::vector<Case> cases = {
      {{}, ns::Value::object()},
      {{{{url("co.norvelle.moodmere://a"), {}}, {url("co.norvelle.moodmere://b"), {}}}, {}, std::nullopt, std::nullopt},
       ns::Value{{ui::UIApplicationLaunchOptionsURLKey, "co.norvelle.moodmere://a"}}},
      {{{}, {web, other}, std::nullopt, std::nullopt},
       ns::Value{{ui::UIApplicationLaunchOptionsUserActivityDictionaryKey,
                  {{"UIApplicationLaunchOptionsUserActivityKey", web.toValue()},
                   {ui::UIApplicationLaunchOptionsUserActivityTypeKey, ns::NSUserActivityTypeBrowsingWeb}}}}},
      {{{}, {}, ui::UIApplicationShortcutItem{"t", "", ns::Value::object()}, std::nullopt}, ns::Value::object()},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto options = app::SceneDelegate::launchOptions(cases[i].options);
    // Tells a null result apart from a wrong value: where there is nothing to carry, an empty
    // object is still expected.
    EXPECT_TRUE(options.is_object()) << i;
    EXPECT_EQ(options, cases[i].expected) << i;
  }
}

TEST(SceneOpenURLOptions, HoldOnlyWhatTheContextCarries) {
  struct Case {
    ui::UISceneOpenURLOptions options;
    ns::Value expected;
  };
  // A missing source application or a null annotation leaves its key out and is not stored as
  // null. The third member has no key of its own: the last row sets it to true and still expects
  // just two entries.
  const std::vector<Case> cases = {
      {{}, ns::Value::object()},
      {{"com.example.mail", nullptr, false}, ns::Value{{ui::UIApplicationOpenURLOptionsSourceApplicationKey, "com.example.mail"}}},
      {{std::nullopt, ns::Value{{"note", 1}}, false}, ns::Value{{ui::UIApplicationOpenURLOptionsAnnotationKey, {{"note", 1}}}}},
      {{"a", "b", true},
       ns::Value{{ui::UIApplicationOpenURLOptionsSourceApplicationKey, "a"}, {ui::UIApplicationOpenURLOptionsAnnotationKey, "b"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(app::SceneDelegate::openURLOptions(cases[i].options), cases[i].expected) << i;
}

TEST_F(SceneDelegateTest, URLContextsGoToAnyDelegateThatAnswersInOrder) {
  auto other = std::make_shared<OtherDelegate>();
  ui::UIApplication::sharedApplication().setDelegate(other);
  sceneDelegate_.scene(makeWindowScene(), std::vector<ui::UIOpenURLContext>{
                                              {url("co.norvelle.moodmere://1"), {"com.example.mail", nullptr, false}},
                                              {url("co.norvelle.moodmere://2"), {}}});
  // The first URL was answered with false and the second arrives all the same, so a refusal
  // doesn't end the forwarding. The second context carries no source application, hence its empty
  // options.
  EXPECT_THAT(other->calls,
              ElementsAre("openURL co.norvelle.moodmere://1 {\"UIApplicationOpenURLOptionsSourceApplicationKey\":\"com.example.mail\"}",
                          "openURL co.norvelle.moodmere://2 {}"));
}

TEST_F(SceneDelegateTest, UserActivitiesGoToAnyDelegateThatAnswers) {
  auto other = std::make_shared<OtherDelegate>();
  ui::UIApplication::sharedApplication().setDelegate(other);
  ns::UserActivity activity;
  activity.activityType = "x";
  // OtherDelegate calls the restoration handler during this call, so the scene delegate has to
  // pass one that can be called.
  sceneDelegate_.scene(makeWindowScene(), activity);
  EXPECT_THAT(other->calls, ElementsAre("continue x"));
}

TEST_F(SceneDelegateTest, AQuickActionWhileRunningAnswersYesOnlyForTheAppDelegate) {
  struct Case {
    std::shared_ptr<ui::UIApplicationDelegate> delegate;
    bool expected;
  };
  // The action's type is the same made-up text in each row, and AppDelegate still gives true. The
  // answer therefore depends on the delegate's class and not on whether the action was recognised.
  const std::vector<Case> cases = {
      {std::make_shared<app::AppDelegate>(), true},
      {std::make_shared<OtherDelegate>(), false},
      {nullptr, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ui::UIApplication::sharedApplication().setDelegate(cases[i].delegate);
    auto answers = std::make_shared<std::vector<bool>>();
    sceneDelegate_.windowScene(makeWindowScene(), {"any.type.at.all", "", ns::Value::object()},
                               [answers](bool ok) { answers->push_back(ok); });
    // Comparing the whole list demands exactly one answer. Nothing drains the main queue in
    // between, so it also has to come before windowScene returns.
    EXPECT_EQ(*answers, std::vector<bool>{cases[i].expected}) << i;
  }
}

TEST_F(SceneDelegateTest, AConnectionThatFailsAPreconditionShowsNoWindowAndForwardsNothing) {
  // Every delegate here records what reaches it; the last connection, which meets every
  // precondition, shows that this recording sees the forwarding when it happens.
  auto forwarded = std::make_shared<std::vector<std::string>>();
  auto platform = app::AppDelegatePlatform::real();
  platform.configureAppServices = [] {};
  platform.socialLaunch = [](ui::UIApplication&, const ns::Value&) { return true; };
  // Answers false, and the last check of this test sees the URL go on to the linking block after
  // this one.
  platform.socialOpenURL = [forwarded](ui::UIApplication&, const ns::URL& u, const ns::Value&) {
    forwarded->push_back("social " + u.absoluteString());
    return false;
  };
  platform.linkingOpenURL = [forwarded](ui::UIApplication&, const ns::URL& u, const ns::Value&) {
    forwarded->push_back("linking " + u.absoluteString());
    return true;
  };
  auto other = std::make_shared<OtherDelegate>();
  auto unlaunched = std::make_shared<app::AppDelegate>(platform);  // no module name until it launches
  auto launched = std::make_shared<app::AppDelegate>(platform);
  launched->setErrorSink([](std::string_view) {});  // no bundle is installed on this device
  ASSERT_TRUE(launched->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  // Without a module name this delegate would be refused for the same reason as the unlaunched
  // one, and the rows that use it would prove nothing about their own precondition.
  ASSERT_TRUE(launched->moduleName());

  // One set of options serves all the connections, the successful one included, so only the scene
  // or the delegate can explain a different outcome. It holds both a URL and a quick action, which
  // leaves two things that could slip through.
  ui::UISceneConnectionOptions options;
  options.URLContexts.push_back({url("co.norvelle.moodmere://launch"), {}});
  options.shortcutItem = ui::UIApplicationShortcutItem{"co.norvelle.moodmere.removal-feedback", "",
                                                       ns::Value{{"url", "https://example.com/feedback"}}};
  auto plainScene = std::make_shared<ui::UIScene>(std::make_shared<ui::UISceneSession>("s", ui::UISceneConfiguration{}));

  struct Case {
    const char* what;
    std::shared_ptr<ui::UIScene> scene;
    std::shared_ptr<ui::UIApplicationDelegate> delegate;
  };
  // Each row breaks one precondition and keeps the others: the plain scene, for example, is paired
  // with the launched delegate.
  const std::vector<Case> cases = {
      {"not a window scene", plainScene, launched},
      {"no application delegate", makeWindowScene(), nullptr},
      {"a delegate of another class", makeWindowScene(), other},
      {"no module name", makeWindowScene(), unlaunched},
  };
  for (const auto& c : cases) {
    ns::LogCapture log;
    ui::UIApplication::sharedApplication().setDelegate(c.delegate);
    // A new scene delegate for each row, so that a window kept from an earlier row can't be
    // mistaken for one shown now.
    app::SceneDelegate fresh;
    fresh.scene(c.scene, c.scene->session(), options);
    // Work put on the main queue has to run before the checks, or a quick action still waiting
    // there would pass for one that was not forwarded.
    dispatch::drainMain();
    EXPECT_EQ(fresh.window(), nullptr) << c.what;
    // Both application delegates are checked in each row, because a successful connection leaves
    // its window with the application delegate too.
    EXPECT_EQ(unlaunched->window(), nullptr) << c.what;
    EXPECT_EQ(launched->window(), nullptr) << c.what;
    // The plain scene of the first row is no window scene, so the cast gives null and there is no
    // window list to look at.
    if (auto ws = std::dynamic_pointer_cast<ui::UIWindowScene>(c.scene)) {
      EXPECT_TRUE(ws->windows().empty()) << c.what;
    }
    EXPECT_TRUE(forwarded->empty()) << c.what << ": the launch URL must not be forwarded";
    EXPECT_TRUE(other->calls.empty()) << c.what << ": the launch URL must not be forwarded";
    EXPECT_FALSE(log.contains("Opening outside the app: https://example.com/feedback")) << c.what << ": nor the quick action";
  }

  ns::LogCapture log;
  ui::UIApplication::sharedApplication().setDelegate(launched);
  app::SceneDelegate met;
  auto scene = makeWindowScene();
  met.scene(scene, scene->session(), options);
  dispatch::drainMain();
  EXPECT_NE(met.window(), nullptr);
  // Social first, then linking, each once: the order in which the launched delegate offers a URL
  // to its platform blocks.
  EXPECT_THAT(*forwarded, ElementsAre("social co.norvelle.moodmere://launch", "linking co.norvelle.moodmere://launch"));
  EXPECT_TRUE(log.contains("Opening outside the app: https://example.com/feedback"));
}

TEST_F(SceneDelegateTest, AConnectionShowsTheWindowThenForwardsEveryURLAndTheQuickAction) {
  // The platform's blocks outlive this frame inside the delegate: they own what they record.
  struct Seen {
    std::vector<std::string> calls;
    std::vector<std::string> errors;
    // Weak, because the delegate holds the blocks and the blocks hold Seen: a strong pointer here
    // would close a ring, and none of them would be freed.
    std::weak_ptr<app::AppDelegate> delegate;
  };
  auto seen = std::make_shared<Seen>();
  const std::vector<std::string>& calls = seen->calls;
  const std::vector<std::string>& errors = seen->errors;
  auto platform = app::AppDelegatePlatform::real();
  platform.configureAppServices = [] {};
  platform.socialLaunch = [](ui::UIApplication&, const ns::Value&) { return true; };
  platform.socialOpenURL = [](ui::UIApplication&, const ns::URL&, const ns::Value&) { return false; };
  platform.linkingOpenURL = [seen](ui::UIApplication&, const ns::URL& u, const ns::Value& options) {
    // An empty or expired pointer counts as "before the window", so seen->delegate has to be set
    // before the first URL comes in.
    auto delegate = seen->delegate.lock();
    auto window = delegate ? delegate->window() : nullptr;
    // The window's state is read at the moment of the call, since the order could not be worked
    // out afterwards. The window must be both key and visible to count as shown.
    const char* shown = window && window->isKeyWindow() && !window->isHidden() ? "after the window" : "before the window";
    seen->calls.push_back("linking " + u.absoluteString() + " " + options.dump() + " " + shown);
    return true;
  };
  auto delegate = std::make_shared<app::AppDelegate>(platform);
  seen->delegate = delegate;
  delegate->setErrorSink([seen](std::string_view message) { seen->errors.emplace_back(message); });
  ui::UIApplication::sharedApplication().setDelegate(delegate);
  ASSERT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  // The launch alone reports the missing bundle, exactly once and before a scene connects, and
  // still returns true.
  EXPECT_THAT(errors, ElementsAre("No bundle URL present.")) << "no bundle is installed on this device";

  ui::UISceneConnectionOptions options;
  options.URLContexts = {{url("co.norvelle.moodmere://first"), {"com.example.mail", nullptr, false}},
                         {url("co.norvelle.moodmere://second"), {}}};
  options.shortcutItem = ui::UIApplicationShortcutItem{"co.norvelle.moodmere.removal-feedback", "",
                                                       ns::Value{{"url", "https://example.com/feedback"}}};
  auto scene = makeWindowScene();
  ns::LogCapture log;
  sceneDelegate_.scene(scene, scene->session(), options);

  ASSERT_NE(sceneDelegate_.window(), nullptr);
  // There is one window with three holders: the scene delegate, the application delegate and the
  // scene, which has it as its key window.
  EXPECT_EQ(sceneDelegate_.window(), delegate->window());
  EXPECT_EQ(scene->keyWindow(), sceneDelegate_.window());
  auto controller = sceneDelegate_.window()->rootViewController();
  ASSERT_NE(controller, nullptr);
  auto rootView = std::dynamic_pointer_cast<rn::RCTRootView>(controller->view());
  ASSERT_NE(rootView, nullptr);
  EXPECT_EQ(rootView->moduleName(), "Moodmere");
  // The root view is given only the first URL, without its source application, although both URLs
  // are forwarded.
  EXPECT_EQ(rootView->appProperties(),
            (ns::Value{{"launchOptions", {{ui::UIApplicationLaunchOptionsURLKey, "co.norvelle.moodmere://first"}}}}));
  // Checked before the main queue is drained, so both URLs have to be forwarded within the scene
  // call itself.
  EXPECT_THAT(calls, ElementsAre("linking co.norvelle.moodmere://first "
                                 "{\"UIApplicationOpenURLOptionsSourceApplicationKey\":\"com.example.mail\"} after the window",
                                 "linking co.norvelle.moodmere://second {} after the window"));
  // The quick action may still be waiting on the main queue, so its log line is looked for only
  // after this.
  dispatch::drainMain();
  EXPECT_TRUE(log.contains("Opening outside the app: https://example.com/feedback")) << "the quick action opened its URL";
}

}  // namespace
