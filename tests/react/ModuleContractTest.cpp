/*
 * Checks how JavaScript calls reach native modules, from the parsing of names and signature texts
 * through the shape of errors to whole calls made through export records. A Harness finds a method
 * by its JavaScript name, invokes it with sinks that write into a Recorder, and waits for the
 * dispatch queues to go idle before the test reads what was recorded. The block tests use the same
 * Recorder without a module, to show who answers when a callback or promise is used twice or
 * dropped. The last tests cover listener counting in the event emitter and the registry of module
 * factories.
 */
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/react/BridgeModule.h"
#include "platform/react/JSError.h"
#include "platform/react/MethodAdapter.h"
#include "platform/react/MethodDispatch.h"
#include "platform/react/MethodSignature.h"
#include "platform/react/ModuleRegistry.h"
#include "platform/react/RCTEventEmitter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

using rn::ArgKind;
using rn::MethodKind;

// ---- names ------------------------------------------------------------------------------------

TEST(ModuleName, DerivedFromClassNameUnlessDeclared) {
  struct Row {
    const char* declared;
    const char* className;
    const char* expected;
  };
  // A declared name wins even over a class name with the RCT prefix, as the last row shows. With
  // an empty declared name the prefix is cut from the class name, so the class "RCT" gives an
  // empty name and does not fall back to its full one.
  const Row rows[] = {
      {"", "RCTVitalhold", "Vitalhold"},
      {"", "ProdChecker", "ProdChecker"},
      {"", "BelltideApiModule", "BelltideApiModule"},
      {"RNSharedWidget", "RNSharedWidget", "RNSharedWidget"},
      {"", "RCT", ""},
      {"", "RCTRCTThing", "RCTThing"},  // only one leading RCT goes
      {"Custom", "RCTVitalhold", "Custom"},
  };
  for (const auto& row : rows) EXPECT_EQ(rn::deriveModuleName(row.declared, row.className), row.expected) << row.className;
}

// ---- signature texts --------------------------------------------------------------------------

TEST(Signature, ParsesNamesKindsAndMethodKind) {
  struct Row {
    const char* text;
    const char* head;
    std::vector<ArgKind> kinds;
    MethodKind kind;
    // Counts what JavaScript has to pass. A callback is counted, the resolve and reject blocks are
    // not: readBucketedQuantity has four argument kinds but a count of 2.
    std::size_t jsCount;
  };
  // The spacing around colons and types varies and must not matter. An argument without a type,
  // such as recordType, becomes Any, and so does a type with no kind of its own, such as NSDate.
  // Qualifiers and pointer stars do not change the kind.
  const Row rows[] = {
      {"setData: (NSString *)key: (NSString *)data: (RCTResponseSenderBlock)callback", "setData",
       {ArgKind::String, ArgKind::String, ArgKind::Callback}, MethodKind::Callback, 3},
      {"isAvailable:(RCTResponseSenderBlock)callback", "isAvailable", {ArgKind::Callback}, MethodKind::Callback, 1},
      {"resolver: (RCTPromiseResolveBlock)resolve rejecter:(RCTPromiseRejectBlock)reject", "resolver",
       {ArgKind::Resolve, ArgKind::Reject}, MethodKind::Promise, 0},
      {"readBucketedQuantity:recordType options:(NSDictionary)options resolve:(RCTPromiseResolveBlock)resolve "
       "reject:(RCTPromiseRejectBlock)reject",
       "readBucketedQuantity", {ArgKind::Any, ArgKind::Dictionary, ArgKind::Resolve, ArgKind::Reject},
       MethodKind::Promise, 2},
      {"getWeight:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback", "getWeight",
       {ArgKind::Dictionary, ArgKind::Callback}, MethodKind::Callback, 2},
      {"f:(nonnull NSNumber *)n b:(BOOL)flag i:(NSInteger)i d:(double)d a:(NSArray *)a x:(id)x", "f",
       {ArgKind::NumberObject, ArgKind::Bool, ArgKind::Integer, ArgKind::Number, ArgKind::Array, ArgKind::Any},
       MethodKind::Void, 6},
      {"hideNotificationDrawer", "hideNotificationDrawer", {}, MethodKind::Void, 0},
      {"addListener:(NSString *)eventName", "addListener", {ArgKind::String}, MethodKind::Void, 1},
      {"f:(NSDate *)when", "f", {ArgKind::Any}, MethodKind::Void, 1},
  };
  for (const auto& row : rows) {
    auto sig = rn::parseSignature(row.text);
    // A failed parse holds no signature, so the test ends here before the lines below look inside
    // it.
    ASSERT_TRUE(sig.ok()) << row.text;
    EXPECT_EQ(sig->selectorHead, row.head) << row.text;
    std::vector<ArgKind> kinds;
    for (const auto& a : sig->arguments) kinds.push_back(a.kind);
    EXPECT_EQ(kinds, row.kinds) << row.text;
    EXPECT_EQ(sig->kind, row.kind) << row.text;
    EXPECT_EQ(sig->jsArgumentCount(), row.jsCount) << row.text;
  }
  // The second part of this selector has no label, so the word before its colon must be read as
  // the first argument's name. The type text keeps its inner space and star but loses the
  // parentheses.
  auto named = rn::parseSignature("removeData: (NSString *)key: (RCTResponseSenderBlock)callback");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->arguments[0].name, "key");
  EXPECT_EQ(named->arguments[0].typeText, "NSString *");
}

