/*
 * Runs a JavaScript engine on its own serial queue and carries calls, answers, events and timers
 * between it and native modules. RCTBridge::create gathers the modules, builds their method tables
 * with a matching config, and queues the making of RCTBridgeImpl; later public calls queue up
 * behind that. RCTBridgeImpl uses the engine on that queue alone: JavaScript comes in through
 * nativeCall, and native code goes out through callEntry. Asynchronous blocks hold the bridge
 * weakly, so work that outlives it does nothing. Answers may come from other threads and find
 * their call again by its id.
 */
#include "platform/react/RCTBridge.h"

#include "platform/foundation/Bundle.h"

#include "platform/foundation/Log.h"
#include "platform/react/JSCRuntime.h"
#include "platform/react/MethodDispatch.h"
#include "platform/react/Prelude.h"
#include "platform/react/RCTEventEmitter.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/react/TextEncoding.h"
#include "platform/react/TurboModule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unordered_map>

// Exported by JavaScriptCore, not declared in its public headers: called with (promise, reason)
// for each rejected promise that has no handler once the microtasks have run.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx, JSObjectRef function,
                                                             JSValueRef* exception);

namespace rn {
namespace {

// These words are a contract with the prelude's invoke, which compares against "sync" and
// "promise"; the other two share its remaining path.
const char* kindName(MethodKind kind) {
  switch (kind) {
    case MethodKind::Void: return "void";
    case MethodKind::Callback: return "callback";
    case MethodKind::Promise: return "promise";
    case MethodKind::Sync: return "sync";
  }
  return "void";
}

// Text goes on to be freed on another thread once the engine has parsed it, so the JavaScript
// thread does not spend its time giving back a large answer's memory.
void releaseOffJSThread(std::shared_ptr<PreparedValue>& prepared) {
  // The empty block owns the pointer, so the text goes when the block is destroyed. A null pointer
  // or a value that is not text stays with the caller.
  if (prepared && prepared->isText()) dispatch::globalQueue()->async([gone = std::move(prepared)] {});
}

// Lets a module queue work on the JavaScript thread. It holds the queue and not the bridge, so a
// module that keeps its invoker does not keep the bridge alive.
class QueueInvoker final : public CallInvoker {
 public:
  explicit QueueInvoker(dispatch::QueuePtr queue) : queue_(std::move(queue)) {}
  void invokeAsync(std::function<void()> work) override { queue_->async(std::move(work)); }

 private:
  dispatch::QueuePtr queue_;
};

}  // namespace

namespace {
// The prelude's entry points for native code, on its __mmBridge object.
enum class EntryPoint { setUpModules, runApplication, settleCallback, settlePromise, emit, fireTimer };
// Indexed by the EntryPoint value, so the order must follow the enum: settlePromise is 3 and picks
// the fourth name. The names must also match the functions the prelude puts on __mmBridge.
constexpr std::array<const char*, 6> kEntryNames = {"setUpModules", "runApplication", "settleCallback",
                                                    "settlePromise", "emit", "fireTimer"};
}  // namespace

// What lives on the JavaScript thread.
class RCTBridgeImpl {
 public:
  // Static and given a weak pointer because the caller may be on another thread, where impl_ must
  // not be read. The queued block locks the bridge again and looks at impl_ there.
  static void settleCallbackLater(const std::weak_ptr<RCTBridge>& weak, double callId, std::size_t index,
                                  std::shared_ptr<PreparedValue> prepared) {
    // This lock serves just to reach the queue. The block captures the weak pointer, so an answer
    // still waiting does not keep the bridge alive.
    auto bridge = weak.lock();
    if (!bridge) return;
    bridge->jsQueue_->async([weak, callId, index, prepared = std::move(prepared)]() mutable {
      if (auto b = weak.lock(); b && b->impl_) b->impl_->settleCallback(callId, index, *prepared);
      releaseOffJSThread(prepared);
    });
  }

