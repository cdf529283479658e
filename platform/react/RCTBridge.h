#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/react/BridgeModule.h"
#include "platform/react/ModuleRegistry.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rn {

// Where console output goes: the level ("log", "info", "warn", "error", "debug", "trace") and
// the text. By default: the text on standard output.
using ConsoleSink = std::function<void(std::string_view level, std::string_view text)>;
// Where uncaught JavaScript errors and unhandled promise rejections go. By default: standard error.
using ErrorSink = std::function<void(std::string_view message)>;

// Posts work to the JavaScript thread: the one way into the runtime.
class CallInvoker {
 public:
  virtual ~CallInvoker() = default;
  virtual void invokeAsync(std::function<void()> work) = 0;
};

struct BridgeOptions {
  // The modules to make, in order (usually rn::registeredModules()). The bridge adds its own
  // LinkingManager.
  std::vector<ModuleFactory> modules;
  ns::Value launchOptions = ns::Value::object();
  ConsoleSink console;
  ErrorSink errors;
};

class RCTBridgeImpl;

// React Native on one JavaScript runtime: the modules, a JavaScriptCore context on a JavaScript
// thread of its own (a dispatch serial queue, so dispatch::idle() sees pending JavaScript work),
// and the bundle. Only that thread touches JavaScriptCore; answers, events and timers reach it
// through one invoker. Make it on the main thread: modules are made there.
class RCTBridge : public std::enable_shared_from_this<RCTBridge> {
 public:
  static std::shared_ptr<RCTBridge> create(BridgeOptions options);
  ~RCTBridge();
  RCTBridge(const RCTBridge&) = delete;
  RCTBridge& operator=(const RCTBridge&) = delete;

  // Runs a bundle (a plain script, UTF-8 text) on the JavaScript thread. A file that cannot be
  // read, text that is not UTF-8 (named by line and byte) or a script that throws goes to the
  // error sink.
  void loadBundle(const std::filesystem::path& file);
  void loadScript(std::string source, std::string sourceURL);
  // Whether a bundle has run to its end.
  bool isLoaded() const { return loaded_.load(); }

  // Runs the component registered under `moduleName` with `props`, once the bundle has run.
  void runApplication(std::string moduleName, ns::Value props);
  // Emits an event to DeviceEventEmitter (and so to NativeEventEmitter subscriptions).
  void emitDeviceEvent(std::string name, ns::Value body);

  std::shared_ptr<RCTBridgeModule> moduleForName(std::string_view jsName) const;
  std::vector<std::shared_ptr<RCTBridgeModule>> modules() const;
  const ns::Value& launchOptions() const { return launchOptions_; }
  std::shared_ptr<CallInvoker> jsCallInvoker() const { return invoker_; }

  // Runs a script and answers its completion value (tests, tools). Waits; never call it from the
  // JavaScript thread.
  ns::Result<ns::Value> evaluate(std::string source);

  // How many errors went to the error sink.
  int errorCount() const { return errors_.load(); }

 private:
  RCTBridge() = default;
  friend class RCTBridgeImpl;
  dispatch::QueuePtr jsQueue_;
  std::shared_ptr<CallInvoker> invoker_;
  std::unique_ptr<RCTBridgeImpl> impl_;  // used on the JavaScript thread only
  ns::Value launchOptions_;
  std::vector<std::shared_ptr<RCTBridgeModule>> modules_;
  ErrorSink errorSink_;
  ConsoleSink consoleSink_;
  std::atomic<bool> loaded_{false};
  std::atomic<int> errors_{0};
};

}  // namespace rn
