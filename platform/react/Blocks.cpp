/*
 * Wraps a caller's sink in callback or promise blocks that native code can answer through. Each
 * make function builds one Completion from three handlers: deliver passes an answer to a sink,
 * dropped supplies an error when no answer came, and again logs a repeated one. The blocks of one
 * call are all built from that same Completion. Answers travel either as ns::Value or as JSONText,
 * and text is parsed only when there is no text sink to take it.
 */
#include "platform/react/Blocks.h"

#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"

namespace rn {

// ---- callbacks --------------------------------------------------------------------------------

void RCTResponseSenderBlock::operator()(ns::Value arguments) const {
  (void)state_(index_, CallbackArguments(std::move(arguments)));
}

void RCTResponseSenderBlock::operator()(JSONText arguments) const {
  (void)state_(index_, CallbackArguments(std::move(arguments)));
}

// The label is dereferenced by the dropped and again handlers, so it must not be null.
CallbackSettlement::Completion CallbackSettlement::make(CallbackSink sink, CallLabel label,
                                                        CallbackTextSink textSink) {
  auto deliver = [sink = std::move(sink), textSink = std::move(textSink)](std::size_t index, CallbackArguments arguments) {
    if (auto* text = std::get_if<JSONText>(&arguments); text && textSink) {
      textSink(index, std::move(*text).asArgumentList());
      return;
    }
    // Reached with text only when there is no text sink; the text is then parsed so that the plain
    // sink can take it.
    ns::Value value = std::holds_alternative<JSONText>(arguments) ? std::get<JSONText>(arguments).toValue()
                                                                  : std::move(std::get<ns::Value>(arguments));
    // The sink always gets an argument list: a single 5 becomes [5], while [1, 2] passes
    // unchanged.
    if (!value.is_array()) value = ns::Value::array({std::move(value)});
    if (sink) sink(index, std::move(value));
  };
  auto dropped = [label](const Completion::Handler& answer) {
    ns::logf("%@ ended without calling its callback", {*label});
    ns::Value error = RCTMakeError(*label + " ended without calling its callback");
    error["code"] = "ELOSTCALLBACK";
    // The error goes to index 0, so the first callback of the call receives it, whatever the
    // number of callbacks.
    answer(0, ns::Value::array({std::move(error)}));
  };
  auto again = [label](std::size_t, const CallbackArguments&) {
    ns::logf("%@: a callback was called again after the call was answered; ignored", {*label});
  };
  return Completion(std::move(deliver), std::move(dropped), std::move(again));
}

std::vector<RCTResponseSenderBlock> CallbackSettlement::blocks(const Completion& completion, std::size_t count) {
  std::vector<RCTResponseSenderBlock> out;
  out.reserve(count);
  // The index tells the sink which callback was called. A count of 0 gives an empty list.
  for (std::size_t i = 0; i < count; ++i) out.push_back(RCTResponseSenderBlock(completion, i));
  return out;
}

std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, CallLabel label,
                                                 CallbackTextSink textSink) {
  return CallbackSettlement::blocks(CallbackSettlement::make(std::move(sink), std::move(label), std::move(textSink)),
                                    count);
}

std::vector<RCTResponseSenderBlock> makeCallbacks(std::size_t count, CallbackSink sink, std::string label) {
  // The text moves into one shared constant string, so the handlers copy a pointer and not the
  // label.
  return makeCallbacks(count, std::move(sink), std::make_shared<const std::string>(std::move(label)));
}

RCTResponseSenderBlock makeCallback(CallbackSink sink, std::string label) {
  // A count of 1 guarantees that front() exists; the block is copied out before the temporary list
  // is destroyed.
  return makeCallbacks(1, std::move(sink), std::move(label)).front();
}

// ---- promises ---------------------------------------------------------------------------------

void RCTPromiseResolveBlock::operator()(ns::Value result) const {
  (void)state_(PromiseOutcome{true, std::move(result), std::nullopt});
}

// The value stays null here; deliver either forwards the text or fills the value in from it.
void RCTPromiseResolveBlock::operator()(JSONText result) const {
  (void)state_(PromiseOutcome{true, nullptr, std::move(result)});
}

void RCTPromiseRejectBlock::operator()(std::string_view code, std::string_view message,
                                       const std::optional<ns::Error>& error) const {
  (void)state_(PromiseOutcome{false, RCTJSErrorFromCodeMessageAndNSError(code, message, error), std::nullopt});
}

PromiseSettlement::Completion PromiseSettlement::make(PromiseSink sink, CallLabel label, PromiseTextSink textSink) {
  auto deliver = [sink = std::move(sink), textSink = std::move(textSink)](PromiseOutcome outcome) {
    // Rejections never carry text, neither from the reject block nor from the dropped handler. The
    // text sink therefore hears only resolutions and needs no resolved flag.
    if (outcome.text && textSink) {
      textSink(std::move(*outcome.text));
      return;
    }
    if (outcome.text) outcome.value = outcome.text->toValue();
    if (sink) sink({outcome.resolved, std::move(outcome.value)});
  };
  auto dropped = [label](const Completion::Handler& answer) {
    ns::logf("%@ ended without settling its promise", {*label});
    // A promise left unsettled is rejected with an error built by the same function as explicit
    // rejections, so the sink sees the same form for both.
    answer(PromiseOutcome{
        false, RCTJSErrorFromCodeMessageAndNSError("ELOSTPROMISE", *label + " ended without settling its promise",
                                                   std::nullopt),
        std::nullopt});
  };
  auto again = [label](const PromiseOutcome& outcome) {
    ns::logf("%@: the promise was %@ again after it was settled; ignored",
             {*label, std::string_view(outcome.resolved ? "resolved" : "rejected")});
  };
  return Completion(std::move(deliver), std::move(dropped), std::move(again));
}

PromiseBlocks PromiseSettlement::blocks(const Completion& completion) {
  // Both blocks take the same Completion, so resolving and rejecting count as answers to one
  // promise.
  return {RCTPromiseResolveBlock(completion), RCTPromiseRejectBlock(completion)};
}

PromiseBlocks makePromise(PromiseSink sink, CallLabel label, PromiseTextSink textSink) {
  return PromiseSettlement::blocks(PromiseSettlement::make(std::move(sink), std::move(label), std::move(textSink)));
}

PromiseBlocks makePromise(PromiseSink sink, std::string label) {
  return makePromise(std::move(sink), std::make_shared<const std::string>(std::move(label)));
}

}  // namespace rn