  // The promise counterpart of settleCallbackLater, with the same threading rules; resolved
  // chooses between the resolve and the reject function in the prelude.
  static void settlePromiseLater(const std::weak_ptr<RCTBridge>& weak, double callId, bool resolved,
                                 std::shared_ptr<PreparedValue> prepared) {
    auto bridge = weak.lock();
    if (!bridge) return;
    bridge->jsQueue_->async([weak, callId, resolved, prepared = std::move(prepared)]() mutable {
      if (auto b = weak.lock(); b && b->impl_) b->impl_->settlePromise(callId, resolved, *prepared);
      releaseOffJSThread(prepared);
    });
  }

  // JavaScript names a method by two positions: that of its Entry in entries_ and that of the
  // method in methods. Neither list may be reordered once the config has been built.
  struct Entry {
    std::shared_ptr<RCTBridgeModule> module;
    std::vector<ModuleMethod> methods;
  };

  RCTBridgeImpl(RCTBridge& owner, std::vector<Entry> entries) : owner_(owner), entries_(std::move(entries)) {}
  // Runs on the JavaScript queue, as RCTBridge's destructor arranges.
  ~RCTBridgeImpl() {
    // A runtime that is gone has no use for its timers.
    for (const auto& [id, timer] : timers_) dispatch::cancelTimer(timer);
    // js_ is a member and so is still alive in this body; the object has to be unprotected before
    // the context goes.
    if (entryObject_ != nullptr) JSValueUnprotect(js_.context(), entryObject_);
    for (JSStringRef name : entryNames_) {
      // Slots are filled on first use, so an entry point that was not called has a null name.
      if (name != nullptr) JSStringRelease(name);
    }
  }
  RCTBridgeImpl(const RCTBridgeImpl&) = delete;
  RCTBridgeImpl& operator=(const RCTBridgeImpl&) = delete;

  // Runs on the JavaScript thread, before anything else there.
  void setUp(const ns::Value& config) {
    // The functions made below capture this. That holds because the engine they live in is a
    // member of the same object.
    JSObjectRef native = JSObjectMake(js_.context(), nullptr, nullptr);
    js_.setProperty(native, "call", js_.makeFunction("call", [this](JSContextRef, std::size_t argc, const JSValueRef argv[], JSValueRef* exc) {
      return nativeCall(argc, argv, exc, false);
    }));
    js_.setProperty(native, "callSync", js_.makeFunction("callSync", [this](JSContextRef, std::size_t argc, const JSValueRef argv[], JSValueRef* exc) {
      return nativeCall(argc, argv, exc, true);
    }));
    js_.setProperty(native, "log", js_.makeFunction("log", [this](JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
      if (argc >= 2) console(js_.toString(argv[0]), js_.toString(argv[1]));
      return JSValueMakeUndefined(ctx);
    }));
    js_.setProperty(native, "setTimer", js_.makeFunction("setTimer", [this](JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
      if (argc >= 2) setTimer(js_.toNumber(argv[0]), js_.toNumber(argv[1]));
      return JSValueMakeUndefined(ctx);
    }));
    js_.setProperty(native, "clearTimer", js_.makeFunction("clearTimer", [this](JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
      if (argc >= 1) clearTimer(js_.toNumber(argv[0]));
      return JSValueMakeUndefined(ctx);
    }));
    js_.setProperty(native, "reportError", js_.makeFunction("reportError", [this](JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
      reportError(argc >= 1 ? js_.toString(argv[0]) : "Unknown error");
      return JSValueMakeUndefined(ctx);
    }));
    // Must come before the prelude is evaluated, since the prelude picks up this property in its
    // first lines and then deletes it.
    js_.setProperty(js_.global(), "__mmNative", native);

    JSObjectRef onRejection = js_.makeFunction("onUnhandledRejection", [this](JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*) {
      // argv[0] is the promise and argv[1] the reason it was rejected with.
      std::string reason = argc >= 2 ? js_.exceptionText(argv[1]) : "undefined";
      reportError("Unhandled promise rejection: " + reason);
      return JSValueMakeUndefined(ctx);
    });
    JSGlobalContextSetUnhandledRejectionCallback(js_.context(), onRejection, nullptr);

    auto prelude = js_.evaluate(kPrelude, "moodmere://prelude.js");
    if (!prelude.ok()) {
      reportError(prelude.error().localizedDescription());
      // Without the prelude there is no __mmBridge, so the modules cannot be set up.
      return;
    }
    callEntry(EntryPoint::setUpModules, {js_.toJS(config)});
  }

