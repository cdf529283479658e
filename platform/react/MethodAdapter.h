/*
 * Generates, at compile time, the code that unpacks a JavaScript call into a C++ member function
 * call. exportMethod() and the invoker functions lead to makeInvoker(), whose lambda hides the
 * member's type behind a MethodInvoker. When called, it casts the module, runs one converter per
 * parameter from left to right over a shared ArgCursor, checks that no argument is left over and
 * only then calls the member. The first failed conversion becomes the result, and the member is
 * not called.
 */
#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/react/BridgeModule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace rn {

// Turns a MethodCall into the parameters of a C++ member function, one converter per parameter
// type. Supported parameter types: ns::Value (any value), std::string, std::optional<std::string>
// (a string or null), double, std::optional<double> (a number or null), std::int64_t and int
// (numbers truncated toward zero, saturating), bool, RCTResponseSenderBlock, RCTPromiseResolveBlock,
// RCTPromiseRejectBlock.
struct ArgCursor {
  // A function argument takes a place in both counts, since its slot in arguments is still there.
  // After (string, callback, callback) value is 3 and callback is 2.
  std::size_t value = 0;     // next position in MethodCall::arguments
  std::size_t callback = 0;  // next callback block
};

// position counts from zero; a null got means that the call had no argument there.
ns::Error argumentError(std::size_t position, std::string_view expected, const ns::Value* got);

// Left undefined on purpose of the rule above: a parameter type without a specialization fails to
// compile instead of failing during a call.
template <class T>
struct ArgConverter;

template <>
struct ArgConverter<ns::Value> {
  static ns::Result<ns::Value> from(MethodCall& call, ArgCursor& c) {
    // Only a missing argument is refused; an explicit null is a value like the others.
    if (c.value >= call.arguments.size()) return argumentError(c.value, "a value", nullptr);
    return call.arguments[c.value++];
  }
};

template <>
struct ArgConverter<std::string> {
  static ns::Result<std::string> from(MethodCall& call, ArgCursor& c) {
    const ns::Value* v = c.value < call.arguments.size() ? &call.arguments[c.value] : nullptr;
    // The cursor moves only after the check, so the error names the argument that failed. The
    // value converters below keep the same order.
    if (v == nullptr || !v->is_string()) return argumentError(c.value, "a string", v);
    ++c.value;
    return v->get<std::string>();
  }
};

template <>
struct ArgConverter<std::optional<std::string>> {
  static ns::Result<std::optional<std::string>> from(MethodCall& call, ArgCursor& c) {
    const ns::Value* v = c.value < call.arguments.size() ? &call.arguments[c.value] : nullptr;
    // Optional means that null is allowed, not that the argument may be left out: a shorter call
    // is still refused.
    if (v == nullptr || !(v->is_string() || v->is_null())) return argumentError(c.value, "a string or null", v);
    ++c.value;
    if (v->is_null()) return std::optional<std::string>();
    return std::optional<std::string>(v->get<std::string>());
  }
};

template <>
struct ArgConverter<double> {
  static ns::Result<double> from(MethodCall& call, ArgCursor& c) {
    const ns::Value* v = c.value < call.arguments.size() ? &call.arguments[c.value] : nullptr;
    if (v == nullptr || !v->is_number()) return argumentError(c.value, "a number", v);
    ++c.value;
    return v->get<double>();
  }
};

template <>
struct ArgConverter<std::optional<double>> {
  static ns::Result<std::optional<double>> from(MethodCall& call, ArgCursor& c) {
    const ns::Value* v = c.value < call.arguments.size() ? &call.arguments[c.value] : nullptr;
    if (v == nullptr || !(v->is_number() || v->is_null())) return argumentError(c.value, "a number or null", v);
    ++c.value;
    if (v->is_null()) return std::optional<double>();
    return std::optional<double>(v->get<double>());
  }
};

template <>
struct ArgConverter<std::int64_t> {
  static ns::Result<std::int64_t> from(MethodCall& call, ArgCursor& c) {
    // Going through the double converter shares its check, error text and cursor step. It also
    // limits precision to that of a double: 9007199254740993 arrives as 9007199254740992.
    auto d = ArgConverter<double>::from(call, c);
    if (!d.ok()) return d.error();
    return ns::saturatingInt64(*d);
  }
};

template <>
struct ArgConverter<int> {
  static ns::Result<int> from(MethodCall& call, ArgCursor& c) {
    auto d = ArgConverter<double>::from(call, c);
    if (!d.ok()) return d.error();
    return static_cast<int>(ns::saturatingInt32(*d));
  }
};

template <>
struct ArgConverter<bool> {
  static ns::Result<bool> from(MethodCall& call, ArgCursor& c) {
    const ns::Value* v = c.value < call.arguments.size() ? &call.arguments[c.value] : nullptr;
    // Nothing is coerced: 0, 1 and null are refused.
    if (v == nullptr || !v->is_boolean()) return argumentError(c.value, "a boolean", v);
    ++c.value;
    return v->get<bool>();
  }
};

