/*
 * Calls the app's native modules directly, as the JavaScript bridge would, and checks what they
 * answer, store, log and export. The shared-widget tests run on a temporary device: each call goes
 * through the module into the shared preferences suite, then asks the widget centre for a reload,
 * and the fixture reads all three ends back. The switch for failing writes and the list of
 * unwritten changes are static, so they are reset around every test of that fixture. The receipt
 * tests check first the plain mapping from location to channel, then the same answer delivered
 * through a promise.
 */
#include "app/ProdChecker.h"
#include "app/RNSharedWidget.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

namespace {

using app::RNSharedWidget;

// The expected log lines below spell this key out in full, so a change here must be repeated in
// those literals.
constexpr const char* kKey = "moodmere.day_complete_widget.completed_date";

// Collects what a callback block is called with.
struct Answers {
  // Holds one element per invocation, each the whole argument array, so the size shows that a
  // callback ran exactly once per module call.
  std::vector<ns::Value> calls;
  // The block captures this object by address, so an Answers must stay in place and outlive every
  // call that was given its block.
  rn::RCTResponseSenderBlock block() {
    return rn::makeCallback([this](std::size_t, ns::Value args) { calls.push_back(std::move(args)); }, "test");
  }
};

class SharedWidgetTest : public ::testing::Test {
 protected:
  // The reset goes through static functions, so both states outlive a fixture object. Without it,
  // a change left unwritten by an earlier test would be written again by this test's first module
  // call and add log lines to it.
  void SetUp() override {
    ns::UserDefaults::setFailingWritesForTesting(false);
    RNSharedWidget::forgetUnwrittenChangesForTesting();
  }
  // Runs even when a fatal assertion ended the test early, so writes don't go on failing for other
  // fixtures in the same process.
  void TearDown() override {
    ns::UserDefaults::setFailingWritesForTesting(false);
    RNSharedWidget::forgetUnwrittenChangesForTesting();
  }

  // Opens the suite by name instead of asking the module for its store, since the module's store
  // can hold a value that never reached storage. An empty result means either that the key is
  // absent or that the suite could not be made.
  std::optional<std::string> stored(const std::string& key) {
    auto suite = ns::UserDefaults::suite("group.moodmere.shared");
    return suite ? suite->stringForKey(key) : std::nullopt;
  }
  // The count runs on through a test: clearing the log does not reset it, so later checks include
  // the reloads of the setup calls.
  size_t reloads() { return wk::recordedReloadRequests().size(); }
  // The module's own lines (the preferences layer may add its own when a store is released).
  std::vector<std::string> moduleLines() {
    std::vector<std::string> out;
    for (auto& line : log_.lines()) {
      // With a start position of 0, rfind can match only at the beginning, so a line that merely
      // mentions the prefix further on is kept.
      if (line.rfind("UserDefaults:", 0) != 0) out.push_back(line);
    }
    return out;
  }

