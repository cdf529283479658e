/*
 * Launches an RCTAppDelegate with small JavaScript bundles and checks what the scripts print and
 * which errors are reported. The fixture's sinks append to a shared Heard record, which tests read
 * once the dispatch queues have run. A test that needs a bundle sets it before calling
 * application(), since the launch is what loads it.
 */
#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "platform/react/RCTAppDelegate.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/uikit/UIApplication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

class TestAppDelegate : public rn::RCTAppDelegate {
 public:
  // Reads the field on each call, so a test can set the bundle after construction. Left empty, it
  // stands for an app without a bundle URL.
  std::optional<std::filesystem::path> bundleURL() override { return bundle; }
  std::optional<std::filesystem::path> bundle;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pending URLs are static state of the manager and could carry over from an earlier test.
    rn::RCTLinkingManager::resetPendingURLs();
    // The process ID keeps test processes that run side by side out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("react-app-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    delegate = std::make_shared<TestAppDelegate>();
    // The sinks live in the delegate and its JavaScript thread: they own what they write to.
    delegate->setConsoleSink([heard = heard_](std::string_view, std::string_view text) {
      std::lock_guard lock(heard->mutex);
      heard->lines.emplace_back(text);
    });
    delegate->setErrorSink([heard = heard_](std::string_view text) {
      std::lock_guard lock(heard->mutex);
      heard->errors.emplace_back(text);
    });
  }
  void TearDown() override {
    // The fixture lets go of the delegate before the static handler is cleared and the bundle's
    // directory is deleted.
    delegate.reset();
    rn::RCTLinkingManager::setOpenURLHandler(nullptr);
    std::filesystem::remove_all(dir);
  }
  // The file name is fixed, so a second call replaces the first bundle. The stream is a temporary
  // that closes at the end of its statement, so the source is written out before the path is
  // returned.
  std::filesystem::path writeBundle(const std::string& source) {
    auto path = dir / "main.jsbundle";
    std::ofstream(path) << source;
    return path;
  }
  // Returns a copy made under the lock, so a test can sort and compare it while the sinks go on
  // writing.
  std::vector<std::string> output() {
    std::lock_guard lock(heard_->mutex);
    return heard_->lines;
  }

  std::filesystem::path dir;
  std::shared_ptr<TestAppDelegate> delegate;
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
  };
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  // Bound to the vector inside heard_, so heard_ must stay declared above it: members are
  // initialised in order of declaration.
  std::vector<std::string>& errors = heard_->errors;
};

TEST_F(AppDelegateTest, RootViewRunsTheComponentWithPropertiesAndLaunchOptions) {
  delegate->bundle = writeBundle(R"(
    AppRegistry.registerComponent('Moodmere', () => (props) => console.log(JSON.stringify(props)));
    Linking.getInitialURL().then(url => console.log('initial ' + url));
  )");
  delegate->setModuleName("Moodmere");
  delegate->setInitialProps(ns::Value{{"theme", "dark"}});
  // With the automatic window off, the test builds the view and its controller itself and expects
  // two lines: one from the component, one from Linking.
  delegate->setAutomaticallyLoadReactNativeWindow(false);
  const ns::Value launch{{"UIApplicationLaunchOptionsURLKey", "co.norvelle.moodmere://start"}};
  EXPECT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), launch));
  EXPECT_EQ(delegate->window(), nullptr);

  auto view = delegate->rootViewFactory().viewWithModuleName("Moodmere", delegate->initialProps(), launch);
  auto controller = delegate->createRootViewController();
  delegate->setRootView(view, controller);
  EXPECT_EQ(controller->view(), view);

  ASSERT_TRUE(dispatch::runMainUntil([&] { return output().size() == 2; }, patience::kSeconds));
  auto out = output();
  // The two lines may come in either order. Sorting puts 'i' (0x69) before '{' (0x7b), so the
  // initial URL is out[0].
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out[0], "initial co.norvelle.moodmere://start");
  EXPECT_EQ(out[1], R"({"theme":"dark","launchOptions":{"UIApplicationLaunchOptionsURLKey":"co.norvelle.moodmere://start"}})");
  EXPECT_TRUE(errors.empty());
}

// The launchOptions key is expected even without properties and with an empty launch dictionary.
// Waiting for idle, rather than for one line, lets an unwanted second line show.
TEST_F(AppDelegateTest, WithoutInitialPropsTheComponentGetsEmptyLaunchOptions) {
  delegate->bundle = writeBundle("AppRegistry.registerComponent('M', () => (p) => console.log(JSON.stringify(p)));");
  EXPECT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  (void)delegate->rootViewFactory().viewWithModuleName("M", std::nullopt, ns::Value::object());
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(output(), std::vector<std::string>{R"({"launchOptions":{}})"});
}

TEST_F(AppDelegateTest, AutomaticWindowShowsTheRootView) {
  delegate->bundle = writeBundle("AppRegistry.registerComponent('M', () => () => console.log('ran'));");
  delegate->setModuleName("M");
  EXPECT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  ASSERT_NE(delegate->window(), nullptr);
  EXPECT_FALSE(delegate->window()->isHidden());
  auto root = std::dynamic_pointer_cast<rn::RCTRootView>(delegate->window()->rootViewController()->view());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->moduleName(), "M");
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(output(), std::vector<std::string>{"ran"});
}

// Covers two failures. With no URL the error is there as soon as application() returns; with a URL
// whose file is absent it is read after the queues are idle.
TEST_F(AppDelegateTest, MissingBundleIsReportedAndLaunchStillAnswersTrue) {
  EXPECT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  EXPECT_EQ(errors, std::vector<std::string>{"No bundle URL present."});

  auto other = std::make_shared<TestAppDelegate>();
  auto otherHeard = std::make_shared<std::vector<std::string>>();
  const std::vector<std::string>& otherErrors = *otherHeard;
  other->setErrorSink([otherHeard](std::string_view text) { otherHeard->emplace_back(text); });
  other->bundle = dir / "absent.jsbundle";
  EXPECT_TRUE(other->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  ASSERT_EQ(otherErrors.size(), 1u);
  EXPECT_NE(otherErrors[0].find("Could not read the JavaScript bundle"), std::string::npos);
  EXPECT_FALSE(other->bridge()->isLoaded());
}

TEST_F(AppDelegateTest, LinkingManagerPassesURLsAndActivitiesToJavaScript) {
  delegate->bundle = writeBundle("Linking.addEventListener('url', e => console.log(e.url));");
  EXPECT_TRUE(delegate->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  auto& app = ui::UIApplication::sharedApplication();
  EXPECT_TRUE(rn::RCTLinkingManager::openURL(app, *ns::URL::fromString("co.norvelle.moodmere://a"), ns::Value::object()));
  ns::UserActivity activity;
  activity.activityType = ns::NSUserActivityTypeBrowsingWeb;
  activity.webpageURL = ns::URL::fromString("https://moodmere.example/b");
  // Shared and atomic, so the handler owns what it writes to and may run on another thread. It
  // must stay false: the browsing activity is accepted without the handler being called.
  auto restored = std::make_shared<std::atomic<bool>>(false);
  EXPECT_TRUE(rn::RCTLinkingManager::continueUserActivity(app, activity, [restored](const auto&) { *restored = true; }));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return output().size() == 2; }, patience::kSeconds));
  EXPECT_EQ(output(), (std::vector<std::string>{"co.norvelle.moodmere://a", "https://moodmere.example/b"}));
  EXPECT_FALSE(*restored);
}

}  // namespace
