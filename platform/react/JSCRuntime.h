#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/react/JSONWriter.h"

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rn {

// A value made ready to enter JavaScript, on any thread: a small one kept as it is, a large one
// written as JSON text there (and its tree freed there), so the JavaScript thread only parses.
class PreparedValue {
 public:
  // Takes a small value; writes a large one as text and leaves it in place, for the caller to free
  // once the text is on its way.
  explicit PreparedValue(ns::Value& value);
  // Takes text written straight from native data; its bytes are freed here, once the engine has
  // its own copy.
  explicit PreparedValue(JSONText text);
  ~PreparedValue();
  PreparedValue(PreparedValue&& other) noexcept;
  PreparedValue& operator=(PreparedValue&& other) noexcept;
  PreparedValue(const PreparedValue&) = delete;
  PreparedValue& operator=(const PreparedValue&) = delete;
  // Whether it holds text, which is worth freeing off the JavaScript thread.
  bool isText() const { return text_ != nullptr; }

 private:
  friend class JSCRuntime;
  ns::Value small_;
  JSStringRef text_ = nullptr;
};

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
  JSValueRef toJS(const PreparedValue& value);
  // Whether toJS makes the value object by object rather than through JSON text: a small value,
  // where the text round trip costs more than the few engine calls.
  static bool buildsDirectly(const ns::Value& value);
  // A value out of JavaScript (numbers become doubles; undefined and functions become null).
  ns::Value fromJS(JSValueRef value);
  // The same, or why the value cannot cross (JSON.stringify threw, or its text nests too deeply).
  // Read from the engine's values as JSON.stringify sees them; what that walk does not know the
  // JSON form of (a Date, a toJSON method, a cycle, a BigInt) goes through JSON.stringify itself.
  ns::Result<ns::Value> fromJSChecked(JSValueRef value);
  // JSON text into a bridge value, with numbers as doubles as JavaScript has them.
  static ns::Result<ns::Value> parseJSONText(std::string_view json);

  // The "length" of an array (0 when it has none that is a positive number).
  std::size_t lengthOf(JSObjectRef array);
  std::string toString(JSValueRef value);
  double toNumber(JSValueRef value);
  JSValueRef makeString(std::string_view text);
  JSValueRef makeError(std::string_view message);
  // The text of a thrown value: "Error: message" and its stack when it has one.
  std::string exceptionText(JSValueRef exception);

 private:
  enum class Walk { Value, Absent, Unknown };
  Walk readPlain(JSValueRef value, ns::Value& out, std::vector<JSObjectRef>& path);
  ns::Result<ns::Value> fromJSThroughText(JSValueRef value);

  JSGlobalContextRef ctx_ = nullptr;
  JSClassRef functionClass_ = nullptr;
  JSObjectRef objectPrototype_ = nullptr;
  JSObjectRef arrayPrototype_ = nullptr;
  JSStringRef toJSONName_ = nullptr;
  JSStringRef lengthName_ = nullptr;
};

}  // namespace rn