TEST(Signature, RefusesMalformedTexts) {
  // In order: no text, no method head, an unclosed type, reject before resolve, an argument after
  // the promise pair, and a callback next to a promise pair.
  const char* bad[] = {
      "",
      ":(NSString *)x",
      "f:(NSString *x",
      "f:(RCTPromiseRejectBlock)reject resolve:(RCTPromiseResolveBlock)resolve",
      "f:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject more:(NSString *)x",
      "f:(RCTResponseSenderBlock)cb resolve:(RCTPromiseResolveBlock)r reject:(RCTPromiseRejectBlock)j",
  };
  for (const char* text : bad) EXPECT_FALSE(rn::parseSignature(text).ok()) << text;
  // The flag marks a synchronous method. It answers with its return value, so a callback in the
  // signature is refused, although the same kind of text is accepted without the flag.
  EXPECT_FALSE(rn::parseSignature("f:(RCTResponseSenderBlock)cb", true).ok());
  auto sync = rn::parseSignature("getConstants", true);
  ASSERT_TRUE(sync.ok());
  EXPECT_EQ(sync->kind, MethodKind::Sync);
}

// ---- error shape ------------------------------------------------------------------------------

TEST(JSError, OneShapeForEveryMaker) {
  ns::Error hk = ns::Error::make("com.apple.healthkit", 5, "Authorization not determined");
  hk.userInfo = {{"reason", "x"}};

  auto plain = rn::RCTMakeError("Bad options");
  // Without an error object the domain and userInfo keys are still there and hold null, so a
  // reader need not test whether they exist.
  EXPECT_EQ(plain, (ns::Value{{"message", "Bad options"}, {"code", "EUNSPECIFIED"}, {"domain", nullptr}, {"userInfo", nullptr}}));

  auto withError = rn::RCTMakeError("Could not save: ", hk);
  // The message is the given text followed by the error's own description.
  EXPECT_EQ(withError["message"], "Could not save: Authorization not determined");
  EXPECT_EQ(withError["domain"], "com.apple.healthkit");
  EXPECT_EQ(withError["userInfo"], hk.userInfo);

  // A plain value in second place is turned into text and appended in the same way, here 3 after
  // "n=".
  EXPECT_EQ(rn::RCTMakeError("n=", ns::Value(3))["message"], "n=3");

  auto fromError = rn::RCTJSErrorFromNSError(hk);
  // The code is E, the domain in capitals and the error's number: com.apple.healthkit with 5 gives
  // ECOM.APPLE.HEALTHKIT5.
  EXPECT_EQ(fromError["code"], "ECOM.APPLE.HEALTHKIT5");
  EXPECT_EQ(fromError["message"], "Authorization not determined");

  auto fromNil = rn::RCTJSErrorFromNSError(std::nullopt);
  EXPECT_EQ(fromNil["message"], "Unknown error");
  EXPECT_EQ(fromNil["code"], "EUNSPECIFIED");

  // The empty message falls back to the error's description, while the code passed in is kept
  // instead of one built from the domain.
  auto rejected = rn::RCTJSErrorFromCodeMessageAndNSError("unknown", "", hk);
  EXPECT_EQ(rejected["code"], "unknown");
  EXPECT_EQ(rejected["message"], "Authorization not determined");

  // Compares the order of the keys too. The expected order is not alphabetical, so the makers have
  // to insert in this sequence and the value type has to keep it.
  for (const auto& e : {plain, withError, fromError, fromNil, rejected}) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : e.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"message", "code", "domain", "userInfo"}));
  }
}

