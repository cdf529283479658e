#include "platform/react/JSCRuntime.h"

#include "platform/foundation/Json.h"
#include "platform/react/DeviceClockDate.h"
#include "platform/react/TextEncoding.h"

#include <cmath>
#include <memory>

namespace rn {
namespace {

// Text into a JavaScript string with its length: a NUL stays a character, bytes that are not UTF-8
// become U+FFFD.
struct StringRef {
  explicit StringRef(std::string_view text) {
    std::u16string units = utf16FromUTF8(text);
    ref = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
  }
  ~StringRef() { JSStringRelease(ref); }
  StringRef(const StringRef&) = delete;
  StringRef& operator=(const StringRef&) = delete;
  JSStringRef ref;
};

// A JavaScript string as UTF-8, whole: a lone surrogate becomes U+FFFD.
std::string fromJSString(JSStringRef s) {
  return utf8FromUTF16(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s)), JSStringGetLength(s));
}

JSValueRef callHost(JSContextRef ctx, JSObjectRef function, JSObjectRef /*thisObject*/, std::size_t argc,
                    const JSValueRef argv[], JSValueRef* exception) {
  auto* fn = static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(function));
  if (fn == nullptr) return JSValueMakeUndefined(ctx);
  return (*fn)(ctx, argc, argv, exception);
}

void finalizeHost(JSObjectRef object) { delete static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(object)); }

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
  // Numbers from JavaScript are doubles, whatever the JSON text looked like; JSON.stringify writes
  // half a surrogate pair as an escape, which text conversion makes U+FFFD.
  auto parsed = ns::json::parse(json, {.numbersAsDoubles = true, .replaceLoneSurrogates = true});
  if (!parsed.ok()) return ns::Error::make("JavaScript", 2, parsed.error().localizedDescription());
  return parsed;
}

ns::Value JSCRuntime::fromJS(JSValueRef value) {
  auto converted = fromJSChecked(value);
  return converted.ok() ? std::move(converted.value()) : ns::Value(nullptr);
}

ns::Result<ns::Value> JSCRuntime::fromJSChecked(JSValueRef value) {
  if (value == nullptr || JSValueIsUndefined(ctx_, value)) return ns::Value(nullptr);
  JSValueRef exception = nullptr;
  JSStringRef json = JSValueCreateJSONString(ctx_, value, 0, &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  if (json == nullptr) return ns::Value(nullptr);  // a function or a symbol
  std::string text = fromJSString(json);
  JSStringRelease(json);
  return parseJSONText(text);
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
