// Every exported method of every registered module, called from a JavaScript bundle with hostile
// arguments, through the app program on a device of its own. Beside them come well-formed calls
// (a reminder scheduled, the badge set and read), which must resolve, so that the paths a working
// app takes are fuzzed too, in among the hostile ones. Each call must answer exactly once
// (a callback, a settled promise, a sync value or a thrown refusal), a method without an answer
// must not answer more than its refusal, and the program must end cleanly.
//
// The bridge's settlement ignores a second answer and answers a dropped callback or promise with an
// error of its own, so JavaScript alone would count either as the one answer: the program's log
// lines are read too, where the bridge reports both.
//
// CI runs a fixed seed and count; a longer run: MOODMERE_FUZZ_SEED=N MOODMERE_FUZZ_CASES=M, and
// MOODMERE_FUZZ_SETTLE=SECONDS (default 60), the time a round may take to settle, for slow builds
// on a loaded machine.
#include "SimulatedPhone.h"
#include "tests/support/BridgeReport.h"

#include "app/AppModules.h"
#include "health/RCTVitalhold.h"
#include "notifications/BelltideApiModule.h"
#include "platform/foundation/Value.h"
#include "platform/react/MethodDispatch.h"
#include "platform/react/ModuleRegistry.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/react/TurboModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One method as JavaScript sees it: what it is called, how it answers and what arguments it takes.
struct FuzzMethod {
  std::string module;
  std::string name;
  rn::MethodKind kind = rn::MethodKind::Void;
  std::size_t argCount = 0;
  // Zero-based places among the JavaScript arguments where a callback belongs. Promise resolve and
  // reject blocks are not counted, as JavaScript does not pass them.
  std::vector<std::size_t> callbackPositions;
};

