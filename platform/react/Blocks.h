#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/react/JSONWriter.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// RCTResponseSenderBlock: called once with one array, e.g. [error] or [null, result].
class RCTResponseSenderBlock {
 public:
  RCTResponseSenderBlock() = default;
  void operator()(ns::Value arguments) const;
  // The arguments written as JSON text (an array; any other value is the one argument).
  void operator()(JSONText arguments) const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class CallbackSettlement;
  RCTResponseSenderBlock(std::shared_ptr<CallbackSettlement> state, std::size_t index)
      : state_(std::move(state)), index_(index) {}
  std::shared_ptr<CallbackSettlement> state_;
  std::size_t index_ = 0;
};

// RCTPromiseResolveBlock: takes one value.
class RCTPromiseResolveBlock {
 public:
  RCTPromiseResolveBlock() = default;
  void operator()(ns::Value result = nullptr) const;
  // A result written straight from native data (a large list), with no tree in between.
  void operator()(JSONText result) const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class PromiseSettlement;
  explicit RCTPromiseResolveBlock(std::shared_ptr<PromiseSettlement> state) : state_(std::move(state)) {}
  std::shared_ptr<PromiseSettlement> state_;
};

// RCTPromiseRejectBlock: a code, a message and an optional native error (the error object is made
// by RCTJSErrorFromCodeMessageAndNSError).
class RCTPromiseRejectBlock {
 public:
  RCTPromiseRejectBlock() = default;
  void operator()(std::string_view code, std::string_view message,
                  const std::optional<ns::Error>& error = std::nullopt) const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class PromiseSettlement;
  explicit RCTPromiseRejectBlock(std::shared_ptr<PromiseSettlement> state) : state_(std::move(state)) {}
  std::shared_ptr<PromiseSettlement> state_;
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

// Shared state behind the blocks (public for the blocks only).
class CallbackSettlement {
 public:
  CallbackSettlement(CallbackSink sink, CallLabel label, CallbackTextSink textSink = nullptr)
      : sink_(std::move(sink)), textSink_(std::move(textSink)), label_(std::move(label)) {}
  ~CallbackSettlement();
  CallbackSettlement(const CallbackSettlement&) = delete;
  CallbackSettlement& operator=(const CallbackSettlement&) = delete;
  void settle(std::size_t index, ns::Value arguments);
  void settle(std::size_t index, JSONText arguments);
  static std::vector<RCTResponseSenderBlock> blocks(const std::shared_ptr<CallbackSettlement>& state,
                                                   std::size_t count);

 private:
  bool claim();
  CallbackSink sink_;
  CallbackTextSink textSink_;
  CallLabel label_;
  std::atomic<bool> settled_{false};
};

class PromiseSettlement {
 public:
  PromiseSettlement(PromiseSink sink, CallLabel label, PromiseTextSink textSink = nullptr)
      : sink_(std::move(sink)), textSink_(std::move(textSink)), label_(std::move(label)) {}
  ~PromiseSettlement();
  PromiseSettlement(const PromiseSettlement&) = delete;
  PromiseSettlement& operator=(const PromiseSettlement&) = delete;
  void settle(PromiseAnswer answer, std::string_view how);
  void resolveWithText(JSONText result);
  static PromiseBlocks blocks(const std::shared_ptr<PromiseSettlement>& state);

 private:
  bool claim(std::string_view how);
  PromiseSink sink_;
  PromiseTextSink textSink_;
  CallLabel label_;
  std::atomic<bool> settled_{false};
};

}  // namespace rn
