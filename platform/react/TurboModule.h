#pragma once

#include "platform/react/BridgeModule.h"
#include "platform/react/MethodAdapter.h"

#include <memory>
#include <string>
#include <vector>

namespace rn {

class CallInvoker;

// What getTurboModule() is given: the module's JavaScript name, the module instance and the
// invoker that reaches the JavaScript thread.
struct ObjCTurboModuleInitParams {
  std::string moduleName;
  std::shared_ptr<RCTBridgeModule> instance;
  std::shared_ptr<CallInvoker> jsInvoker;
};

// How a binding method answers: a promise, nothing, or a value returned at once (sync methods run
// on the JavaScript thread, as they do on the phone).
enum class TurboMethodKind { Promise, Void, Sync };

// One method of a binding: the JavaScript name, how many arguments JavaScript passes, and the
// invoker (promise methods find their blocks in MethodCall::promise).
struct TurboMethod {
  std::string jsName;
  std::size_t argCount = 0;
  TurboMethodKind kind = TurboMethodKind::Void;
  MethodInvoker invoker;
};

// A binding from JavaScript names to a module's methods (the generated ...SpecJSI classes).
class TurboModule {
 public:
  TurboModule(std::string name, std::shared_ptr<RCTBridgeModule> instance, std::vector<TurboMethod> methods)
      : name_(std::move(name)), instance_(std::move(instance)), methods_(std::move(methods)) {}
  virtual ~TurboModule() = default;

  const std::string& name() const { return name_; }
  const std::shared_ptr<RCTBridgeModule>& instance() const { return instance_; }
  const std::vector<TurboMethod>& methods() const { return methods_; }
  const TurboMethod* find(std::string_view jsName) const;

 private:
  std::string name_;
  std::shared_ptr<RCTBridgeModule> instance_;
  std::vector<TurboMethod> methods_;
};

namespace detail {
template <class T>
constexpr bool isPromiseBlock = std::is_same_v<std::decay_t<T>, RCTPromiseResolveBlock> ||
                                std::is_same_v<std::decay_t<T>, RCTPromiseRejectBlock>;
}

// A binding method calling a member function; the JavaScript argument count is the number of
// its parameters that are not promise blocks.
template <class M, class R, class... Args>
TurboMethod turboMethod(std::string jsName, TurboMethodKind kind, R (M::*method)(Args...)) {
  constexpr std::size_t count = (std::size_t{0} + ... + (detail::isPromiseBlock<Args> ? 0 : 1));
  return TurboMethod{std::move(jsName), count, kind, invokerFor(method)};
}

}  // namespace rn