// ---- blocks -----------------------------------------------------------------------------------

struct Recorder {
  // Taken by both sinks while they append, because an answer may arrive on the module's queue
  // while the test thread waits.
  std::mutex mutex;
  // The number is the position of the callback among the functions of one call, and the value is
  // the array it was called with.
  std::vector<std::pair<std::size_t, ns::Value>> callbacks;
  std::vector<rn::PromiseAnswer> promises;
  rn::CallbackSink callbackSink() {
    // The sink keeps a bare pointer to this recorder, so the recorder must outlive the blocks made
    // from it, including those that answer while being destroyed.
    return [this](std::size_t i, ns::Value v) {
      std::lock_guard lock(mutex);
      callbacks.emplace_back(i, std::move(v));
    };
  }
  rn::PromiseSink promiseSink() {
    return [this](rn::PromiseAnswer a) {
      std::lock_guard lock(mutex);
      promises.push_back(std::move(a));
    };
  }
};

TEST(Blocks, CallbackSettlesOnceAndLogsTheRest) {
  Recorder rec;
  ns::LogCapture log;
  {
    auto callbacks = rn::makeCallbacks(2, rec.callbackSink(), "M.f");
    // A copy shares its settled state with the original, and callbacks made together share one as
    // well. The first call through this copy of number 1 therefore uses up number 0 too, and the
    // two later calls end in the log.
    auto copy = callbacks[1];
    copy(ns::Value::array({nullptr, 1}));
    callbacks[0](ns::Value::array({"late"}));
    copy(ns::Value::array({nullptr, 2}));
  }
  // The blocks are already destroyed here, so a count of one also shows that a settled group gives
  // no lost-callback answer when it goes.
  ASSERT_EQ(rec.callbacks.size(), 1u);
  EXPECT_EQ(rec.callbacks[0].first, 1u);
  EXPECT_EQ(rec.callbacks[0].second, ns::Value::array({nullptr, 1}));
  EXPECT_TRUE(log.contains("M.f: a callback was called again"));
}

TEST(Blocks, PromiseSettlesOnceAcrossResolveAndReject) {
  Recorder rec;
  ns::LogCapture log;
  {
    auto p = rn::makePromise(rec.promiseSink(), "M.p");
    // The rejection settles the promise for both blocks, so neither the resolve nor the second
    // reject changes the recorded answer.
    p.reject("E1", "first");
    p.resolve(5);
    p.reject("E2", "second");
  }
  ASSERT_EQ(rec.promises.size(), 1u);
  EXPECT_FALSE(rec.promises[0].resolved);
  EXPECT_EQ(rec.promises[0].value["code"], "E1");
  EXPECT_EQ(rec.promises[0].value["message"], "first");
  EXPECT_TRUE(log.contains("M.p: the promise was resolved again"));
}

