#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/react/Blocks.h"
#include "platform/react/JSError.h"
#include "platform/react/MethodSignature.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rn {

class RCTBridgeModule;
class TurboModule;
struct ObjCTurboModuleInitParams;

// One JavaScript call as it reaches a native method. `arguments` holds every argument JavaScript
// passed, in order (a function argument as null); `callbacks` the callback blocks in order;
// `promise` the blocks of a promise method.
struct MethodCall {
  std::vector<ns::Value> arguments;
  std::vector<RCTResponseSenderBlock> callbacks;
  std::optional<PromiseBlocks> promise;
};

// Runs one method: converts the call into the native method's parameters and calls it. An
// argument that does not convert gives an error (nothing is called); a sync method answers its
// value.
using MethodInvoker = std::function<ns::Result<ns::Value>(RCTBridgeModule& module, MethodCall& call)>;

// An export record: the JavaScript name (empty: the signature text before its first colon), the
// signature text, the synchronous flag, and the C++ invoker.
struct ExportRecord {
  std::string jsName;
  std::string signature;
  bool isSync = false;
  MethodInvoker invoker;

  std::string resolvedJsName() const;
};

// The base of every native module (RCTBridgeModule). A module is made once, by the bridge, and
// lives as long as the bridge.
class RCTBridgeModule : public std::enable_shared_from_this<RCTBridgeModule> {
 public:
  virtual ~RCTBridgeModule() = default;

  // The class name, e.g. "RCTVitalhold": the JavaScript name derives from it.
  virtual std::string className() const = 0;
  // The module's JavaScript name; empty means the class name less a leading "RCT".
  virtual std::string moduleName() const { return {}; }
  // The queue its exported methods run on. By default a serial queue of the module's own, made
  // once on first use; a module may answer dispatch::mainQueue().
  virtual dispatch::QueuePtr methodQueue();
  // Whether the bridge must make and set up the module on the main queue.
  virtual bool requiresMainQueueSetup() const { return false; }
  // Constants offered to JavaScript on the module object (an object).
  virtual ns::Value getConstants() { return ns::Value::object(); }
  // The exported methods, in export order.
  virtual std::vector<ExportRecord> exportedMethods() { return {}; }
  // A module that answers a binding here is reached through it, not through its export records.
  virtual std::shared_ptr<TurboModule> getTurboModule(const ObjCTurboModuleInitParams& params);

  // Export records of the module and of the bases it inherits methods from.
  std::vector<ExportRecord> allExportedMethods();
  // The JavaScript name: moduleName(), or the class name less a leading "RCT".
  std::string jsModuleName() const;

 protected:
  // Methods that a base class exports for its subclasses (the event emitter's listener methods).
  virtual std::vector<ExportRecord> inheritedMethods() { return {}; }

 private:
  std::once_flag queueOnce_;
  dispatch::QueuePtr ownQueue_;
};

// The name JavaScript knows a module by, from its declared name and class name.
std::string deriveModuleName(std::string_view declaredName, std::string_view className);

}  // namespace rn