  void loadScript(const std::string& source, const std::string& sourceURL) {
    auto result = js_.evaluate(source, sourceURL);
    if (!result.ok()) {
      reportError(result.error().localizedDescription());
      return;
    }
    // Set before the waiting runs start: runApplication asks isLoaded and would otherwise put them
    // back in pendingRuns_. A script that failed returns above, so the runs keep waiting for one
    // that succeeds.
    owner_.loaded_.store(true);
    // Moved out first so that the loop does not walk a list runApplication can append to; clear
    // then gives the moved-from vector a definite empty state.
    auto runs = std::move(pendingRuns_);
    pendingRuns_.clear();
    for (auto& [name, props] : runs) runApplication(name, props);
  }

  void runApplication(const std::string& name, const ns::Value& props) {
    // A run asked for before the bundle has loaded would find no registered component, so it waits
    // for loadScript.
    if (!owner_.isLoaded()) {
      pendingRuns_.emplace_back(name, props);
      return;
    }
    callEntry(EntryPoint::runApplication, {js_.makeString(name), js_.toJS(props)});
  }

  // The prelude uses index to pick from the functions of the call, leaving out its other
  // arguments: for ("key", f, g) index 1 means g.
  void settleCallback(double callId, std::size_t index, const PreparedValue& args) {
    callEntry(EntryPoint::settleCallback,
              {JSValueMakeNumber(js_.context(), callId), JSValueMakeNumber(js_.context(), static_cast<double>(index)), js_.toJS(args)});
  }

  void settlePromise(double callId, bool resolved, const PreparedValue& value) {
    callEntry(EntryPoint::settlePromise,
              {JSValueMakeNumber(js_.context(), callId), JSValueMakeBoolean(js_.context(), resolved), js_.toJS(value)});
  }

  void emit(const std::string& name, const ns::Value& body) {
    callEntry(EntryPoint::emit, {js_.makeString(name), js_.toJS(body)});
  }

  void fireTimer(double id) { callEntry(EntryPoint::fireTimer, {JSValueMakeNumber(js_.context(), id)}); }

  // A failure goes back to the caller as an error; it is neither counted nor sent to the error
  // sink.
  ns::Result<ns::Value> evaluate(const std::string& source) {
    auto result = js_.evaluate(source, "moodmere://evaluate.js");
    if (!result.ok()) return result.error();
    return js_.fromJS(*result);
  }

  void reportError(const std::string& message) {
    // Counted whether or not a sink is set, so the total covers errors that went to standard error
    // too.
    owner_.errors_.fetch_add(1);
    if (owner_.errorSink_) {
      owner_.errorSink_(message);
    } else {
      std::cerr << message << std::endl;
    }
  }

 private:
  void console(const std::string& level, const std::string& text) {
    if (owner_.consoleSink_) {
      owner_.consoleSink_(level, text);
    } else {
      // Standard output gets the text alone; the level reaches just a sink.
      std::cout << text << std::endl;
    }
  }

  // Calls a prelude entry point; a JavaScript exception in it is an uncaught error. The prelude's
  // entry object is found once; each function is looked up on it by a name made once.
  void callEntry(EntryPoint entry, std::initializer_list<JSValueRef> args) {
    JSObjectRef fn = entryFunction(entry);
    if (fn == nullptr) {
      reportError(std::string("The JavaScript runtime lost its entry point __mmBridge.") + kEntryNames[static_cast<int>(entry)]);
      return;
    }
    JSValueRef exception = nullptr;
    // Exceptions land in the local variable instead of crossing into C++, so the code after this
    // call runs even when the JavaScript function throws.
    JSObjectCallAsFunction(js_.context(), fn, nullptr, args.size(), args.begin(), &exception);
    if (exception != nullptr) reportError(js_.exceptionText(exception));
  }