TEST(Blocks, DroppedBlocksAnswerByThemselvesOnlyWhenTheLastCopyGoes) {
  Recorder rec;
  ns::LogCapture log;
  rn::RCTResponseSenderBlock kept;
  {
    auto cb = rn::makeCallback(rec.callbackSink(), "M.cb");
    // After the inner scope this is the last copy left, and the block has to stay silent as long
    // as it exists.
    kept = cb;
  }
  EXPECT_TRUE(rec.callbacks.empty());
  // Emptying the last copy triggers the answer: the callback is called once with an error as its
  // first element.
  kept = {};
  ASSERT_EQ(rec.callbacks.size(), 1u);
  EXPECT_EQ(rec.callbacks[0].second[0]["code"], "ELOSTCALLBACK");

  { auto p = rn::makePromise(rec.promiseSink(), "M.p"); }
  // An unused promise is rejected in the same way, but through the promise sink and with a code of
  // its own.
  ASSERT_EQ(rec.promises.size(), 1u);
  EXPECT_FALSE(rec.promises[0].resolved);
  EXPECT_EQ(rec.promises[0].value["code"], "ELOSTPROMISE");
  EXPECT_TRUE(log.contains("M.p ended without settling its promise"));
}

// ---- a module called through its export records -----------------------------------------------

class TestModule : public rn::RCTEventEmitter {
 public:
  std::string className() const override { return "RCTTestModule"; }
  dispatch::QueuePtr methodQueue() override { return queue_; }
  // Events outside this list are logged and not sent, which the emitter test checks with pong.
  std::vector<std::string> supportedEvents() override { return {"ping"}; }
  void startObserving() override { ++starts; }
  void stopObserving() override { ++stops; }

  // An empty first argument lets the selector head become the JavaScript name, so strictText is
  // the one method here reached under another name, strict. The C++ parameters follow the order of
  // the signature's arguments, with the blocks last, and the final true marks constant as
  // synchronous.
  std::vector<rn::ExportRecord> exportedMethods() override {
    return {
        rn::exportMethod("", "echo:(NSString *)text count:(NSInteger)n callback:(RCTResponseSenderBlock)cb", &TestModule::echo),
        rn::exportMethod("", "half:(double)x resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                         &TestModule::half),
        rn::exportMethod("", "note:(BOOL)flag", &TestModule::note),
        rn::exportMethod("", "forget:(RCTResponseSenderBlock)cb", &TestModule::forget),
        rn::exportMethod("strict", "strictText:(NSString *)text resolve:(RCTPromiseResolveBlock)resolve "
                                   "reject:(RCTPromiseRejectBlock)reject",
                         &TestModule::strictText),
        rn::exportMethod("", "constant", &TestModule::constant, true),
        rn::exportMethod("", "configure:(NSDictionary *)options callback:(RCTResponseSenderBlock)cb", &TestModule::configure),
    };
  }

  // The optional string lets null through to the method, which reports it as "nil". The plain
  // std::string of strictText makes the same null a bad argument.
  void echo(std::optional<std::string> text, std::int64_t n, rn::RCTResponseSenderBlock cb) {
    cb(ns::Value::array({nullptr, ns::Value{{"text", text.value_or("nil")}, {"n", n}}}));
  }
  // Shows both outcomes of a promise: -1 rejects with ENEG and 3 resolves to 1.5.
  void half(double x, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject) {
    if (x < 0) {
      reject("ENEG", "negative");
      return;
    }
    resolve(x / 2);
  }
  void note(bool flag) { notes.push_back(flag); }
  // The callback is destroyed uncalled when this returns, which leaves the answer to the block
  // itself.
  void forget(rn::RCTResponseSenderBlock) {}
  void strictText(std::string text, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(text); }
  ns::Value constant() { return 42; }
  // Hands back the converted dictionary, so a test can see what became of a value that was not an
  // object.
  void configure(ns::Value options, rn::RCTResponseSenderBlock cb) { cb(ns::Value::array({nullptr, options})); }

  // These fields have no lock. They change on the module's queue during a Harness call, which
  // waits for idle before returning, or directly on the test thread.
  int starts = 0;
  int stops = 0;
  std::vector<bool> notes;

 private:
  dispatch::QueuePtr queue_ = dispatch::makeSerialQueue("test.module");
};

struct Harness {
  std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
  Recorder rec;