template <>
struct ArgConverter<RCTResponseSenderBlock> {
  static ns::Result<RCTResponseSenderBlock> from(MethodCall& call, ArgCursor& c) {
    // Both counts are checked before either moves. The nth function parameter gets the nth block,
    // whatever values stand between them.
    if (c.callback >= call.callbacks.size() || c.value >= call.arguments.size()) {
      return argumentError(c.value, "a function", nullptr);
    }
    ++c.value;
    // Hands out a copy, so the call keeps its block and an error found in a later argument can
    // still be answered through it.
    return call.callbacks[c.callback++];
  }
};

template <>
struct ArgConverter<RCTPromiseResolveBlock> {
  static ns::Result<RCTPromiseResolveBlock> from(MethodCall& call, ArgCursor& c) {
    // The promise is not one of the JavaScript arguments, so the cursor stays put: a method taking
    // (string, resolve, reject) expects one argument.
    if (!call.promise) return argumentError(c.value, "a promise", nullptr);
    return call.promise->resolve;
  }
};

template <>
struct ArgConverter<RCTPromiseRejectBlock> {
  static ns::Result<RCTPromiseRejectBlock> from(MethodCall& call, ArgCursor& c) {
    if (!call.promise) return argumentError(c.value, "a promise", nullptr);
    return call.promise->reject;
  }
};

namespace detail {

template <class M, class R, class... Args, class Fn>
MethodInvoker makeInvoker(Fn callMember) {
  return [callMember](RCTBridgeModule& module, MethodCall& call) -> ns::Result<ns::Value> {
    auto* self = dynamic_cast<M*>(&module);
    if (self == nullptr) return ns::Error::make("RCTBridgeModule", 2, "the method was called on a module of another class");
    ArgCursor cursor;
    std::optional<ns::Error> error;
    // After the first error the remaining parameters are filled with T{} and the cursor rests, so
    // the earliest problem is the one reported. This needs parameter types that can be default
    // constructed.
    auto take = [&]<class T>(std::type_identity<T>) -> T {
      if (error) return T{};
      auto converted = ArgConverter<T>::from(call, cursor);
      if (!converted.ok()) {
        error = converted.error();
        return T{};
      }
      return std::move(converted.value());
    };
    // The braces matter: they guarantee evaluation from left to right, on which the cursor
    // depends. With parentheses the order would be unspecified and arguments could land in the
    // wrong parameters.
    std::tuple<std::decay_t<Args>...> values{take(std::type_identity<std::decay_t<Args>>{})...};
    (void)take;
    if (error) return *error;
    // Too few arguments have already failed in a converter, so this catches extra ones: two value
    // parameters called with three arguments.
    if (cursor.value != call.arguments.size()) {
      return ns::Error::make("RCTBridgeModule", 3,
                             "expects " + std::to_string(cursor.value) + " arguments but was called with " +
                                 std::to_string(call.arguments.size()));
    }
    return std::apply(
        [&](auto&... a) -> ns::Value {
          // A void member answers null; another result must be convertible to ns::Value.
          if constexpr (std::is_void_v<R>) {
            callMember(*self, std::move(a)...);
            return nullptr;
          } else {
            return ns::Value(callMember(*self, std::move(a)...));
          }
        },
        values);
  };
}

}  // namespace detail

// An invoker for a member function of module class M.
template <class M, class R, class... Args>
MethodInvoker invokerFor(R (M::*method)(Args...)) {
  // Parameters are handed over as rvalues from the tuple in makeInvoker(). A const reference
  // parameter therefore refers to something that ends with the call, and a non-const lvalue
  // reference does not compile.
  return detail::makeInvoker<M, R, Args...>(
      [method](M& self, std::decay_t<Args>&&... a) -> R { return (self.*method)(std::move(a)...); });
}

template <class M, class R, class... Args>
MethodInvoker invokerFor(R (M::*method)(Args...) const) {
  return detail::makeInvoker<M, R, Args...>(
      [method](M& self, std::decay_t<Args>&&... a) -> R { return (self.*method)(std::move(a)...); });
}

// An invoker that converts the call into Args and passes them, after the module, to `fn`
// (`fn(M&, Args&&...)`): for a module whose exported methods are rows of a table.
template <class M, class... Args, class Fn>
MethodInvoker invokerCalling(Fn fn) {
  // With R fixed to void, whatever fn returns is discarded and the method's own result is null.
  return detail::makeInvoker<M, void, Args...>(std::move(fn));
}

// An export record whose invoker calls `method`, e.g.
//   rn::exportMethod("", "removeData: (NSString *)key: (RCTResponseSenderBlock)callback",
//                    &RNSharedWidget::removeData)
template <class Method>
ExportRecord exportMethod(std::string jsName, std::string signature, Method method, bool isSync = false) {
  // The invoker follows the C++ parameter types, while signature is passed on as text. The two are
  // not compared here, so keep them in step.
  return ExportRecord{std::move(jsName), std::move(signature), isSync, invokerFor(method)};
}

}  // namespace rn
