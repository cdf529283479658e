#pragma once

#include "platform/foundation/Value.h"
#include "platform/react/Blocks.h"
#include "platform/react/BridgeModule.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

class RCTVitalhold;

namespace health {

// The implementation an exported method runs, by the arguments it takes.
using CallbackImplementation = void (RCTVitalhold::*)(const rn::RCTResponseSenderBlock& callback);
using OptionsImplementation = void (RCTVitalhold::*)(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
using RecordTypePromiseImplementation = void (RCTVitalhold::*)(ns::Value recordType, ns::Value options,
                                                               rn::RCTPromiseResolveBlock resolve,
                                                               rn::RCTPromiseRejectBlock reject);
using OptionsPromiseImplementation = void (RCTVitalhold::*)(ns::Value options, rn::RCTPromiseResolveBlock resolve,
                                                            rn::RCTPromiseRejectBlock reject);
using Implementation = std::variant<CallbackImplementation, OptionsImplementation, RecordTypePromiseImplementation,
                                    OptionsPromiseImplementation>;

// Who makes the health store before the implementation needs it.
enum class StoreMaking {
  byForwarder,       // the exported method makes it, then calls the implementation
  byImplementation,  // the implementation makes it itself (or never needs it)
};

// One exported method: its JavaScript name, the rest of its signature text, what it runs.
struct MethodRow {
  std::string_view jsName;
  std::string_view parameters;  // the signature text after the name
  Implementation implementation;
  StoreMaking store;
};

// The 91 exported methods in export order.
std::span<const MethodRow> methodTable();
const MethodRow* findMethodRow(std::string_view jsName);

// The export record's signature text; JavaScript's name is the text before its first colon.
std::string signatureText(const MethodRow& row);

// What the bridge calls for the row: the call's arguments converted, the store made when the row
// says so, then the implementation. This is every exported method's one forwarder.
rn::MethodInvoker invokerFor(const MethodRow& row);

}  // namespace health