  // Gives null when __mmBridge is missing or the property is not callable, which callEntry
  // reports. The object is cached, but the function is read from it on each call.
  JSObjectRef entryFunction(EntryPoint entry) {
    if (entryObject_ == nullptr) {
      JSValueRef bridge = js_.getProperty(js_.global(), "__mmBridge");
      if (!JSValueIsObject(js_.context(), bridge)) return nullptr;
      entryObject_ = JSValueToObject(js_.context(), bridge, nullptr);
      // The collector does not see a pointer kept in a C++ member, so without this the object
      // could be freed once JavaScript drops its own reference. The destructor undoes it.
      JSValueProtect(js_.context(), entryObject_);
    }
    // A reference to the slot, so the string made on the next line is kept for later calls and
    // released in the destructor.
    JSStringRef& name = entryNames_[static_cast<int>(entry)];
    if (name == nullptr) name = JSStringCreateWithUTF8CString(kEntryNames[static_cast<int>(entry)]);
    JSValueRef v = JSObjectGetProperty(js_.context(), entryObject_, name, nullptr);
    if (!JSValueIsObject(js_.context(), v)) return nullptr;
    JSObjectRef fn = JSValueToObject(js_.context(), v, nullptr);
    return JSObjectIsFunction(js_.context(), fn) ? fn : nullptr;
  }

  // JavaScript's timers, each one native timer while it waits: the prelude clears the native one
  // with its own, and an interval arms a new one each time it fires.
  void setTimer(double id, double delayMs) {
    std::weak_ptr<RCTBridge> weak = owner_.weak_from_this();
    // The prelude sends -1 for setImmediate. Such a call is queued directly and gets no entry in
    // timers_; if it is cleared meanwhile, the prelude's fireTimer finds no timer under the id and
    // does nothing.
    if (delayMs < 0) {
      owner_.jsQueue_->async([weak, id] {  // setImmediate
        if (auto bridge = weak.lock(); bridge && bridge->impl_) bridge->impl_->fireTimer(id);
      });
      return;
    }
    // NaN is not equal to itself, so as a map key it could not be found again to cancel or erase.
    if (!std::isfinite(id)) return;
    // Arming an id that is still waiting replaces its timer; otherwise the old one would fire too,
    // with no handle left to cancel it.
    clearTimer(id);
    // Fires on this same serial queue, so the timer is recorded before it can run.
    timers_[id] = owner_.jsQueue_->after(delayMs / 1000.0, [weak, id] {
      if (auto bridge = weak.lock(); bridge && bridge->impl_) {
        // Erased before firing because an interval arms itself again under the same id inside
        // fireTimer. Erasing afterwards would drop the new timer's handle, and clearInterval could
        // no longer cancel it.
        bridge->impl_->timers_.erase(id);
        bridge->impl_->fireTimer(id);
      }
    });
  }

  void clearTimer(double id) {
    auto timer = timers_.find(id);
    // Normal for a setImmediate id, or for a timer that has already fired.
    if (timer == timers_.end()) return;
    dispatch::cancelTimer(timer->second);
    timers_.erase(timer);
  }

