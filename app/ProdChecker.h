#pragma once

#include "platform/react/BridgeModule.h"

#include <optional>
#include <string>

namespace app {

// Tells JavaScript which release channel the app was installed from: "TESTFLIGHT" for a test
// build (its receipt lies in a "sandboxReceipt" location), "PRODUCTION" otherwise. Runs on a
// serial queue of its own.
class ProdChecker : public rn::RCTBridgeModule {
 public:
  std::string className() const override { return "ProdChecker"; }
  std::vector<rn::ExportRecord> exportedMethods() override;

  // Exported to JavaScript as isTestflight; never rejects.
  void resolver(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);

  // The channel for a receipt location; a build with no receipt location counts as a store build.
  static std::string channelForReceipt(const std::optional<std::string>& receiptPath);
};

}  // namespace app
