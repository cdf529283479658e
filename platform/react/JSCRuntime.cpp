#include "platform/react/JSCRuntime.h"

#include "platform/react/DeviceClockDate.h"

#include <cmath>
#include <memory>

namespace rn {
namespace {

struct StringRef {
  explicit StringRef(std::string_view text) {
    std::string copy(text);
    ref = JSStringCreateWithUTF8CString(copy.c_str());
  }
  ~StringRef() { JSStringRelease(ref); }
  StringRef(const StringRef&) = delete;
  StringRef& operator=(const StringRef&) = delete;
  JSStringRef ref;
};

std::string fromJSString(JSStringRef s) {
  std::size_t max = JSStringGetMaximumUTF8CStringSize(s);
  std::string out(max, '\0');
  std::size_t written = JSStringGetUTF8CString(s, out.data(), max);
  out.resize(written > 0 ? written - 1 : 0);
  return out;
}

JSValueRef callHost(JSContextRef ctx, JSObjectRef function, JSObjectRef /*thisObject*/, std::size_t argc,
                    const JSValueRef argv[], JSValueRef* exception) {
  auto* fn = static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(function));
  if (fn == nullptr) return JSValueMakeUndefined(ctx);
  return (*fn)(ctx, argc, argv, exception);
}

void finalizeHost(JSObjectRef object) { delete static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(object)); }

// Numbers from JavaScript are doubles, whatever the JSON text looked like.
bool numbersAsDoubles(int /*depth*/, nlohmann::json::parse_event_t event, ns::Value& parsed) {
  if (event == nlohmann::json::parse_event_t::value && (parsed.is_number_integer() || parsed.is_number_unsigned())) {
    parsed = parsed.get<double>();
  }
  return true;
}

}  // namespace

JSCRuntime::JSCRuntime() {
  ctx_ = JSGlobalContextCreate(nullptr);
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "NativeFunction";
  def.callAsFunction = callHost;
  def.finalize = finalizeHost;
  functionClass_ = JSClassCreate(&def);
  installDeviceClockDate(*this);
}

JSCRuntime::~JSCRuntime() {
  JSGlobalContextRelease(ctx_);
  JSClassRelease(functionClass_);
}

JSObjectRef JSCRuntime::global() const { return JSContextGetGlobalObject(ctx_); }

JSObjectRef JSCRuntime::makeFunction(const std::string& /*name*/, HostFunction fn) {
  return JSObjectMake(ctx_, functionClass_, new HostFunction(std::move(fn)));
}

void JSCRuntime::setProperty(JSObjectRef object, const std::string& name, JSValueRef value) {
  StringRef key(name);
  JSObjectSetProperty(ctx_, object, key.ref, value, kJSPropertyAttributeNone, nullptr);
}

JSValueRef JSCRuntime::getProperty(JSObjectRef object, const std::string& name) {
  StringRef key(name);
  return JSObjectGetProperty(ctx_, object, key.ref, nullptr);
}

JSObjectRef JSCRuntime::functionAt(const std::string& path) {
  JSObjectRef current = global();
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    JSValueRef v = getProperty(current, path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (!JSValueIsObject(ctx_, v)) return nullptr;
    current = JSValueToObject(ctx_, v, nullptr);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return JSObjectIsFunction(ctx_, current) ? current : nullptr;
}

ns::Result<JSValueRef> JSCRuntime::evaluate(std::string_view source, std::string_view sourceURL) {
  StringRef script(source);
  StringRef url(sourceURL);
  JSValueRef exception = nullptr;
  JSValueRef result = JSEvaluateScript(ctx_, script.ref, nullptr, url.ref, 1, &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  return result;
}

ns::Result<JSValueRef> JSCRuntime::call(JSObjectRef function, const std::vector<JSValueRef>& args) {
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx_, function, nullptr, args.size(), args.data(), &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  return result;
}

JSValueRef JSCRuntime::fromJSONText(std::string_view json) {
  StringRef text(json);
  JSValueRef v = JSValueMakeFromJSONString(ctx_, text.ref);
  return v == nullptr ? JSValueMakeNull(ctx_) : v;
}

JSValueRef JSCRuntime::toJS(const ns::Value& value) {
  if (value.is_null()) return JSValueMakeNull(ctx_);
  return fromJSONText(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

JSValueRef JSCRuntime::toJSDirect(const ns::Value& value) {
  switch (value.type()) {
    case ns::Value::value_t::null:
    case ns::Value::value_t::discarded: return JSValueMakeNull(ctx_);
    case ns::Value::value_t::boolean: return JSValueMakeBoolean(ctx_, value.get<bool>());
    case ns::Value::value_t::number_integer:
    case ns::Value::value_t::number_unsigned:
    case ns::Value::value_t::number_float: {
      double d = value.get<double>();
      return std::isfinite(d) ? JSValueMakeNumber(ctx_, d) : JSValueMakeNull(ctx_);
    }
    case ns::Value::value_t::string: return makeString(value.get_ref<const std::string&>());
    case ns::Value::value_t::array: {
      std::vector<JSValueRef> items;
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(toJSDirect(item));
      return JSObjectMakeArray(ctx_, items.size(), items.data(), nullptr);
    }
    case ns::Value::value_t::object: {
      JSObjectRef object = JSObjectMake(ctx_, nullptr, nullptr);
      for (const auto& [key, item] : value.items()) setProperty(object, key, toJSDirect(item));
      return object;
    }
    case ns::Value::value_t::binary: return JSValueMakeNull(ctx_);
  }
  return JSValueMakeNull(ctx_);
}

ns::Result<ns::Value> JSCRuntime::parseJSONText(std::string_view json) {
  ns::Value out = ns::Value::parse(json, numbersAsDoubles, false);
  if (out.is_discarded()) return ns::Error::make("JavaScript", 2, "the value is not valid JSON");
  return out;
}

ns::Value JSCRuntime::fromJS(JSValueRef value) {
  if (value == nullptr || JSValueIsUndefined(ctx_, value)) return nullptr;
  JSStringRef json = JSValueCreateJSONString(ctx_, value, 0, nullptr);
  if (json == nullptr) return nullptr;
  std::string text = fromJSString(json);
  JSStringRelease(json);
  auto parsed = parseJSONText(text);
  return parsed.ok() ? std::move(parsed.value()) : ns::Value(nullptr);
}

std::string JSCRuntime::toString(JSValueRef value) {
  JSStringRef s = JSValueToStringCopy(ctx_, value, nullptr);
  if (s == nullptr) return {};
  std::string out = fromJSString(s);
  JSStringRelease(s);
  return out;
}

double JSCRuntime::toNumber(JSValueRef value) { return JSValueToNumber(ctx_, value, nullptr); }

JSValueRef JSCRuntime::makeString(std::string_view text) {
  StringRef s(text);
  return JSValueMakeString(ctx_, s.ref);
}

JSValueRef JSCRuntime::makeError(std::string_view message) {
  JSValueRef arg = makeString(message);
  return JSObjectMakeError(ctx_, 1, &arg, nullptr);
}

std::string JSCRuntime::exceptionText(JSValueRef exception) {
  std::string text = toString(exception);
  if (JSValueIsObject(ctx_, exception)) {
    JSObjectRef object = JSValueToObject(ctx_, exception, nullptr);
    JSValueRef stack = getProperty(object, "stack");
    if (JSValueIsString(ctx_, stack)) {
      std::string s = toString(stack);
      if (!s.empty()) text += "\n" + s;
    }
  }
  return text;
}

}  // namespace rn