// Every method the bridge offers JavaScript, found the way the bridge finds them.
std::vector<FuzzMethod> fuzzManifest() {
  // The registry is global to the process, so entries from earlier would otherwise show up twice
  // in the list.
  rn::clearRegisteredModules();
  app::registerModules();
  health::registerModules();
  notifications::registerModules();
  std::vector<std::shared_ptr<rn::RCTBridgeModule>> modules;
  for (const auto& factory : rn::registeredModules()) modules.push_back(factory());
  // The linking manager joins the list directly rather than through the registry.
  modules.push_back(std::make_shared<rn::RCTLinkingManager>());
  // The modules are already made and held by shared pointers, so the registry can be left empty
  // for whoever uses it next.
  rn::clearRegisteredModules();

  std::vector<FuzzMethod> out;
  for (const auto& module : modules) {
    rn::ObjCTurboModuleInitParams params{module->jsModuleName(), module, nullptr};
    std::vector<rn::ModuleMethod> methods;
    // A module that gives a turbo module is listed by that one's methods; otherwise its exported
    // records are used. Both are brought to ModuleMethod, so the code below does not care which it
    // was.
    if (auto turbo = module->getTurboModule(params)) {
      for (const auto& m : turbo->methods()) methods.push_back(rn::ModuleMethod::fromTurbo(m));
    } else {
      for (const auto& record : module->allExportedMethods()) methods.push_back(rn::ModuleMethod::fromRecord(record));
    }
    for (const auto& m : methods) {
      FuzzMethod f{module->jsModuleName(), m.jsName, m.kind, m.jsArgumentCount, {}};
      // Without a signature the callback places stay unknown and the list stays empty.
      if (m.signature) {
        std::size_t position = 0;
        for (const auto& a : m.signature->arguments) {
          // Skipping before the count keeps places in JavaScript terms: for the arguments object,
          // resolve, callback the object is 0 and the callback is 1, not 2.
          if (a.kind == rn::ArgKind::Resolve || a.kind == rn::ArgKind::Reject) continue;
          if (a.kind == rn::ArgKind::Callback) f.callbackPositions.push_back(position);
          ++position;
        }
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

// splitmix64: small, seedable, the same on every machine.
class FuzzRandom {
 public:
  explicit FuzzRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The sum wraps at 64 bits, which is well defined for unsigned numbers and part of the
    // generator.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. Zero is handled apart because a remainder by zero is undefined;
  // nothing is drawn in that case.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // chance(50) is true for draws 0 to 49, so 0 never happens and 100 always does.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

 private:
  // The whole state of a run's randomness. Adding, dropping or reordering a draw anywhere changes
  // everything after it for the same seed.
  std::uint64_t state_;
};

// Each entry is JavaScript source that the bundle evaluates, not a value. They cover number
// limits, lone surrogates, very long strings, cycles, deep nesting and getters that throw. An
// entry is picked by index out of the list's size, so changing the list changes the calls a given
// seed makes.
const std::vector<std::string>& fuzzScalars() {
  static const std::vector<std::string> values = {
      "null", "undefined", "true", "false", "0", "-0", "1", "-1", "1.5", "NaN", "Infinity", "-Infinity",
      "2**53", "2**53+2", "2**63", "-(2**63)", "2**64", "1e308", "-1e308", "5e-324", "4294967296", "60", "1e15",
      "''", "'x'", "'\\0'", "'\\uD800'", "'\\uDFFFx'", "'a\\uD83D'", "'\\u00C3('", "'\\uFFFE\\uFFFF'",
      "'\\u{1F600}'.slice(0, 1)", "'a'.repeat(1 << 16)", "'\\u00e9'.repeat(1 << 20)", "'%'.repeat(4096)",
      "'2024-03-05T08:00:00.000Z'", "'2024-02-31T08:00:00.000+0000'", "'9999-12-31T23:59:59.999Z'",
      "'0000-01-01T00:00:00.000Z'", "'not a date'", "'count'", "'bpm'", "'kg'", "'mmHg'", "'percent'",
      "'HKQuantityTypeIdentifierStepCount'", "'HKCategoryTypeIdentifierSleepAnalysis'", "'STEPS'", "'SLEEP'",
      "'https://example.invalid/a.png'", "'file:///etc/passwd'", "'../../../x'", "'/'", "'standard'",
      "'group.moodmere.shared'", "'moodmere.day_complete_widget.completed_date'", "'__belltide_rolling__x__1'",
      "10n", "Symbol('s')", "new Date(NaN)", "new Date(8.64e15)", "/re/g", "new Map([[1, 2]])",
      "Object.create(null)", "new Uint8Array(4)", "[, , 1]", "[]", "{}", "[1, 'a', null]",
      "(() => { let o = {}; for (let i = 0; i < 400; i++) o = {a: o, b: [i]}; return o; })()",
      "(() => { let o = []; for (let i = 0; i < 20000; i++) o = [o]; return o; })()",
      "(() => { const o = {a: 1}; o.self = o; return o; })()",
      "(() => { const a = [1]; a.push(a); return a; })()",
      "(() => { const o = {}; for (let i = 0; i < 5000; i++) o['k' + i] = i; return o; })()",
      "new Array(100000).fill(1)",
      "{toJSON() { throw new Error('toJSON'); }}",
      "{get value() { throw new Error('getter'); }}",
  };
  return values;
}

// Option names from several modules in one list. Objects built from them get past lookups that
// random names would miss, often with a value of the wrong kind.
const std::vector<std::string>& fuzzKeys() {
  static const std::vector<std::string> keys = {
      "startDate", "endDate", "date", "unit", "limit", "ascending", "type", "value", "period", "interval",
      "anchor", "includeManuallyAdded", "id", "uuid", "metadata", "min", "max", "bucket", "days", "permissions",
      "read", "write", "title", "subtitle", "body", "data", "ios", "android", "trigger", "timestamp",
      "repeatFrequency", "attachments", "url", "identifier", "categoryId", "categories", "actions", "sound",
      "badgeCount", "threadId", "interruptionLevel", "foregroundPresentationOptions", "alert", "pressAction",
      "input", "summaryArgument", "critical", "criticalVolume", "launchImageName", "channelId", "alarmManager",
      "options", "thumbnailHidden", "typeHint", "allowAnnouncement", "hiddenPreviewsBodyPlaceholder"};
  return keys;
}

// Well-formed arguments of methods whose success path does real work; "ID" stands for an
// identifier of the call's own. Such a call must resolve, whatever the hostile calls around it did.
struct WellFormedCall {
  const char* module;
  const char* method;
  // The text between the brackets of an argument array; an empty text means a call without
  // arguments.
  const char* arguments;
};
// A method may have several entries, of which one is drawn. The names must match the manifest
// exactly, which the test checks before it starts.
const std::vector<WellFormedCall>& fuzzWellFormed() {
  static const std::vector<WellFormedCall> calls = {
      {"BelltideApiModule", "displayNotification", "{id: ID, title: 'Diary', body: 'How was today?'}"},
      {"BelltideApiModule", "createTriggerNotification",
       "{id: ID, title: 'Diary', body: 'Later'}, {type: 0, timestamp: Date.now() + 3600000}"},
      {"BelltideApiModule", "createTriggerNotification",
       "{id: ID, title: 'Diary'}, {type: 0, timestamp: Date.now() + 1800000, repeatFrequency: 1}"},
      {"BelltideApiModule", "createTriggerNotification",
       "{id: ID, body: 'Every half hour'}, {type: 1, interval: 30, timeUnit: 'MINUTES'}"},
      {"BelltideApiModule", "requestPermission", "{alert: true, badge: true, sound: true}"},
      {"BelltideApiModule", "getNotificationSettings", ""},
      {"BelltideApiModule", "getInitialNotification", ""},
      {"BelltideApiModule", "getDisplayedNotifications", ""},
      {"BelltideApiModule", "getTriggerNotifications", ""},
      {"BelltideApiModule", "getTriggerNotificationIds", ""},
      {"BelltideApiModule", "cancelNotification", "ID"},
      {"BelltideApiModule", "cancelTriggerNotification", "ID"},
      {"BelltideApiModule", "cancelDisplayedNotification", "ID"},
      {"BelltideApiModule", "cancelAllNotificationsWithIds", "[ID], 0, null"},
      {"BelltideApiModule", "cancelTriggerNotificationsWithIds", "[ID]"},
      {"BelltideApiModule", "setNotificationCategories",
       "[{id: 'entry', actions: [{id: 'write', title: 'Write', input: {buttonText: 'Save', placeholderText: 'Today'}}]}]"},
      {"BelltideApiModule", "getNotificationCategories", ""},
      {"BelltideApiModule", "setBadgeCount", "3"},
      {"BelltideApiModule", "getBadgeCount", ""},
      {"BelltideApiModule", "incrementBadgeCount", "2"},
      {"BelltideApiModule", "decrementBadgeCount", "1"},
      {"BelltideApiModule", "setNotificationConfig", "{ios: {handleRemoteNotifications: true}}"},
  };
  return calls;
}

// Writes the JavaScript text of arguments. Its draws come from one seeded generator, so the same
// seed, lists and order of calls give the same bundle.
class FuzzGenerator {
 public:
  explicit FuzzGenerator(std::uint64_t seed) : random_(seed) {}

  // A JavaScript expression for one hostile value; `caseIndex` names the counting functions.
  std::string value(std::size_t caseIndex, int depth = 0) {
    // Out of 100 draws, 0 to 5 give a function, 6 to 54 a scalar, 55 to 84 an object and 85 to 99
    // an array.
    const std::size_t pick = random_.below(100);
    if (pick < 6) return function(caseIndex);
    // At depth 4 the objects and arrays stop, so at most four containers nest here and the
    // recursion ends. The scalar list brings deeper nesting of its own.
    if (pick < 55 || depth > 3) return fuzzScalars()[random_.below(fuzzScalars().size())];
    if (pick < 85) {
      std::ostringstream s;
      s << "{";
      const std::size_t n = random_.below(6);
      for (std::size_t i = 0; i < n; ++i) {
        // A name may be drawn twice; JavaScript then keeps the last value. The key is drawn before
        // its value, as << works from left to right since C++17.
        s << (i ? ", " : "") << "'" << fuzzKeys()[random_.below(fuzzKeys().size())] << "': " << value(caseIndex, depth + 1);
      }
      s << "}";
      return s.str();
    }
    std::ostringstream s;
    s << "[";
    const std::size_t n = random_.below(5);
    for (std::size_t i = 0; i < n; ++i) s << (i ? ", " : "") << value(caseIndex, depth + 1);
    s << "]";
    return s.str();
  }

  // F is defined in the prelude: F(7) makes a function that adds one to hits[7] when called. A
  // test case is thus tied to its count by this number alone.
  std::string function(std::size_t caseIndex) { return "F(" + std::to_string(caseIndex) + ")"; }

  // Half the time, when the method has some, well-formed arguments: the text of one of them.
  std::optional<std::string> wellFormed(const FuzzMethod& method, std::size_t caseIndex) {
    std::vector<const WellFormedCall*> fitting;
    for (const auto& call : fuzzWellFormed()) {
      if (method.module == call.module && method.name == call.method) fitting.push_back(&call);
    }
    // The order of the two conditions matters for replay: a method without well-formed calls makes
    // no draw here.
    if (fitting.empty() || !random_.chance(50)) return std::nullopt;
    std::string text = fitting[random_.below(fitting.size())]->arguments;
    // Case numbers differ within a bundle, so two well-formed calls never share an identifier
    // there.
    const std::string id = "'fuzz-" + std::to_string(caseIndex) + "'";
    // Replaces the capital letters ID wherever they stand, so the texts in the table may not
    // contain them for another purpose. The search goes on after the inserted text.
    for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID", at + id.size())) {
      text.replace(at, 2, id);
    }
    return text;
  }

  // The argument list of one call: usually as many as the method takes, sometimes fewer or more.
  std::string arguments(const FuzzMethod& method, std::size_t caseIndex, bool& passedFunction) {
    std::size_t count = method.argCount;
    // Of ten shapes, 0 passes nothing, 1 leaves out the last argument, 2 adds one or two, and the
    // other seven keep the method's own count.
    const std::size_t shape = random_.below(10);
    if (shape == 0) count = 0;
    // The count is unsigned, so taking one from zero would wrap to a huge number.
    if (shape == 1 && count > 0) count -= 1;
    if (shape == 2) count += 1 + random_.below(2);
    std::ostringstream s;
    for (std::size_t p = 0; p < count; ++p) {
      const bool isCallback =
          std::find(method.callbackPositions.begin(), method.callbackPositions.end(), p) != method.callbackPositions.end();
      // One time in ten a callback's place gets an ordinary hostile value, so that wrong kinds are
      // tried there too.
      std::string v = isCallback && random_.chance(90) ? function(caseIndex) : value(caseIndex);
      // Counts a function passed as an argument itself. One inside an object or array does not
      // count, as its text starts with a brace or bracket.
      if (v.rfind("F(", 0) == 0) passedFunction = true;
      s << (p ? ", " : "") << v;
    }
    return s.str();
  }

  // Lets the test shuffle from the same stream of draws, so the seed fixes the order as well.
  std::size_t below(std::size_t n) { return random_.below(n); }

 private:
  FuzzRandom random_;
};

struct FuzzCase {
  // Points into the test's list of methods, which must outlive the case and not change meanwhile.
  const FuzzMethod* method = nullptr;
  std::string call;  // the JavaScript text of the call
  // Decides how strictly a callback method is judged: with a function passed it owes an answer,
  // without one it may stay silent.
  bool passedFunction = false;
  bool wellFormed = false;  // must resolve
};

// The bundle: the calls, then two reports of what answered, an hour apart on the virtual clock, so
// that a late second answer is seen too.
const char* const kFuzzPrelude = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const hits = [], threw = [], notes = [], resolved = [];
function F(i) { return function () { hits[i] = (hits[i] || 0) + 1; }; }
function R(i) { return function () { resolved[i] = 1; hits[i] = (hits[i] || 0) + 1; }; }
function C(i, kind, m, n, make) {
  let args;
  try { args = make(); } catch (e) { notes.push(i + ': arguments: ' + e); return; }
  try {
    const r = NativeModules[m][n](...args);
    if (kind === 'promise') {
      if (r && typeof r.then === 'function') r.then(R(i), F(i)); else notes.push(i + ': no promise');
    } else if (kind === 'sync') {
      F(i)();
    }
  } catch (e) {
    threw[i] = 1;
  }
}
function report(label) {
  const missing = [];
  for (const m of Object.keys(NativeModules)) {
    for (const n of Object.keys(NativeModules[m])) {
      if (typeof NativeModules[m][n] === 'function' && n !== 'getConstants' && !KNOWN.has(m + '.' + n)) missing.push(m + '.' + n);
    }
  }
  const answers = [], resolves = [];
  for (let i = 0; i < COUNT; i++) {
    answers.push((hits[i] || 0) + (threw[i] || 0));
    resolves.push(resolved[i] || 0);
  }
  console.log('fuzz-report ' + JSON.stringify({label, answers, resolves, notes, missing}));
}
)JS";

// The prelude compares these words: "promise" makes it wait on the returned promise and "sync"
// counts the return itself as the answer. For the other two it just makes the call.
std::string fuzzKindName(rn::MethodKind kind) {
  switch (kind) {
    case rn::MethodKind::Promise: return "promise";
    case rn::MethodKind::Sync: return "sync";
    case rn::MethodKind::Callback: return "callback";
    case rn::MethodKind::Void: return "void";
  }
  // Reached only for a value outside the enumeration.
  return "void";
}

std::uint64_t fuzzEnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  // A variable set to nothing counts as not set. Text without digits gives 0 from strtoull, which
  // is why the callers that cannot use 0 raise it to 1.
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Whether `answers` is what the method owes for this call.
bool fuzzAnswerIsRight(const FuzzCase& c, int answers) {
  // The number is callbacks plus a thrown refusal. A promise method that throws at once has 0 + 1
  // = 1 and is right; one that throws and also settles has 2 and is not.
  switch (c.method->kind) {
    case rn::MethodKind::Promise:
    case rn::MethodKind::Sync: return answers == 1;
    // Without a function there is nothing to call back, so the one answer still allowed is the
    // refusal.
    case rn::MethodKind::Callback: return c.passedFunction ? answers == 1 : answers <= 1;
    case rn::MethodKind::Void: return answers <= 1;
  }
  return false;
}

// Works in rounds: each builds a bundle of calls, runs it in the app on a new phone and reads two
// reports from the output. A failure names the seed and round, which with the same counts is
// enough to repeat it.
TEST(BridgeFuzz, EveryMethodAnswersOnceWhateverItIsGiven) {
  const std::uint64_t seed = fuzzEnvNumber("MOODMERE_FUZZ_SEED", 22);
  const std::uint64_t total = fuzzEnvNumber("MOODMERE_FUZZ_CASES", 900);
  // At least 1, because a batch of 0 would add nothing to the done count and the loop would never
  // end.
  const std::size_t batch = static_cast<std::size_t>(std::max<std::uint64_t>(1, fuzzEnvNumber("MOODMERE_FUZZ_BATCH", 300)));
  const std::uint64_t settleSeconds = std::max<std::uint64_t>(1, fuzzEnvNumber("MOODMERE_FUZZ_SETTLE", 60));
  const std::string settle = std::to_string(settleSeconds);
  const auto methods = fuzzManifest();
  // An empty or nearly empty manifest would let the test pass without trying much, and the
  // remainder by order.size() below needs a method to be there.
  ASSERT_GT(methods.size(), 4u);
  for (const auto& call : fuzzWellFormed()) {
    // A renamed method would otherwise leave its entries in the table unused without a word.
    EXPECT_TRUE(std::any_of(methods.begin(), methods.end(),
                            [&](const FuzzMethod& m) { return m.module == call.module && m.name == call.method; }))
        << "no method " << call.module << "." << call.method << " to call well-formed";
  }

  // The bundle compares this set with what NativeModules offers at run time and reports functions
  // it does not find, so a method the manifest overlooks fails the test.
  std::string known = "const KNOWN = new Set([";
  for (const auto& m : methods) known += "'" + m.module + "." + m.name + "',";
  known += "]);\n";

  FuzzGenerator generator(seed);
  std::vector<std::size_t> order(methods.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A Fisher-Yates shuffle: from the end down, each place swaps with one at or before it. It mixes
  // methods of different modules within a round.
  for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[generator.below(i)]);

  std::uint64_t done = 0;
  for (int round = 0; done < total; ++round) {
    // The last round takes what is left: a total of 700 with batches of 300 runs 300, 300 and 100.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(batch, total - done));
    std::vector<FuzzCase> cases;
    std::string calls;
    for (std::size_t i = 0; i < count; ++i) {
      FuzzCase c;
      // Walks the shuffled order in a circle and carries on across rounds, so the number of calls
      // two methods get differs by at most one.
      c.method = &methods[order[(done + i) % order.size()]];
      const auto wellFormed = generator.wellFormed(*c.method, i);
      c.wellFormed = wellFormed.has_value();
      // arguments() sets passedFunction as it goes. It does not run for a well-formed call, which
      // leaves the flag false.
      const std::string args = c.wellFormed ? *wellFormed : generator.arguments(*c.method, i, c.passedFunction);
      // The arguments travel inside an arrow function, so C can tell an error while building them,
      // which it notes as a fault of the bundle, from a refusal thrown by the method.
      c.call = "C(" + std::to_string(i) + ", '" + fuzzKindName(c.method->kind) + "', '" + c.method->module + "', '" +
               c.method->name + "', () => [" + args + "]);";
      calls += "    " + c.call + "\n";
      cases.push_back(std::move(c));
    }
    // The calls run when the registered component is rendered. The reports are timed at 3600000
    // and 7200000 ms, one and two hours, to match the two advance commands given to the app.
    std::string bundle = std::string(kFuzzPrelude) + known + "const COUNT = " + std::to_string(count) + ";\n" +
                         "AppRegistry.registerComponent('Moodmere', () => () => {\n" + calls +
                         "  setTimeout(() => report('first'), 3600000);\n  setTimeout(() => report('second'), 7200000);\n});\n";

    // A new phone for each round, so notifications, badge and settings left by one bundle do not
    // reach the next.
    e2e::SimulatedPhone phone;
    // The whole run is bounded too; the bound grows with the settle time (90 s at the default).
    phone.setRunBound(std::chrono::seconds(std::max<std::uint64_t>(90, 2 * settleSeconds)));
    auto run = phone.runApp({"--bundle", phone.writeFile("fuzz.js", bundle).string(), "--now", "2026-03-01T08:00:00Z",
                             "--settle-timeout", settle},
                            "advance 1h\nadvance 1h\nquit\n");
    const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(round);
    // Just the end of a long log is shown, since that is where the program stopped. The size is
    // checked first because the unsigned subtraction would wrap for a short log.
    ASSERT_EQ(run.status, 0) << where << "\n" << run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0)
                             << "\nthe calls:\n" << calls.substr(0, 20000);

    const auto bridgeReports = bridge_report::reportsIn(run.err);
    EXPECT_TRUE(bridgeReports.empty()) << where << ": the bridge reported calls answered twice or never:\n"
                                       << ::testing::PrintToString(bridgeReports) << "\nthe calls:\n"
                                       << calls.substr(0, 20000);

    std::vector<ns::Value> reports;
    for (const auto& line : run.outLines()) {
      // The prefix "fuzz-report " is 12 characters long, so the JSON starts at index 12.
      if (line.rfind("fuzz-report ", 0) == 0) reports.push_back(ns::Value::parse(line.substr(12)));
    }
    // Both reports have to be there. A missing one means the app did not get through its two
    // hours, and the checks below would then prove too little.
    ASSERT_EQ(reports.size(), 2u) << where << "\n" << run.out.substr(0, 4000);
    // The same checks hold for both: the first report shows that answers came within the hour, the
    // second that none came again in the next.
    for (const auto& report : reports) {
      EXPECT_TRUE(report["missing"].empty()) << where << ": methods not fuzzed: " << report["missing"].dump();
      EXPECT_TRUE(report["notes"].empty()) << where << ": " << report["notes"].dump();
      const auto& answers = report["answers"];
      // Checked before the indexing below, which takes one answer for each case.
      ASSERT_EQ(answers.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(answers[i].get<double>());
        EXPECT_TRUE(fuzzAnswerIsRight(cases[i], n))
            << where << ", " << report["label"].get<std::string>() << " report: " << cases[i].method->module << "."
            << cases[i].method->name << " answered " << n << " times: " << cases[i].call.substr(0, 2000);
        // An answer count of 1 is also met by a rejection or a thrown refusal, so success needs
        // the separate list that the resolve handler fills.
        if (cases[i].wellFormed) {
          EXPECT_EQ(report["resolves"][i], 1) << where << ": a well-formed call did not resolve: " << cases[i].call;
        }
      }
    }
    done += count;
  }
}

}  // namespace