  // __mmNative.call(moduleIndex, methodIndex, args, callId) and
  // __mmNative.callSync(moduleIndex, methodIndex, args): args are the arguments themselves.
  JSValueRef nativeCall(std::size_t argc, const JSValueRef argv[], JSValueRef* exc, bool sync) {
    // Checks the indexes, reads the arguments, builds the sinks for a later answer and invokes the
    // method. A problem found on the way is stored in *exc, which makes the engine throw it at the
    // JavaScript call.
    JSContextRef ctx = js_.context();
    if (argc < 3) {
      *exc = js_.makeError("native call with too few arguments");
      return JSValueMakeUndefined(ctx);
    }
    const double moduleIndex = js_.toNumber(argv[0]);
    const double methodIndex = js_.toNumber(argv[1]);
    // Written as a negated range test so that NaN is rejected too: its comparisons are false, and
    // casting it to an index would be undefined.
    if (!(moduleIndex >= 0 && moduleIndex < static_cast<double>(entries_.size()))) {
      *exc = js_.makeError("no such native module");
      return JSValueMakeUndefined(ctx);
    }
    Entry& entry = entries_[static_cast<std::size_t>(moduleIndex)];
    if (!(methodIndex >= 0 && methodIndex < static_cast<double>(entry.methods.size()))) {
      *exc = js_.makeError("no such native method");
      return JSValueMakeUndefined(ctx);
    }
    const ModuleMethod& method = entry.methods[static_cast<std::size_t>(methodIndex)];
    // Read before the sinks are made, because whether callback sinks are needed depends on finding
    // a function here.
    std::vector<JSArgument> arguments = readArguments(argv[2]);

    CallSinks sinks;
    if (!sync) {
      // The prelude sends 0 when no function was passed, and its real ids start at 1.
      const double callId = argc >= 4 ? js_.toNumber(argv[3]) : 0;
      // A module may hold on to a sink for a long time, so the sinks must not own the bridge.
      std::weak_ptr<RCTBridge> weak = owner_.weak_from_this();
      // Answers are made ready on the answering thread: the JavaScript thread only parses them.
      // A large answer's tree is freed here, after its text is on its way.
      // Only the sinks the method can answer through: a promise method's callbacks are never made.
      if (method.kind == MethodKind::Promise) {
        sinks.promise = [weak, callId](PromiseAnswer answer) {
          settlePromiseLater(weak, callId, answer.resolved, std::make_shared<PreparedValue>(answer.value));
        };
        sinks.promiseText = [weak, callId](JSONText result) {
          // A text answer always means success; a rejection travels through sinks.promise, which
          // carries its own resolved flag.
          settlePromiseLater(weak, callId, true, std::make_shared<PreparedValue>(std::move(result)));
        };
      } else if (std::any_of(arguments.begin(), arguments.end(), [](const JSArgument& a) { return a.isFunction; })) {
        sinks.callbacks = [weak, callId](std::size_t index, ns::Value args) {
          settleCallbackLater(weak, callId, index, std::make_shared<PreparedValue>(args));
        };
        sinks.callbackTexts = [weak, callId](std::size_t index, JSONText args) {
          settleCallbackLater(weak, callId, index, std::make_shared<PreparedValue>(std::move(args)));
        };
      }
    }

    // arguments and sinks are moved from here on. For a synchronous call the sinks are empty, and
    // the answer is the result itself.
    auto result = invokeMethod(entry.module, method, std::move(arguments), std::move(sinks));
    if (!result.ok()) {
      *exc = js_.makeError(result.error().localizedDescription());
      // Within the prelude's promise path the exception is thrown inside the Promise executor, so
      // it rejects that promise. In the other paths it reaches the calling code directly.
      return JSValueMakeUndefined(ctx);
    }
    // An asynchronous method answers through its sinks, so its direct result is not handed to
    // JavaScript.
    return sync ? js_.toJS(*result) : JSValueMakeUndefined(ctx);
  }

  // The arguments of a call, as many as JavaScript passed, read from the engine's values: a
  // function is a callback, undefined is null, and one that cannot cross carries the reason, so
  // the call is answered with an error rather than made with other arguments.
  std::vector<JSArgument> readArguments(JSValueRef args) {
    std::vector<JSArgument> out;
    JSContextRef ctx = js_.context();
    // A value that is not an object is taken as an empty argument list.
    if (!JSValueIsObject(ctx, args)) return out;
    JSObjectRef list = JSValueToObject(ctx, args, nullptr);
    const std::size_t count = js_.lengthOf(list);
    // Sized up front so that an argument's position is kept even when one before it cannot cross.
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Reset for each element, so one whose read throws spoils its own slot and not the next.
      JSValueRef exception = nullptr;
      JSValueRef item = JSObjectGetPropertyAtIndex(ctx, list, static_cast<unsigned>(i), &exception);
      JSArgument& argument = out[i];
      if (exception != nullptr) {
        argument.crossingProblem = js_.exceptionText(exception);
      } else if (JSValueIsObject(ctx, item) && JSObjectIsFunction(ctx, JSValueToObject(ctx, item, nullptr))) {
        argument.isFunction = true;
      } else if (auto converted = js_.fromJSChecked(item); converted.ok()) {
        argument.value = std::move(converted.value());
      } else {
        argument.crossingProblem = converted.error().localizedDescription();
      }
    }
    return out;
  }

