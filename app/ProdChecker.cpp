/*
 * Finds the release channel by searching the receipt's location for a marker text, and resolves
 * the JavaScript promise with the channel's name.
 */
#include "app/ProdChecker.h"

#include "platform/foundation/Bundle.h"
#include "platform/react/MethodAdapter.h"

namespace app {

std::vector<rn::ExportRecord> ProdChecker::exportedMethods() {
  return {rn::exportMethod("isTestflight",
                           "resolver: (RCTPromiseResolveBlock)resolve rejecter:(RCTPromiseRejectBlock)reject",
                           &ProdChecker::resolver)};
}

std::string ProdChecker::channelForReceipt(const std::optional<std::string>& receiptPath) {
  // The search is case-sensitive and matches anywhere in the text: "/x/sandboxReceipt" gives
  // TESTFLIGHT, "/x/receipt" gives PRODUCTION.
  if (receiptPath && receiptPath->find("sandboxReceipt") != std::string::npos) return "TESTFLIGHT";
  return "PRODUCTION";
}

void ProdChecker::resolver(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) {
  auto receipt = ns::Bundle::main().appStoreReceiptURL();
  resolve(channelForReceipt(receipt ? std::optional<std::string>(receipt->string()) : std::nullopt));
}

}  // namespace app
