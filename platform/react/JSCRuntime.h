#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rn {

// A JavaScriptCore context and the few operations the bridge needs. Not thread-safe: the bridge
// uses it from its JavaScript thread only. Its Date tells the device clock's time.
class JSCRuntime {
 public:
  // A native function callable from JavaScript. Set *exception (e.g. with makeError) to throw.
  using HostFunction = std::function<JSValueRef(JSContextRef ctx, std::size_t argc, const JSValueRef argv[],
                                                JSValueRef* exception)>;

  JSCRuntime();
  ~JSCRuntime();
  JSCRuntime(const JSCRuntime&) = delete;
  JSCRuntime& operator=(const JSCRuntime&) = delete;

  JSGlobalContextRef context() const { return ctx_; }
  JSObjectRef global() const;

  JSObjectRef makeFunction(const std::string& name, HostFunction fn);
  void setProperty(JSObjectRef object, const std::string& name, JSValueRef value);
  JSValueRef getProperty(JSObjectRef object, const std::string& name);
  // A function found by a dotted path from the global object ("__mmBridge.emit"), or nullptr.
  JSObjectRef functionAt(const std::string& path);

  // Runs a script; an exception comes back as an error whose description is its text and stack.
  ns::Result<JSValueRef> evaluate(std::string_view source, std::string_view sourceURL);
  ns::Result<JSValueRef> call(JSObjectRef function, const std::vector<JSValueRef>& args);

  // Values into JavaScript: through JSON text parsed by the engine, or built value by value.
  JSValueRef fromJSONText(std::string_view json);
  JSValueRef toJS(const ns::Value& value);
  JSValueRef toJSDirect(const ns::Value& value);
  // A value out of JavaScript (numbers become doubles; undefined and functions become null).
  ns::Value fromJS(JSValueRef value);
  // The same, or why the value cannot cross (JSON.stringify threw, or its text nests too deeply).
  ns::Result<ns::Value> fromJSChecked(JSValueRef value);
  // JSON text into a bridge value, with numbers as doubles as JavaScript has them.
  static ns::Result<ns::Value> parseJSONText(std::string_view json);

  std::string toString(JSValueRef value);
  double toNumber(JSValueRef value);
  JSValueRef makeString(std::string_view text);
  JSValueRef makeError(std::string_view message);
  // The text of a thrown value: "Error: message" and its stack when it has one.
  std::string exceptionText(JSValueRef exception);

 private:
  JSGlobalContextRef ctx_ = nullptr;
  JSClassRef functionClass_ = nullptr;
};

}  // namespace rn
