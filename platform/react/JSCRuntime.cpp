/*
 * Wraps a JavaScriptCore context and carries values across its border in both directions. Going
 * in, a small value is built with engine calls and a larger one is written as JSON text for the
 * engine to parse; PreparedValue makes that choice ahead of time, so the text can be written on
 * another thread. Coming out, a value is first walked directly under JSON.stringify's rules, and
 * whatever the walk cannot settle is handed to JSON.stringify itself. Both routes in each
 * direction are meant to agree, so a change to one usually needs the same change in the other.
 * Exceptions from scripts and calls come back as error results.
 */
#include "platform/react/JSCRuntime.h"

#include "platform/foundation/Json.h"
#include "platform/react/DeviceClockDate.h"
#include "platform/react/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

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
  // The destructor gives up the one reference made in the constructor; a copy would release it a
  // second time.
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
  // The closure travels in the function object's private data, where makeFunction() put it.
  auto* fn = static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(function));
  if (fn == nullptr) return JSValueMakeUndefined(ctx);
  return (*fn)(ctx, argc, argv, exception);
}

// Balances the `new` in makeFunction(). It runs when the engine collects the object, so what the
// closure captured lives until then.
void finalizeHost(JSObjectRef object) { delete static_cast<JSCRuntime::HostFunction*>(JSObjectGetPrivate(object)); }

}  // namespace

JSCRuntime::JSCRuntime() {
  ctx_ = JSGlobalContextCreate(nullptr);
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "NativeFunction";
  def.callAsFunction = callHost;
  def.finalize = finalizeHost;
  functionClass_ = JSClassCreate(&def);
  // The two prototypes are read from fresh objects before any script has run. readPlain() compares
  // against them by identity to tell plain objects and arrays from other kinds.
  objectPrototype_ = JSValueToObject(ctx_, JSObjectGetPrototype(ctx_, JSObjectMake(ctx_, nullptr, nullptr)), nullptr);
  arrayPrototype_ = JSValueToObject(ctx_, JSObjectGetPrototype(ctx_, JSObjectMakeArray(ctx_, 0, nullptr, nullptr)), nullptr);
  // The engine's collector does not look inside this C++ object, so the references held here must
  // be protected by hand.
  JSValueProtect(ctx_, objectPrototype_);
  JSValueProtect(ctx_, arrayPrototype_);
  toJSONName_ = JSStringCreateWithUTF8CString("toJSON");
  lengthName_ = JSStringCreateWithUTF8CString("length");
  // This comes last because it evaluates a script and makes a native function, which needs ctx_
  // and functionClass_ in place.
  installDeviceClockDate(*this);
}

JSCRuntime::~JSCRuntime() {
  // Unprotecting needs a live context, so it comes before the context's release. The class goes
  // last, after the context whose objects were made from it.
  JSValueUnprotect(ctx_, objectPrototype_);
  JSValueUnprotect(ctx_, arrayPrototype_);
  JSStringRelease(toJSONName_);
  JSStringRelease(lengthName_);
  JSGlobalContextRelease(ctx_);
  JSClassRelease(functionClass_);
}

JSObjectRef JSCRuntime::global() const { return JSContextGetGlobalObject(ctx_); }