  // Compares the name that fromRecord works out, not the C++ method name. An unknown name fails
  // the test and gives back an empty method.
  rn::ModuleMethod method(const std::string& name) {
    for (const auto& record : module->allExportedMethods()) {
      auto m = rn::ModuleMethod::fromRecord(record);
      if (m.jsName == name) return m;
    }
    ADD_FAILURE() << "no method " << name;
    return {};
  }
  // The result matters for synchronous methods. For callback and promise methods it is ok even
  // when the arguments were refused, because the refusal goes to the sinks.
  ns::Result<ns::Value> call(const std::string& name, std::vector<rn::JSArgument> args) {
    auto r = rn::invokeMethod(module, method(name), std::move(args), {rec.callbackSink(), rec.promiseSink()});
    EXPECT_TRUE(dispatch::waitUntilIdle(5));
    return r;
  }
};

// The second field marks a function, which carries no value. The third, used by uncrossable below,
// gives the reason why a value could not be converted for the crossing.
rn::JSArgument fn() { return {nullptr, true}; }
rn::JSArgument val(ns::Value v) { return {std::move(v), false}; }
rn::JSArgument uncrossable(std::string why) { return {nullptr, false, std::move(why)}; }

TEST(ModuleCall, GoodCallsReachTheMethodWithConvertedArguments) {
  Harness h;
  (void)h.call("echo", {val("hi"), val(2.9), fn()});
  (void)h.call("echo", {val(nullptr), val(-1e300), fn()});
  (void)h.call("half", {val(3)});
  (void)h.call("half", {val(-1)});
  ASSERT_EQ(h.rec.callbacks.size(), 2u);
  // An NSInteger argument loses its fraction, so 2.9 arrives as 2.
  EXPECT_EQ(h.rec.callbacks[0].second[1], (ns::Value{{"text", "hi"}, {"n", 2}}));
  EXPECT_EQ(h.rec.callbacks[1].second[1]["text"], "nil");
  // The given -1e300 lies far below the 64-bit range and is clamped to the lowest integer. A plain
  // cast of such a double is undefined in C++.
  EXPECT_EQ(h.rec.callbacks[1].second[1]["n"], INT64_MIN);
  ASSERT_EQ(h.rec.promises.size(), 2u);
  EXPECT_TRUE(h.rec.promises[0].resolved);
  EXPECT_EQ(h.rec.promises[0].value, 1.5);
  EXPECT_EQ(h.rec.promises[1].value["code"], "ENEG");
  auto sync = h.call("constant", {});
  ASSERT_TRUE(sync.ok());
  EXPECT_EQ(*sync, 42);
}

TEST(ModuleCall, BadArgumentsAreAnsweredNeverCalled) {
  struct Row {
    const char* method;
    std::vector<rn::JSArgument> args;
    const char* fragment;
  };
  // The count is checked before the kinds: half given two functions reports 2 arguments, not a
  // wrong kind. Argument numbers in the messages start at 1. The null given to strict is described
  // without the argument's name.
  const Row rows[] = {
      {"echo", {val("hi"), fn()}, "was called with 2 arguments but expects 3"},
      {"echo", {val(1), val(2), fn()}, "argument 1 (text) must be a string, but it is number"},
      {"echo", {val("a"), val("2"), fn()}, "argument 2 (n) must be a number"},
      {"half", {}, "was called with 0 arguments but expects 1"},
      {"half", {val(true)}, "argument 1 (x) must be a number, but it is boolean"},
      {"half", {fn()}, "must be a number, but it is a function"},
      {"strict", {val(nullptr)}, "argument 1 must be a string, but it is null"},
      {"half", {fn(), fn()}, "was called with 2 arguments but expects 1"},
      {"echo", {val("a"), uncrossable("TypeError: cyclic"), fn()}, "argument 2 (n) cannot be passed to native code: TypeError: cyclic"},
      {"half", {uncrossable("nests too deeply")}, "argument 1 (x) cannot be passed to native code: nests too deeply"},
      {"configure", {fn(), fn()}, "argument 1 (options) must be an object, but it is a function"},
  };
  for (const auto& row : rows) {
    // A new harness for each row keeps the answers of earlier rows out of the counts below.
    Harness h;
    ns::LogCapture log;
    auto r = h.call(row.method, row.args);
    EXPECT_TRUE(r.ok());
    // One answer: a promise method given functions has no callbacks that could answer again.
    EXPECT_EQ(h.rec.promises.size() + h.rec.callbacks.size(), 1u) << row.fragment;
    // The blocks of a refused call are dropped as well, and that must not log a lost answer behind
    // the error.
    EXPECT_FALSE(log.contains("ended without")) << row.fragment;
    std::string message;
    if (!h.rec.promises.empty()) {
      ASSERT_EQ(h.rec.promises.size(), 1u) << row.fragment;
      EXPECT_FALSE(h.rec.promises[0].resolved);
      EXPECT_EQ(h.rec.promises[0].value["code"], rn::kInvalidArgumentsCode);
      message = h.rec.promises[0].value["message"];
    } else {
      ASSERT_EQ(h.rec.callbacks.size(), 1u) << row.fragment;
      // The error goes to the first function passed, wherever it stands. In the first row that is
      // argument 2 of the call, but callback number 0.
      EXPECT_EQ(h.rec.callbacks[0].first, 0u);
      message = h.rec.callbacks[0].second[0]["message"];
    }
    EXPECT_NE(message.find(row.fragment), std::string::npos) << message;
  }
}

TEST(ModuleCall, VoidMethodLogsBadArgumentsAndSyncAnswersTheError) {
  Harness h;
  ns::LogCapture log;
  (void)h.call("note", {val(1)});
  (void)h.call("note", {val(true)});
  // A void method has no block to answer through, so the refusal appears in the log and the body
  // is skipped. That is why notes holds just the true of the second call.
  EXPECT_TRUE(log.contains("TestModule.note argument 1 (flag) must be a boolean, but it is number"));
  EXPECT_EQ(h.module->notes, std::vector<bool>{true});
  // A callback method called without any function has nothing to answer through.
  (void)h.call("echo", {val("a"), val(2), val(3)});
  EXPECT_TRUE(log.contains("TestModule.echo argument 3 (cb) must be a function, but it is number"));
  auto r = h.call("constant", {val(1)});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().localizedDescription().find("expects 0 arguments"), std::string::npos);
}