  // The bridge owns this object through impl_, so the reference stays valid for as long as this
  // object lives.
  RCTBridge& owner_;
  JSCRuntime js_;
  JSObjectRef entryObject_ = nullptr;  // protected while the runtime lives
  // Indexed like kEntryNames; null until the entry point is first called.
  std::array<JSStringRef, kEntryNames.size()> entryNames_{};
  std::vector<Entry> entries_;
  // Runs asked for before a script has loaded, in the order they came.
  std::vector<std::pair<std::string, ns::Value>> pendingRuns_;
  std::unordered_map<double, dispatch::TimerId> timers_;  // JavaScript's timer id -> the native one
};

// Runs on the caller's thread: modules are made and asked for their methods and constants here,
// and just the engine's set-up is left to the queue.
std::shared_ptr<RCTBridge> RCTBridge::create(BridgeOptions options) {
  std::shared_ptr<RCTBridge> bridge(new RCTBridge());
  bridge->launchOptions_ = options.launchOptions.is_object() ? options.launchOptions : ns::Value::object();
  bridge->errorSink_ = std::move(options.errors);
  bridge->consoleSink_ = std::move(options.console);
  bridge->jsQueue_ = dispatch::makeSerialQueue("com.facebook.react.JavaScript");
  bridge->invoker_ = std::make_shared<QueueInvoker>(bridge->jsQueue_);

  for (const auto& factory : options.modules) {
    // An empty factory is not called, and a factory that returns null adds no module.
    if (auto module = factory ? factory() : nullptr) bridge->modules_.push_back(std::move(module));
  }
  bridge->modules_.push_back(std::make_shared<RCTLinkingManager>(bridge->launchOptions_));

  // The event sinks below are stored in modules the bridge owns, so a strong pointer would form a
  // cycle and neither would be freed.
  std::weak_ptr<RCTBridge> weak = bridge;
  std::vector<RCTBridgeImpl::Entry> entries;
  // Filled in step with entries, one element per module in the same loop, so position 2 in both
  // means the same module. The prelude sends those positions back as indexes.
  ns::Value config = ns::Value::array();
  for (const auto& module : bridge->modules_) {
    RCTBridgeImpl::Entry entry{module, {}};
    ObjCTurboModuleInitParams params{module->jsModuleName(), module, bridge->invoker_};
    // A module is described either by its Turbo methods or by its exported records; the two are
    // not merged.
    if (auto turbo = module->getTurboModule(params)) {
      for (const auto& m : turbo->methods()) entry.methods.push_back(ModuleMethod::fromTurbo(m));
    } else {
      for (const auto& record : module->allExportedMethods()) entry.methods.push_back(ModuleMethod::fromRecord(record));
    }
    // Built once and shared: a method "get" of a module "Store" is labelled "Store.get".
    for (auto& m : entry.methods) m.label = std::make_shared<const std::string>(module->jsModuleName() + "." + m.jsName);
    if (auto* emitter = dynamic_cast<RCTEventEmitter*>(module.get())) {
      emitter->setEventSink([weak](const std::string& name, const ns::Value& body) {
        // Modules may emit from other threads, as emitDeviceEvent just queues the event.
        if (auto b = weak.lock()) b->emitDeviceEvent(name, body);
      });
    }
    ns::Value methods = ns::Value::array();
    // Each method becomes a pair such as ["get", "promise"], which the prelude unpacks as name and
    // kind. The order must stay that of entry.methods.
    for (const auto& m : entry.methods) methods.push_back(ns::Value::array({m.jsName, kindName(m.kind)}));
    // Read once, at creation. Unless the module exports a getConstants method of its own, the
    // prelude's getConstants returns these same values later.
    ns::Value constants = module->getConstants();
    config.push_back({{"name", module->jsModuleName()},
                      {"constants", constants.is_object() ? constants : ns::Value::object()},
                      {"methods", std::move(methods)}});
    // Moves the entry away, so it has to follow the building of its config.
    entries.push_back(std::move(entry));
  }

  // The first block on the serial queue, so the engine is ready before any script, run or event
  // that is queued after create returns.
  bridge->jsQueue_->async([weak, entries = std::move(entries), config = std::move(config)]() mutable {
    auto b = weak.lock();
    if (!b) return;
    b->impl_ = std::make_unique<RCTBridgeImpl>(*b, std::move(entries));
    b->impl_->setUp(config);
  });
  return bridge;
}