JSObjectRef JSCRuntime::makeFunction(const std::string& /*name*/, HostFunction fn) {
  // The new object owns the heap copy of the closure; finalizeHost() deletes it.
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
    // For "a.b" the first round finds the dot at 1, reads "a" and moves start to 2; the second
    // finds no dot, reads "b" and leaves the loop. A step that is not an object ends the search
    // with nullptr, so a missing parent is not an error.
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
  // Line numbers start at 1, so the positions in a stack match the script's own lines.
  JSValueRef result = JSEvaluateScript(ctx_, script.ref, nullptr, url.ref, 1, &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  return result;
}

ns::Result<JSValueRef> JSCRuntime::call(JSObjectRef function, const std::vector<JSValueRef>& args) {
  JSValueRef exception = nullptr;
  // With no object given, the engine uses the global object as `this`.
  JSValueRef result = JSObjectCallAsFunction(ctx_, function, nullptr, args.size(), args.data(), &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  return result;
}

JSValueRef JSCRuntime::fromJSONText(std::string_view json) {
  StringRef text(json);
  JSValueRef v = JSValueMakeFromJSONString(ctx_, text.ref);
  // The engine answers nullptr for text that is not valid JSON; callers get a JavaScript null, not
  // a null pointer.
  return v == nullptr ? JSValueMakeNull(ctx_) : v;
}

namespace {

// Nodes of a value built object by object; beyond it JSON text is the cheaper way in.
constexpr int kDirectBuildBudget = 64;

// Whether the value is small and its strings are UTF-8 (so both ways give the same string), with
// no "__proto__" key (an own property in JSON.parse, the prototype when set).
bool jscFitsDirectBuild(const ns::Value& value, int& budget) {
  // The budget is shared by reference through the whole recursion, so it counts nodes of the
  // entire tree and also bounds the depth. An array of 63 numbers uses exactly 64 and fits; one
  // more number takes the budget to -1 and the answer is false.
  if (--budget < 0) return false;
  switch (value.type()) {
    case ns::Value::value_t::string: return !firstInvalidUTF8(value.get_ref<const std::string&>()).has_value();
    case ns::Value::value_t::array:
      for (const auto& item : value) {
        if (!jscFitsDirectBuild(item, budget)) return false;
      }
      return true;
    case ns::Value::value_t::object:
      for (const auto& [key, item] : value.items()) {
        if (key == "__proto__" || firstInvalidUTF8(key).has_value() || !jscFitsDirectBuild(item, budget)) return false;
      }
      return true;
    // The two ways differ here: dump() has a JSON form for binary data, while toJSDirect() would
    // give null.
    case ns::Value::value_t::binary: return false;
    default: return true;
  }
}

}  // namespace

bool JSCRuntime::buildsDirectly(const ns::Value& value) {
  int budget = kDirectBuildBudget;
  return jscFitsDirectBuild(value, budget);
}

JSValueRef JSCRuntime::toJS(const ns::Value& value) {
  if (value.is_null()) return JSValueMakeNull(ctx_);
  if (buildsDirectly(value)) return toJSDirect(value);
  // The `replace` handler turns bytes that are not UTF-8 into U+FFFD; the default handler would
  // throw.
  return fromJSONText(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

PreparedValue::PreparedValue(ns::Value& value) {
  // A null text_ is what marks a value held in small_, and toJS() chooses its route by that alone.
  if (value.is_null() || JSCRuntime::buildsDirectly(value)) {
    small_ = std::move(value);
    return;
  }
  // Valid UTF-8 with no NUL byte (dump escapes it), so the engine's own conversion takes it whole,
  // one byte a character when it is ASCII.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text_ = JSStringCreateWithUTF8CString(text.c_str());
}

PreparedValue::PreparedValue(JSONText text) {
  // Nothing needs parsing for this text: small_ stays at its default null and text_ stays empty,
  // so toJS() gives null directly.
  if (text.text() == "null") return;
  // From UTF-8 the engine keeps ASCII text at one byte a character, which it parses fastest.
  text_ = JSStringCreateWithUTF8CString(text.text().c_str());
}

PreparedValue::~PreparedValue() {
  if (text_ != nullptr) JSStringRelease(text_);
}

// The source's text_ is set to nullptr, so only one of the two objects releases the string.
PreparedValue::PreparedValue(PreparedValue&& other) noexcept
    : small_(std::move(other.small_)), text_(std::exchange(other.text_, nullptr)) {}

PreparedValue& PreparedValue::operator=(PreparedValue&& other) noexcept {
  // Without this test a self-move would release the very string it is about to keep.
  if (this != &other) {
    if (text_ != nullptr) JSStringRelease(text_);
    small_ = std::move(other.small_);
    text_ = std::exchange(other.text_, nullptr);
  }
  return *this;
}

JSValueRef JSCRuntime::toJS(const PreparedValue& value) {
  if (value.text_ == nullptr) return toJS(value.small_);
  // The text is kept after parsing, so a second call would parse it again and give a separate
  // object.
  JSValueRef v = JSValueMakeFromJSONString(ctx_, value.text_);
  return v == nullptr ? JSValueMakeNull(ctx_) : v;
}

JSValueRef JSCRuntime::toJSDirect(const ns::Value& value) {
  // Recurses without a budget or a check of strings and keys. toJS() asks buildsDirectly() first,
  // and another caller has to make sure of the same conditions.
  switch (value.type()) {
    case ns::Value::value_t::null:
    case ns::Value::value_t::discarded: return JSValueMakeNull(ctx_);
    case ns::Value::value_t::boolean: return JSValueMakeBoolean(ctx_, value.get<bool>());
    case ns::Value::value_t::number_integer:
    case ns::Value::value_t::number_unsigned:
    case ns::Value::value_t::number_float: {
      // Integers become doubles, as they would through JSON.parse: 9007199254740993 arrives as
      // 9007199254740992 either way.
      double d = value.get<double>();
      // JSON has no NaN or infinity and dump() writes them as null, so this way gives null too.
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
  // Code 2 marks text that could not be parsed; code 1 is used for exceptions thrown by
  // JavaScript.
  if (!parsed.ok()) return ns::Error::make("JavaScript", 2, parsed.error().localizedDescription());
  return parsed;
}

ns::Value JSCRuntime::fromJS(JSValueRef value) {
  auto converted = fromJSChecked(value);
  // A value that cannot cross and a real null look alike here; fromJSChecked() keeps the reason.
  return converted.ok() ? std::move(converted.value()) : ns::Value(nullptr);
}

namespace {
// Deeper than this, the text path answers (its parser names the limit).
constexpr std::size_t kPlainWalkDepth = 500;
}  // namespace

// One value as JSON.stringify writes it: Absent where it leaves a property out (undefined, a
// function, a symbol), Unknown where only JSON.stringify knows the answer.
JSCRuntime::Walk JSCRuntime::readPlain(JSValueRef value, ns::Value& out, std::vector<JSObjectRef>& path) {
  // `out` counts only when the answer is Value. On Unknown it may be half filled, and the caller
  // drops it and starts again from the original value. `path` holds the objects now being read,
  // from the outermost to the current one.
  switch (JSValueGetType(ctx_, value)) {
    case kJSTypeUndefined: return Walk::Absent;
    case kJSTypeNull: out = nullptr; return Walk::Value;
    case kJSTypeBoolean: out = JSValueToBoolean(ctx_, value); return Walk::Value;
    case kJSTypeNumber: {
      const double d = JSValueToNumber(ctx_, value, nullptr);
      // JSON.stringify writes NaN and the infinities as null, so the walk does the same.
      if (!std::isfinite(d)) {
        out = nullptr;
      } else {
        out = d == 0 ? 0.0 : d;  // JSON writes -0 as 0
      }
      return Walk::Value;
    }
    case kJSTypeString: {
      JSStringRef s = JSValueToStringCopy(ctx_, value, nullptr);
      if (s == nullptr) return Walk::Unknown;
      out = fromJSString(s);
      JSStringRelease(s);
      return Walk::Value;
    }
    case kJSTypeSymbol: return Walk::Absent;
    case kJSTypeObject: break;
    default: return Walk::Unknown;
  }
  JSObjectRef object = JSValueToObject(ctx_, value, nullptr);
  if (object == nullptr) return Walk::Unknown;
  if (JSObjectIsFunction(ctx_, object)) return Walk::Absent;
  // Only ancestors are on the path, so [a, a] reads `a` twice without trouble, while an object
  // that contains itself is found here. The search is linear, and the depth limit keeps both it
  // and the recursion bounded.
  if (path.size() >= kPlainWalkDepth || std::find(path.begin(), path.end(), object) != path.end()) return Walk::Unknown;
  const bool isArray = JSValueIsArray(ctx_, object);
  JSValueRef prototype = JSObjectGetPrototype(ctx_, object);
  // A Date, a Map, a boxed number or a class instance has another prototype, and its JSON form may
  // not follow from its properties alone. An object with a null prototype still counts as plain.
  if (isArray ? prototype != arrayPrototype_ : (prototype != objectPrototype_ && !JSValueIsNull(ctx_, prototype))) {
    return Walk::Unknown;
  }
  // The lookup follows the prototype chain, so a toJSON added to Object.prototype is noticed as
  // well as an object's own.
  if (JSObjectHasProperty(ctx_, object, toJSONName_)) return Walk::Unknown;
  path.push_back(object);
  JSValueRef exception = nullptr;
  Walk walk = Walk::Value;
  if (isArray) {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(lengthOf(object), UINT32_MAX));
    out = ns::Value::array();
    out.get_ref<ns::Value::array_t&>().reserve(count);
    for (unsigned i = 0; i < count && walk == Walk::Value; ++i) {
      JSValueRef item = JSObjectGetPropertyAtIndex(ctx_, object, i, &exception);
      if (exception != nullptr) {
        // A getter threw. The text path reads the value again through JSON.stringify, which
        // reports the exception as an error.
        walk = Walk::Unknown;
        break;
      }
      ns::Value converted;
      Walk itemWalk = readPlain(item, converted, path);
      if (itemWalk == Walk::Unknown) walk = Walk::Unknown;
      // An array keeps its positions, so an Absent item becomes null: [1, undefined] gives [1,
      // null]. In an object the property is left out instead: {a: 1, b: undefined} gives {a: 1}.
      out.push_back(itemWalk == Walk::Value ? std::move(converted) : ns::Value(nullptr));
    }
  } else {
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx_, object);
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    out = ns::Value::object();
    auto& members = out.get_ref<ns::Value::object_t&>();
    members.reserve(count);
    for (std::size_t i = 0; i < count && walk == Walk::Value; ++i) {
      // The name belongs to `names` and is not released by itself; it stays valid until the array
      // is released after the loop.
      JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
      JSValueRef item = JSObjectGetProperty(ctx_, object, name, &exception);
      if (exception != nullptr) {
        walk = Walk::Unknown;
        break;
      }
      ns::Value converted;
      Walk itemWalk = readPlain(item, converted, path);
      if (itemWalk == Walk::Unknown) walk = Walk::Unknown;
      // The engine lists each name once: no search for an earlier one.
      if (itemWalk == Walk::Value) members.emplace_back(fromJSString(name), std::move(converted));
    }
    // The breaks above leave only the loop, so the array is released after a failed read too.
    JSPropertyNameArrayRelease(names);
  }
  // Every way out after the push comes through here; an entry left behind would make a later
  // sibling that shares this object look like a cycle.
  path.pop_back();
  return walk;
}

ns::Result<ns::Value> JSCRuntime::fromJSChecked(JSValueRef value) {
  // A null reference stands for no value and is answered before any engine call sees it.
  if (value == nullptr || JSValueIsUndefined(ctx_, value)) return ns::Value(nullptr);
  std::vector<JSObjectRef> path;
  ns::Value out;
  switch (readPlain(value, out, path)) {
    case Walk::Value: return out;
    // A lone function or symbol has no JSON form; at the top level there is no property to leave
    // out, so it becomes null.
    case Walk::Absent: return ns::Value(nullptr);
    case Walk::Unknown: break;
  }
  return fromJSThroughText(value);
}

ns::Result<ns::Value> JSCRuntime::fromJSThroughText(JSValueRef value) {
  JSValueRef exception = nullptr;
  // An indent of 0 gives compact text. This call can run JavaScript, such as toJSON methods and
  // getters, so it can throw.
  JSStringRef json = JSValueCreateJSONString(ctx_, value, 0, &exception);
  if (exception != nullptr) return ns::Error::make("JavaScript", 1, exceptionText(exception));
  if (json == nullptr) return ns::Value(nullptr);  // a function or a symbol
  std::string text = fromJSString(json);
  JSStringRelease(json);
  return parseJSONText(text);
}

std::string JSCRuntime::toString(JSValueRef value) {
  JSStringRef s = JSValueToStringCopy(ctx_, value, nullptr);
  // The conversion fails when it throws, as for a symbol or an object whose toString throws; the
  // result is then empty text.
  if (s == nullptr) return {};
  std::string out = fromJSString(s);
  JSStringRelease(s);
  return out;
}

std::size_t JSCRuntime::lengthOf(JSObjectRef array) {
  const double length = JSValueToNumber(ctx_, JSObjectGetProperty(ctx_, array, lengthName_, nullptr), nullptr);
  // A missing length reads as undefined and converts to NaN, which fails the comparison and gives
  // 0, as zero and negative lengths do.
  return length > 0 ? static_cast<std::size_t>(ns::saturatingUInt64(length)) : 0;
}

// A conversion that throws gives NaN, and the exception is dropped.
double JSCRuntime::toNumber(JSValueRef value) { return JSValueToNumber(ctx_, value, nullptr); }

JSValueRef JSCRuntime::makeString(std::string_view text) {
  StringRef s(text);
  return JSValueMakeString(ctx_, s.ref);
}

JSValueRef JSCRuntime::makeError(std::string_view message) {
  JSValueRef arg = makeString(message);
  // Only makes the Error object; a host function throws it by storing it in *exception.
  return JSObjectMakeError(ctx_, 1, &arg, nullptr);
}

std::string JSCRuntime::exceptionText(JSValueRef exception) {
  std::string text = toString(exception);
  // JavaScript can throw anything. A thrown string gives just its text, while an object with a
  // non-empty string `stack` gives its text, a newline and that stack.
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