TEST(ModuleCall, SyncMethodGivenAFunctionAnswersOnlyItsError) {
  Harness h;
  ns::LogCapture log;
  // The function is a surplus argument here. Answering through it as well would tell the caller
  // about the same error twice.
  auto r = h.call("constant", {fn()});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().localizedDescription().find("expects 0 arguments"), std::string::npos);
  EXPECT_TRUE(h.rec.callbacks.empty());
  EXPECT_FALSE(log.contains("ended without"));
}

TEST(ModuleCall, DictionaryOfAnotherKindReachesTheMethodAsNull) {
  struct Row {
    ns::Value given;
    ns::Value received;
    const char* logged;  // nullptr: no log line
  };
  // A wrong value does not refuse the call here: the method runs and receives null. A boolean is
  // reported as NSNumber, the class Foundation boxes it in. Null itself is passed on without a log
  // line.
  const Row rows[] = {
      {"not options", nullptr, "TestModule.configure: JSON value 'not options' of type NSString cannot be converted to NSDictionary"},
      {42, nullptr, "JSON value '42' of type NSNumber cannot be converted to NSDictionary"},
      {true, nullptr, "JSON value 'true' of type NSNumber cannot be converted to NSDictionary"},
      {ns::Value::array({1, "a"}), nullptr, "JSON value '[1,\"a\"]' of type NSArray cannot be converted to NSDictionary"},
      {nullptr, nullptr, nullptr},
      {{{"limit", 3}}, {{"limit", 3}}, nullptr},
  };
  for (const auto& row : rows) {
    Harness h;
    ns::LogCapture log;
    (void)h.call("configure", {val(row.given), fn()});
    ASSERT_EQ(h.rec.callbacks.size(), 1u) << row.given;
    EXPECT_EQ(h.rec.callbacks[0].second, ns::Value::array({nullptr, row.received})) << row.given;
    if (row.logged != nullptr) {
      EXPECT_TRUE(log.contains(row.logged)) << row.given;
    } else {
      EXPECT_FALSE(log.contains("cannot be converted")) << row.given;
    }
  }
}