  // Declared first, so the device exists before the module and the log capture are built and is
  // destroyed after them.
  TempDevice device_;
  RNSharedWidget module_;
  ns::LogCapture log_;
};

TEST_F(SharedWidgetTest, SetDataWritesReloadsAndAnswersNull) {
  Answers answers;
  module_.setData(kKey, "2024-03-05", answers.block());
  ASSERT_EQ(answers.calls.size(), 1u);
  // Success is an array holding one null, which differs from both an empty array and a bare null.
  EXPECT_EQ(answers.calls[0], ns::Value::array({nullptr}));
  EXPECT_EQ(stored(kKey), "2024-03-05");
  EXPECT_EQ(reloads(), 1u);
  EXPECT_EQ(moduleLines(), (std::vector<std::string>{
                              "setData called with key: moodmere.day_complete_widget.completed_date and data: 2024-03-05",
                              "Data successfully written to sharedDefaults for key: moodmere.day_complete_widget.completed_date",
                              "Reloading WidgetKit timelines",
                          }));
}

TEST_F(SharedWidgetTest, RemoveDataDeletesReloadsAndAnswersNullEvenWhenNothingWasThere) {
  Answers answers;
  module_.setData(kKey, "2024-03-05", answers.block());
  // Drops the lines of the preparing write, so the exact comparison below covers the two removals
  // alone. The answers and reloads of that write still count, hence three of each.
  log_.clear();
  module_.removeData(kKey, answers.block());
  module_.removeData("never.set", answers.block());
  ASSERT_EQ(answers.calls.size(), 3u);
  EXPECT_EQ(answers.calls[1], ns::Value::array({nullptr}));
  EXPECT_EQ(answers.calls[2], ns::Value::array({nullptr}));
  EXPECT_FALSE(stored(kKey).has_value());
  EXPECT_EQ(reloads(), 3u);
  EXPECT_EQ(moduleLines(), (std::vector<std::string>{
                              "removeData called with key: moodmere.day_complete_widget.completed_date",
                              "Data successfully deleted from sharedDefaults for key: moodmere.day_complete_widget.completed_date",
                              "Reloading WidgetKit timelines after deletion",
                              "removeData called with key: never.set",
                              "Data successfully deleted from sharedDefaults for key: never.set",
                              "Reloading WidgetKit timelines after deletion",
                          }));
}

// A failed write is visible only in the log: the callback gets the same null as after a success,
// and the timelines are still reloaded.
TEST_F(SharedWidgetTest, FailedWritesAreLoggedWithWhatReadsBackButStillAnswerNull) {
  ns::UserDefaults::setFailingWritesForTesting(true);
  Answers answers;
  module_.setData("k", "v", answers.block());
  module_.removeData("k", answers.block());
  ASSERT_EQ(answers.calls.size(), 2u);
  EXPECT_EQ(answers.calls[0], ns::Value::array({nullptr}));
  EXPECT_EQ(answers.calls[1], ns::Value::array({nullptr}));
  EXPECT_EQ(reloads(), 2u);
  auto lines = log_.lines();
  // Looks for a whole line anywhere in the captured log, so this test fixes the wording but not
  // the order of the lines.
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Failed to write data to sharedDefaults for key: k"));
  // The store still holds the unwritten value, so it reads back.
  EXPECT_TRUE(has("Partial data found for key: k, data: v"));
  EXPECT_TRUE(has("Failed to delete data from sharedDefaults for key: k"));
  EXPECT_TRUE(has("Reloading WidgetKit timelines after deletion"));
}

// The key had no value before, so after the failed removal there is nothing to read back, and the
// log takes the other branch from the "Partial data found" one.
TEST_F(SharedWidgetTest, NothingReadBackAfterAFailedWriteSaysSo) {
  ns::UserDefaults::setFailingWritesForTesting(true);
  Answers answers;
  module_.setData("k", std::nullopt, answers.block());  // a null value removes
  EXPECT_TRUE(log_.contains("setData called with key: k and data: (null)"));
  EXPECT_TRUE(log_.contains("No data stored for key: k, indicating a complete failure to write."));
  EXPECT_EQ(answers.calls.at(0), ns::Value::array({nullptr}));
}

TEST_F(SharedWidgetTest, ASuiteThatCannotBeMadeAnswersZeroWithoutReloading) {
  // /dev/null is not a directory, so nothing can be created beneath it, whatever rights the test
  // runs with.
  ns::Device::setDirectory("/dev/null/no-device");
  Answers answers;
  module_.setData(kKey, "2024-03-05", answers.block());
  module_.removeData(kKey, answers.block());
  ASSERT_EQ(answers.calls.size(), 2u);
  // Zero instead of null is how a caller can tell a missing store from a write that was attempted.
  EXPECT_EQ(answers.calls[0], ns::Value::array({0}));
  EXPECT_EQ(answers.calls[1], ns::Value::array({0}));
  EXPECT_EQ(RNSharedWidget::sharedDefaults(), nullptr);
  EXPECT_EQ(moduleLines(), (std::vector<std::string>{
                              "setData called with key: moodmere.day_complete_widget.completed_date and data: 2024-03-05",
                              "Failed to initialize sharedDefaults with app group: group.moodmere.shared",
                              "removeData called with key: moodmere.day_complete_widget.completed_date",
                              "Failed to initialize sharedDefaults with app group: group.moodmere.shared",
                          }));
  // The test's own device is put back before the reloads are counted, so the zero is not read
  // through the unusable path.
  ns::Device::setDirectory(device_.path());
  EXPECT_EQ(reloads(), 0u);
}

// The widget kept showing the day complete: clearing it failed, and the next call's fresh store
// dropped the change. The next store takes unwritten changes over and writes them again.
TEST_F(SharedWidgetTest, AChangeThatDidNotReachStorageIsWrittenByTheNextCall) {
  Answers answers;
  module_.setData(kKey, "2024-03-05", answers.block());
  ns::UserDefaults::setFailingWritesForTesting(true);
  module_.removeData(kKey, answers.block());
  // The failed removal is remembered by its key, while the date written before it is still in
  // storage.
  EXPECT_EQ(RNSharedWidget::unwrittenKeys(), std::vector<std::string>{kKey});
  ns::UserDefaults::setFailingWritesForTesting(false);
  log_.clear();
  // The call concerns another key on purpose: the removal has to be carried out by whatever call
  // comes next. The retry gives no answer of its own, so the total is three callbacks for three
  // calls.
  module_.setData("other", "x", answers.block());
  ASSERT_EQ(answers.calls.size(), 3u);
  EXPECT_EQ(answers.calls[2], ns::Value::array({nullptr}));
  EXPECT_FALSE(stored(kKey).has_value());
  EXPECT_EQ(stored("other"), "x");
  EXPECT_TRUE(RNSharedWidget::unwrittenKeys().empty());
  EXPECT_TRUE(log_.contains("Writing again the unwritten change for key: moodmere.day_complete_widget.completed_date"));
}

TEST_F(SharedWidgetTest, UnwrittenChangesWaitThroughFailuresAndTheLatestOfAKeyWins) {
  Answers answers;
  ns::UserDefaults::setFailingWritesForTesting(true);
  module_.setData("a", "1", answers.block());
  module_.setData("b", "1", answers.block());
  module_.setData("a", "2", answers.block());
  // Each failure is logged, the carried ones too.
  EXPECT_TRUE(log_.contains("Failed to write again the unwritten change for key: b"));
  // Setting "a" again replaces its older change and moves it behind "b": the list goes from a, b
  // to b, a.
  EXPECT_EQ(RNSharedWidget::unwrittenKeys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(stored("a").has_value());
  ns::UserDefaults::setFailingWritesForTesting(false);
  // A removal flushes the waiting changes just as a write does. Storage then holds "2" for "a",
  // never going back to the overtaken "1".
  module_.removeData("c", answers.block());
  EXPECT_EQ(stored("a"), "2");
  EXPECT_EQ(stored("b"), "1");
  EXPECT_TRUE(RNSharedWidget::unwrittenKeys().empty());
  EXPECT_EQ(answers.calls.size(), 4u);
}

TEST_F(SharedWidgetTest, EveryCallReplacesTheSharedStore) {
  Answers answers;
  module_.setData("a", "1", answers.block());
  auto first = RNSharedWidget::sharedDefaults();
  module_.setData("b", "2", answers.block());
  auto second = RNSharedWidget::sharedDefaults();
  ASSERT_TRUE(first && second);
  // Compares which store it is, not what it contains: each call has to install a new one.
  EXPECT_NE(first, second);
}

TEST(SharedWidgetModule, ExportsBothCallbackMethodsOnTheMainQueue) {
  RNSharedWidget module;
  EXPECT_EQ(module.jsModuleName(), "RNSharedWidget");
  EXPECT_EQ(module.methodQueue(), dispatch::mainQueue());
  auto records = module.exportedMethods();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].resolvedJsName(), "setData");
  // The signature is compared character by character, so spacing and parameter names count as well
  // as the types.
  EXPECT_EQ(records[0].signature, "setData: (NSString *)key: (NSString *)data: (RCTResponseSenderBlock)callback");
  EXPECT_EQ(records[1].resolvedJsName(), "removeData");
  EXPECT_EQ(records[1].signature, "removeData: (NSString *)key: (RCTResponseSenderBlock)callback");
  EXPECT_FALSE(records[0].isSync || records[1].isSync);
}