RCTBridge::~RCTBridge() {
  for (const auto& module : modules_) {
    // Modules are shared and may outlive the bridge, so their sinks are taken away first.
    if (auto* emitter = dynamic_cast<RCTEventEmitter*>(module.get())) emitter->setEventSink(nullptr);
  }
  // The last reference can be dropped by a block on this very queue that had locked its weak
  // pointer. Waiting there for another block would never end, since a serial queue runs the next
  // one after the current one returns.
  if (jsQueue_->isCurrent()) {
    impl_.reset();
  } else {
    // Waits until the engine has been torn down on its own queue, while the sinks and other
    // members it refers to still exist.
    jsQueue_->sync([this] { impl_.reset(); });
  }
}

void RCTBridge::loadBundle(const std::filesystem::path& file) {
  // The bundle this process installed, even where another has installed its own since.
  std::ifstream in(ns::readableInstalledFile(file), std::ios::binary);
  std::ostringstream text;
  // Copying an empty file sets the failure flag on text and not on in, so an empty bundle is not
  // reported as unreadable.
  if (in) text << in.rdbuf();
  std::string message;
  if (!in) {
    message = "Could not read the JavaScript bundle " + file.string();
  } else if (auto fault = firstInvalidUTF8(text.view())) {
    // Room enough for text such as "0xC3", which takes five characters with its terminator.
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(fault->byte));
    message = "The JavaScript bundle " + file.string() + " is not UTF-8 text: line " + std::to_string(fault->line) +
              ", byte " + byte + " at offset " + std::to_string(fault->offset);
  }
  // Reported through the queue because impl_ belongs to it, and so the error comes after the
  // set-up and in order with other work.
  if (!message.empty()) {
    std::weak_ptr<RCTBridge> weak = weak_from_this();
    jsQueue_->async([weak, message] {
      if (auto b = weak.lock(); b && b->impl_) b->impl_->reportError(message);
    });
    return;
  }
  // The file path serves as the source URL, the name the engine has for this script.
  loadScript(std::move(text).str(), file.string());
}

void RCTBridge::loadScript(std::string source, std::string sourceURL) {
  std::weak_ptr<RCTBridge> weak = weak_from_this();
  jsQueue_->async([weak, source = std::move(source), sourceURL = std::move(sourceURL)] {
    if (auto b = weak.lock(); b && b->impl_) b->impl_->loadScript(source, sourceURL);
  });
}

// May be called before the bundle has loaded; RCTBridgeImpl then holds the run back until a script
// succeeds.
void RCTBridge::runApplication(std::string moduleName, ns::Value props) {
  std::weak_ptr<RCTBridge> weak = weak_from_this();
  jsQueue_->async([weak, moduleName = std::move(moduleName), props = std::move(props)] {
    if (auto b = weak.lock(); b && b->impl_) b->impl_->runApplication(moduleName, props);
  });
}

void RCTBridge::emitDeviceEvent(std::string name, ns::Value body) {
  std::weak_ptr<RCTBridge> weak = weak_from_this();
  jsQueue_->async([weak, name = std::move(name), body = std::move(body)] {
    if (auto b = weak.lock(); b && b->impl_) b->impl_->emit(name, body);
  });
}

// Gives the first match in registration order, with the linking manager last, or null when no
// module has the name.
std::shared_ptr<RCTBridgeModule> RCTBridge::moduleForName(std::string_view jsName) const {
  for (const auto& module : modules_) {
    if (module->jsModuleName() == jsName) return module;
  }
  return nullptr;
}

std::vector<std::shared_ptr<RCTBridgeModule>> RCTBridge::modules() const { return modules_; }

// Blocks the caller until the work queued earlier and the script itself are done, so it must not
// be called from the JavaScript queue.
ns::Result<ns::Value> RCTBridge::evaluate(std::string source) {
  std::optional<ns::Result<ns::Value>> out;
  jsQueue_->sync([&] {
    // impl_ is null when set-up has not produced a runtime, and the caller then gets an error
    // rather than a wait.
    if (!impl_) {
      out = ns::Error::make("JavaScript", 3, "the runtime is not running");
      return;
    }
    out = impl_->evaluate(source);
  });
  // Both paths of the block fill out, and sync returns after the block has run, so there is a
  // value to take.
  return std::move(*out);
}

}  // namespace rn
