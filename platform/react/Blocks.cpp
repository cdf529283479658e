#include "platform/react/Blocks.h"

#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"

namespace rn {

// ---- callbacks --------------------------------------------------------------------------------

void RCTResponseSenderBlock::operator()(ns::Value arguments) const {
  if (state_) state_->settle(index_, std::move(arguments));
}

void RCTResponseSenderBlock::operator()(JSONText arguments) const {
  if (state_) state_->settle(index_, std::move(arguments));
}

bool CallbackSettlement::claim() { return !settled_.exchange(true); }

void CallbackSettlement::settle(std::size_t index, ns::Value arguments) {
  if (!claim()) {
    ns::logf("%@: a callback was called again after the call was answered; ignored", {*label_});
    return;
  }
  if (!arguments.is_array()) arguments = ns::Value::array({std::move(arguments)});
  if (sink_) sink_(index, std::move(arguments));
}

void CallbackSettlement::settle(std::size_t index, JSONText arguments) {
  if (!textSink_) return settle(index, arguments.toValue());
  if (!claim()) {
    ns::logf("%@: a callback was called again after the call was answered; ignored", {*label_});
    return;
  }
  textSink_(index, std::move(arguments).asArgumentList());
}

CallbackSettlement::~CallbackSettlement() {
  if (!claim()) return;
  ns::logf("%@ ended without calling its callback", {*label_});
  ns::Value error = RCTMakeError(*label_ + " ended without calling its callback");
  error["code"] = "ELOSTCALLBACK";
  if (sink_) sink_(0, ns::Value::array({std::move(error)}));
}

std::vector<RCTResponseSenderBlock> CallbackSettlement::blocks(const std::shared_ptr<CallbackSettlement>& state,
                                                              std::size_t count) {
  std::vector<RCTResponseSenderBlock> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(RCTResponseSenderBlock(state, i));
  return out;
}

std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, CallLabel label,
                                                 CallbackTextSink textSink) {
  auto state = std::make_shared<CallbackSettlement>(std::move(sink), std::move(label), std::move(textSink));
  return CallbackSettlement::blocks(state, count);
}

std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, std::string label) {
  return makeCallbacks(count, std::move(sink), std::make_shared<const std::string>(std::move(label)));
}

RCTResponseSenderBlock makeCallback(CallbackSink sink, std::string label) {
  return makeCallbacks(1, std::move(sink), std::move(label)).front();
}

// ---- promises ---------------------------------------------------------------------------------

void RCTPromiseResolveBlock::operator()(ns::Value result) const {
  if (state_) state_->settle({true, std::move(result)}, "resolved");
}

void RCTPromiseResolveBlock::operator()(JSONText result) const {
  if (state_) state_->resolveWithText(std::move(result));
}

void RCTPromiseRejectBlock::operator()(std::string_view code, std::string_view message,
                                       const std::optional<ns::Error>& error) const {
  if (state_) state_->settle({false, RCTJSErrorFromCodeMessageAndNSError(code, message, error)}, "rejected");
}

bool PromiseSettlement::claim(std::string_view how) {
  if (!settled_.exchange(true)) return true;
  ns::logf("%@: the promise was %@ again after it was settled; ignored", {*label_, how});
  return false;
}

void PromiseSettlement::settle(PromiseAnswer answer, std::string_view how) {
  if (!claim(how)) return;
  if (sink_) sink_(std::move(answer));
}

void PromiseSettlement::resolveWithText(JSONText result) {
  if (!textSink_) return settle({true, result.toValue()}, "resolved");
  if (!claim("resolved")) return;
  textSink_(std::move(result));
}

PromiseSettlement::~PromiseSettlement() {
  if (settled_.exchange(true)) return;
  ns::logf("%@ ended without settling its promise", {*label_});
  if (sink_) {
    sink_({false, RCTJSErrorFromCodeMessageAndNSError("ELOSTPROMISE", *label_ + " ended without settling its promise",
                                                      std::nullopt)});
  }
}

PromiseBlocks PromiseSettlement::blocks(const std::shared_ptr<PromiseSettlement>& state) {
  return {RCTPromiseResolveBlock(state), RCTPromiseRejectBlock(state)};
}

PromiseBlocks makePromise(PromiseSink sink, CallLabel label, PromiseTextSink textSink) {
  return PromiseSettlement::blocks(
      std::make_shared<PromiseSettlement>(std::move(sink), std::move(label), std::move(textSink)));
}

PromiseBlocks makePromise(PromiseSink sink, std::string label) {
  return makePromise(std::move(sink), std::make_shared<const std::string>(std::move(label)));
}

}  // namespace rn