// The channel depends on whether "sandboxReceipt" occurs anywhere in the location, not on the file
// name alone: the second case has it as the leading folder and still counts. No receipt at all
// gives PRODUCTION.
TEST(ProdCheckerModule, ReceiptLocationTellsTheChannel) {
  struct Case {
    std::optional<std::string> receipt;
    const char* channel;
  };
  const Case cases[] = {
      {"/private/var/containers/Bundle/Application/X/Moodmere.app/StoreKit/sandboxReceipt", "TESTFLIGHT"},
      {"sandboxReceipt/elsewhere", "TESTFLIGHT"},
      {"/var/Moodmere.app/StoreKit/receipt", "PRODUCTION"},
      {"/var/Moodmere.app/StoreKit/SandboxReceipt", "PRODUCTION"},  // the match is exact
      {std::nullopt, "PRODUCTION"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ProdChecker::channelForReceipt(c.receipt), c.channel) << c.receipt.value_or("none");
}

TEST(ProdCheckerModule, ResolvesFromTheDevicesReceiptSettingOnItsOwnQueue) {
  TempDevice device;
  auto module = std::make_shared<app::ProdChecker>();
  EXPECT_EQ(module->jsModuleName(), "ProdChecker");
  // Only the choice of queue is checked. The method itself is called below on the test's own
  // thread.
  EXPECT_NE(module->methodQueue(), dispatch::mainQueue());
  ASSERT_EQ(module->exportedMethods().size(), 1u);
  EXPECT_EQ(module->exportedMethods()[0].resolvedJsName(), "isTestflight");
  EXPECT_EQ(module->exportedMethods()[0].signature,
            "resolver: (RCTPromiseResolveBlock)resolve rejecter:(RCTPromiseRejectBlock)reject");

  for (auto [setting, channel] : {std::pair{"StoreKit/sandboxReceipt", "TESTFLIGHT"}, std::pair{"StoreKit/receipt", "PRODUCTION"},
                                  std::pair{"", "PRODUCTION"}}) {
    SCOPED_TRACE(setting);
    // The same module object serves every round, so the setting has to be read at each call; a
    // value kept from the first round would fail the second.
    ASSERT_TRUE(ns::DeviceSettings::set("receiptPath", setting).ok());
    std::vector<rn::PromiseAnswer> answers;
    auto blocks = rn::makePromise([&](rn::PromiseAnswer a) { answers.push_back(a); }, "ProdChecker.isTestflight");
    module->resolver(blocks.resolve, blocks.reject);
    // There is no waiting here, so the promise must have been settled, once, by the time the
    // resolver method returns.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].resolved);
    EXPECT_EQ(answers[0].value, channel);
  }
}

}  // namespace
