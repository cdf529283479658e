/*
 * Takes a JavaScript call from its raw arguments to the module's method. fromRecord() and
 * fromTurbo() bring both kinds of export into one ModuleMethod, and invokeMethod() does the rest:
 * it softens wrong dictionaries, makes the answer blocks, checks the arguments and runs the
 * invoker, directly for a sync method and on the module's queue otherwise. The blocks come before
 * the check because a refusal is answered through them. Conversion errors found later, on the
 * queue, take the same way out through answerError().
 */
#include "platform/react/MethodDispatch.h"

#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"

namespace rn {
namespace {

bool valueFits(ArgKind kind, const JSArgument& arg) {
  // Functions are settled first, since their value is null and would otherwise pass as a string,
  // dictionary or array.
  if (kind == ArgKind::Callback) return arg.isFunction;
  if (arg.isFunction) return false;
  const ns::Value& v = arg.value;
  switch (kind) {
    case ArgKind::String: return v.is_string() || v.is_null();
    case ArgKind::Dictionary: return v.is_object() || v.is_null();
    case ArgKind::Array: return v.is_array() || v.is_null();
    case ArgKind::Number:
    // A plain number or boolean has no way to express null, so null is refused here but accepted
    // for NumberObject.
    case ArgKind::Integer: return v.is_number();
    case ArgKind::Bool: return v.is_boolean();
    case ArgKind::NumberObject: return v.is_number() || v.is_null();
    case ArgKind::Any: return true;
    case ArgKind::Callback:
    case ArgKind::Resolve:
    case ArgKind::Reject: return false;
  }
  return false;
}

std::string argumentLabel(const ModuleMethod& method, std::size_t i) {
  std::string name;
  if (method.signature && !method.signature->arguments[i].name.empty()) {
    name = " (" + method.signature->arguments[i].name + ")";
  }
  return "argument " + std::to_string(i + 1) + name;
}

// Why the arguments do not fit the method, or nothing.
std::optional<std::string> argumentProblem(const ModuleMethod& method, const std::vector<JSArgument>& args) {
  if (!method.brokenReason.empty()) return method.brokenReason;
  // Must come before the loops below, which pair args[i] with the declared argument at the same
  // index.
  if (args.size() != method.jsArgumentCount) {
    return "was called with " + std::to_string(args.size()) + " arguments but expects " +
           std::to_string(method.jsArgumentCount) + " arguments";
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Reported ahead of any kind mismatch, so the caller learns why the value could not cross.
    if (!args[i].crossingProblem.empty()) {
      return argumentLabel(method, i) + " cannot be passed to native code: " + args[i].crossingProblem;
    }
  }
  if (!method.signature) {
    // With no declared kinds just functions can be told apart here; the kinds of values are left
    // to the converters.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].isFunction) return "argument " + std::to_string(i + 1) + " must be a value, but it is a function";
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& declared = method.signature->arguments[i];
    if (!valueFits(declared.kind, args[i])) {
      return argumentLabel(method, i) + " must be " + argKindName(declared.kind) + ", but it is " +
             (args[i].isFunction ? "a function" : args[i].value.is_null() ? "null" : args[i].value.type_name());
    }
  }
  return std::nullopt;
}

const char* converterTypeName(const ns::Value& v) {
  if (v.is_string()) return "NSString";
  if (v.is_array()) return "NSArray";
  return "NSNumber";
}

// A dictionary argument that JavaScript gave as a string, number, boolean or array reaches the
// method as null, so that the method answers as it does without options.
void nullWrongDictionaries(const ModuleMethod& method, std::vector<JSArgument>& args, const std::string& label) {
  // A wrong count is refused later by argumentProblem(); leaving now keeps the index below within
  // the signature.
  if (!method.signature || args.size() != method.jsArgumentCount) return;
  for (std::size_t i = 0; i < args.size(); ++i) {
    JSArgument& arg = args[i];
    // Functions and arguments that failed to cross are left alone, so that they are still refused.
    if (method.signature->arguments[i].kind != ArgKind::Dictionary || arg.isFunction || !arg.crossingProblem.empty()) continue;
    if (arg.value.is_object() || arg.value.is_null()) continue;
    std::string shown = arg.value.is_string() ? arg.value.get<std::string>()
                                              : arg.value.dump(-1, ' ', false, ns::Value::error_handler_t::replace);
    // Limits the log line: a 250-byte string is shown as its first 100 bytes and three dots.
    if (shown.size() > 100) shown = shown.substr(0, 100) + "...";
    ns::log(label + ": JSON value '" + shown + "' of type " + converterTypeName(arg.value) +
            " cannot be converted to NSDictionary");
    arg.value = nullptr;
  }
}

// Picks one way out: the promise, else the first callback, else the log. Further callbacks are not
// called with the error.
void answerError(MethodCall& call, MethodKind kind, const std::string& label, const std::string& message) {
  const std::string text = label + " " + message;
  if (kind == MethodKind::Promise && call.promise) {
    call.promise->reject(kInvalidArgumentsCode, text);
  } else if (!call.callbacks.empty()) {
    ns::Value error = RCTMakeError(text);
    // Replaces the EUNSPECIFIED that RCTMakeError() puts in, so a callback sees the same code as a
    // rejected promise.
    error["code"] = kInvalidArgumentsCode;
    call.callbacks.front()(ns::Value::array({std::move(error)}));
  } else {
    ns::log(text);
  }
}

}  // namespace

ModuleMethod ModuleMethod::fromRecord(const ExportRecord& record) {
  ModuleMethod m;
  m.invoker = record.invoker;
  auto sig = parseSignature(record.signature, record.isSync);
  // The method is kept rather than dropped, so calling it answers the parse error. Its real kind
  // is unknown without a signature, so it counts as void unless the record says sync.
  if (!sig.ok()) {
    m.jsName = record.resolvedJsName();
    m.brokenReason = "cannot be called: " + sig.error().localizedDescription();
    m.kind = record.isSync ? MethodKind::Sync : MethodKind::Void;
    return m;
  }
  m.jsName = record.jsName.empty() ? sig->selectorHead : record.jsName;
  m.kind = sig->kind;
  m.jsArgumentCount = sig->jsArgumentCount();
  // Moved last, because the name, kind and argument count above are read from it.
  m.signature = std::move(sig.value());
  return m;
}

ModuleMethod ModuleMethod::fromTurbo(const TurboMethod& method) {
  ModuleMethod m;
  m.jsName = method.jsName;
  m.invoker = method.invoker;
  // Without a signature this count is what the argument check has to go by.
  m.jsArgumentCount = method.argCount;
  switch (method.kind) {
    case TurboMethodKind::Promise: m.kind = MethodKind::Promise; break;
    case TurboMethodKind::Void: m.kind = MethodKind::Void; break;
    case TurboMethodKind::Sync: m.kind = MethodKind::Sync; break;
  }
  return m;
}

ns::Result<ns::Value> invokeMethod(const std::shared_ptr<RCTBridgeModule>& module, const ModuleMethod& method,
                                   std::vector<JSArgument> arguments, CallSinks sinks) {
  // The label is shared, so the blocks and the queued work can hold it after this function has
  // returned.
  const CallLabel label = method.label ? method.label : std::make_shared<const std::string>(module->jsModuleName() + "." + method.jsName);
  // Has to precede argumentProblem(), which accepts null for a dictionary but would refuse the
  // string "abc".
  nullWrongDictionaries(method, arguments, *label);
  MethodCall call;
  std::size_t functions = 0;
  for (const auto& arg : arguments) {
    if (arg.isFunction) ++functions;
  }
  // Only a method that answers through callbacks gets them: blocks that no one calls would answer
  // again by themselves when they go.
  const bool answersThroughCallbacks = method.kind == MethodKind::Callback || method.kind == MethodKind::Void;
  if (functions > 0 && answersThroughCallbacks) {
    call.callbacks = makeCallbacks(functions, std::move(sinks.callbacks), label, std::move(sinks.callbackTexts));
  }
  if (method.kind == MethodKind::Promise) {
    call.promise = makePromise(std::move(sinks.promise), label, std::move(sinks.promiseText));
  }

  if (auto problem = argumentProblem(method, arguments)) {
    // A sync method has no block to answer through, so its error is the return value. For the
    // other kinds the null returned below says nothing about success.
    if (method.kind == MethodKind::Sync) return ns::Error::make("RCTBridgeModule", 5, *label + " " + *problem);
    answerError(call, method.kind, *label, *problem);
    return ns::Value(nullptr);
  }
  call.arguments.reserve(arguments.size());
  // A function adds its null value too, which keeps the positions equal to those JavaScript used;
  // the callback converter steps over that slot.
  for (auto& arg : arguments) call.arguments.push_back(std::move(arg.value));

  if (method.kind == MethodKind::Sync) {
    auto result = method.invoker(*module, call);
    if (!result.ok()) return ns::Error::make("RCTBridgeModule", 5, *label + " " + result.error().localizedDescription());
    return result;
  }

  auto queue = module->methodQueue();
  // The work may run after the caller is gone, so it owns what it uses: the shared pointer keeps
  // the module alive, the invoker is copied out of method, and the call moves in with its blocks.
  // It is mutable because the invoker takes the call by non-const reference.
  queue->async([module, invoker = method.invoker, kind = method.kind, label, call = std::move(call)]() mutable {
    auto result = invoker(*module, call);
    if (!result.ok()) answerError(call, kind, *label, result.error().localizedDescription());
  });
  return ns::Value(nullptr);
}

}  // namespace rn
