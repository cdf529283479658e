#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OnceCompletion.h"
#include "platform/foundation/Value.h"
#include "platform/react/JSONWriter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rn {

// The blocks a native method answers JavaScript with. Copies share one settlement: the first
// answer wins, a later one is ignored and logged. When the last copy goes away without an answer,
// the blocks answer an error by themselves, so JavaScript never waits forever:
//   a callback gets [{"message": "<Module.method> ended without calling its callback", "code":
//   "ELOSTCALLBACK", ...}], a promise is rejected with code "ELOSTPROMISE".
// All blocks may be called from any thread.

class CallbackSettlement;
class PromiseSettlement;

// What a callback was called with: a value, or arguments written as JSON text.
using CallbackArguments = std::variant<ns::Value, JSONText>;
// How a promise was settled: resolved with a value or with JSON text, or rejected with an error
// object (in `value`).
struct PromiseOutcome {
  bool resolved = false;
  ns::Value value;
  std::optional<JSONText> text;
};

// RCTResponseSenderBlock: called once with one array, e.g. [error] or [null, result].
class RCTResponseSenderBlock {
 public:
  RCTResponseSenderBlock() = default;
  void operator()(ns::Value arguments) const;
  // The arguments written as JSON text (an array; any other value is the one argument).
  void operator()(JSONText arguments) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  friend class CallbackSettlement;
  RCTResponseSenderBlock(ns::OnceCompletion<std::size_t, CallbackArguments> state, std::size_t index)
      : state_(std::move(state)), index_(index) {}
  ns::OnceCompletion<std::size_t, CallbackArguments> state_;
  std::size_t index_ = 0;
};

// RCTPromiseResolveBlock: takes one value.
class RCTPromiseResolveBlock {
 public:
  RCTPromiseResolveBlock() = default;
  void operator()(ns::Value result = nullptr) const;
  // A result written straight from native data (a large list), with no tree in between.
  void operator()(JSONText result) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  friend class PromiseSettlement;
  explicit RCTPromiseResolveBlock(ns::OnceCompletion<PromiseOutcome> state) : state_(std::move(state)) {}
  ns::OnceCompletion<PromiseOutcome> state_;
};

// RCTPromiseRejectBlock: a code, a message and an optional native error (the error object is made
// by RCTJSErrorFromCodeMessageAndNSError).
class RCTPromiseRejectBlock {
 public:
  RCTPromiseRejectBlock() = default;
  void operator()(std::string_view code, std::string_view message,
                  const std::optional<ns::Error>& error = std::nullopt) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  friend class PromiseSettlement;
  explicit RCTPromiseRejectBlock(ns::OnceCompletion<PromiseOutcome> state) : state_(std::move(state)) {}
  ns::OnceCompletion<PromiseOutcome> state_;
};

// Where a callback answer goes: which callback of the call (0 = the first function argument) and
// the array it was called with.
using CallbackSink = std::function<void(std::size_t index, ns::Value arguments)>;
// Where a callback answer written as JSON text goes, for a receiver that takes text as it is (the
// bridge); without one, the text is read back into a value for the CallbackSink.
using CallbackTextSink = std::function<void(std::size_t index, JSONText arguments)>;

// Where a promise answer goes: resolved with a value, or rejected with an error object.
struct PromiseAnswer {
  bool resolved = false;
  ns::Value value;  // the result, or the error object of the rejection
};
using PromiseSink = std::function<void(PromiseAnswer)>;
// Where a result written as JSON text goes, for a receiver that takes text as it is (the bridge);
// without one, the text is read back into a value for the PromiseSink.
using PromiseTextSink = std::function<void(JSONText result)>;

// The callbacks of one call (a method may take more than one; they settle together).
// `label` names the call in log lines ("Module.method"); the bridge shares one per method.
using CallLabel = std::shared_ptr<const std::string>;
std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, CallLabel label,
                                                 CallbackTextSink textSink = nullptr);
std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, std::string label);
RCTResponseSenderBlock makeCallback(CallbackSink sink, std::string label);

struct PromiseBlocks {
  RCTPromiseResolveBlock resolve;
  RCTPromiseRejectBlock reject;
};
PromiseBlocks makePromise(PromiseSink sink, CallLabel label, PromiseTextSink textSink = nullptr);
PromiseBlocks makePromise(PromiseSink sink, std::string label);

// The answers behind the blocks (public for the blocks only): one first-call-wins completion per
// call, whose default answer is the lost-callback error or the lost-promise rejection.
class CallbackSettlement {
 public:
  using Completion = ns::OnceCompletion<std::size_t, CallbackArguments>;
  static Completion make(CallbackSink sink, CallLabel label, CallbackTextSink textSink = nullptr);
  static std::vector<RCTResponseSenderBlock> blocks(const Completion& completion, std::size_t count);
};

class PromiseSettlement {
 public:
  using Completion = ns::OnceCompletion<PromiseOutcome>;
  static Completion make(PromiseSink sink, CallLabel label, PromiseTextSink textSink = nullptr);
  static PromiseBlocks blocks(const Completion& completion);
};

}  // namespace rn
