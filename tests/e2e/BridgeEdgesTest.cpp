// The bridge at its edges, through the app program: text that JavaScript cuts badly, bundles that
// are not plain UTF-8, and work that never settles.
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class BridgeEdges : public ::testing::Test {
 protected:
  // The bundle flag goes in front of the test's own arguments. Each test gets a new phone, so
  // edge.js and the stored data are not shared between tests.
  e2e::Run runBundle(const std::string& source, std::vector<std::string> args = {}, const std::string& input = "") {
    args.insert(args.begin(), {"--bundle", phone_.writeFile("edge.js", source).string()});
    return phone_.runApp(args, input);
  }
  e2e::SimulatedPhone phone_;
};

// The emoji takes two UTF-16 units, so the text has five and slice(0, 4) keeps "ok " plus the
// first half of the pair. That lone half has no UTF-8 form. The same text is also an unwanted
// argument to isTestflight, which must still be counted and refused.
TEST_F(BridgeEdges, TextCutInsideAnEmojiCrossesWholeAndArityStays) {
  auto r = runBundle(R"JS(
    const { AppRegistry, NativeModules } = require('react-native');
    const cut = 'ok \u{1F600}'.slice(0, 4);
    NativeModules.RNSharedWidget.setData('note', cut, (...answer) => console.log('setData ' + JSON.stringify(answer)));
    NativeModules.ProdChecker.isTestflight(cut).then((v) => console.log('isTestflight resolved ' + v),
                                                     (e) => console.log('isTestflight ' + e.code));
    AppRegistry.registerComponent('Moodmere', () => () => null);
  )JS");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), Contains("setData [null]")) << r.out;
  EXPECT_THAT(r.outLines(), Contains("isTestflight EINVALIDARGUMENTS")) << r.out;
  // A second program reads the value from the device directory after the app has ended, so this
  // checks what was stored and not only the callback. The lone half arrives as U+FFFD, the bytes
  // EF BF BD.
  auto stored = phone_.runProgram(MOODMERE_DEVICE_PROGRAM,
                                  {"--device", phone_.device().string(), "defaults", "get", "group.moodmere.shared", "note"});
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.out, "ok \xEF\xBF\xBD\n");
}

TEST_F(BridgeEdges, ANulInAStringLiteralDoesNotCutTheBundle) {
  std::string source = "const s = 'a";
  // The NUL is appended as a char because a string built from a literal would end at it.
  // JavaScript then sees a, NUL and b, hence length 3.
  source += '\0';
  source += "b';\nconsole.log('length ' + s.length);\n"
            "require('react-native').AppRegistry.registerComponent('Moodmere', () => () => console.log('ran'));\n";
  auto r = runBundle(source);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), Contains("length 3"));
  EXPECT_THAT(r.outLines(), Contains("ran"));
}

TEST_F(BridgeEdges, ABundleThatIsNotUTF8IsRefusedWithFileLineAndByte) {
  auto r = runBundle("// caf\xC3\xA9 is UTF-8\nconsole.log('first');\nconst s = 'caf\xE9';\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("main.jsbundle is not UTF-8 text: line 3, byte 0xE9 at offset 54")) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("first")));
}

TEST_F(BridgeEdges, ABundleThatNeverFinishesStopsWithItsOwnStatus) {
  auto r = runBundle("while (true) {}\n", {"--settle-timeout", "0.5"}, "open co.norvelle.moodmere://after\n");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the work did not settle within 0.5 s; stopping"));
}

TEST_F(BridgeEdges, WorkThatDoesNotSettleDuringAdvanceStopsWithTheSameStatus) {
  // The timer is due after 60 s, so it fires inside the two-minute advance and not during the
  // launch. The printed "spinning" proves the loop was entered, and the "advance:" prefix shows
  // which command gave up.
  auto r = runBundle(R"JS(
    require('react-native').AppRegistry.registerComponent('Moodmere', () => () => {
      setTimeout(() => { console.log('spinning'); while (true) {} }, 60000);
    });
  )JS",
                     // The launch itself must settle within the bound, also on a loaded machine.
                     {"--now", "2026-03-01T08:00:00Z", "--settle-timeout", "5"}, "advance 2m\nadvance 1m\n");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.outLines(), Contains("spinning"));
  EXPECT_THAT(r.err, HasSubstr("advance: the work did not settle"));
}

}  // namespace