TEST(ModuleCall, MethodThatDropsItsCallbackStillAnswers) {
  Harness h;
  ns::LogCapture log;
  (void)h.call("forget", {fn()});
  // The dropped block has answered in the method's place; otherwise JavaScript would hear nothing.
  ASSERT_EQ(h.rec.callbacks.size(), 1u);
  EXPECT_EQ(h.rec.callbacks[0].second[0]["code"], "ELOSTCALLBACK");
  EXPECT_TRUE(log.contains("TestModule.forget ended without calling its callback"));
}

// ---- event emitter ----------------------------------------------------------------------------

TEST(EventEmitter, ObservesFromFirstListenerToLastRemoval) {
  auto m = std::make_shared<TestModule>();
  std::vector<std::pair<std::string, ns::Value>> sent;
  m->setEventSink([&](const std::string& n, const ns::Value& b) { sent.emplace_back(n, b); });
  ns::LogCapture log;

  // An event without a listener is dropped, not kept for later, so the body 0 is missing from
  // sent.
  m->sendEventWithName("ping", 0);
  EXPECT_TRUE(log.contains("Sending `ping` with no listeners registered."));
  m->addListener("ping");
  m->addListener("ping");
  // The second listener raises the count to 2 but does not start observing again.
  EXPECT_EQ(m->starts, 1);
  m->sendEventWithName("ping", 1);
  m->sendEventWithName("pong", 2);
  EXPECT_TRUE(log.contains("`pong` is not a supported event type for TestModule"));
  m->removeListeners(1);
  EXPECT_EQ(m->stops, 0);
  // One listener is left, so removing 5 stops at zero instead of going to -4, and observing ends
  // once.
  m->removeListeners(5);
  EXPECT_EQ(m->stops, 1);
  EXPECT_EQ(m->listenerCount(), 0);
  m->removeListeners(1);
  // JavaScript numbers arrive as doubles, and NaN has no integer value to subtract. It must leave
  // the count and the observing state alone.
  m->removeListeners(std::nan(""));
  EXPECT_EQ(m->stops, 1);
  m->addListener("ping");
  EXPECT_EQ(m->starts, 2);
  // Of three events sent one got through: the first had no listener and pong is not supported.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "ping");
  EXPECT_EQ(sent[0].second, 1);
}

TEST(EventEmitter, ListenerMethodsAreExportedFromTheBase) {
  // TestModule does not list the two listener methods itself. They are found because the full
  // export list includes those of the base class.
  Harness h;
  (void)h.call("addListener", {val("ping")});
  EXPECT_EQ(h.module->starts, 1);
  (void)h.call("removeListeners", {val(1)});
  EXPECT_EQ(h.module->stops, 1);
}

TEST(Registry, KeepsRegistrationOrderAndMakesFreshModules) {
  // The registry belongs to the whole process, so entries from elsewhere would spoil the count of
  // two. The clear at the end keeps these factories out of later tests.
  rn::clearRegisteredModules();
  rn::registerModule<TestModule>();
  rn::registerModule([] { return std::make_shared<TestModule>(); });
  auto factories = rn::registeredModules();
  ASSERT_EQ(factories.size(), 2u);
  auto a = factories[0]();
  auto b = factories[0]();
  // One factory called twice gives two modules, so state such as listener counts is not shared
  // between them.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->jsModuleName(), "TestModule");
  rn::clearRegisteredModules();
  EXPECT_TRUE(rn::registeredModules().empty());
}

}  // namespace
