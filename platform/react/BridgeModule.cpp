/*
 * Works out what a native module shows to the bridge: its JavaScript name, the queue its methods
 * run on and its list of export records. Names come from fallback rules that start with a declared
 * name. The export list relies on those resolved names, since inherited records are matched
 * against a module's own by name.
 */
#include "platform/react/BridgeModule.h"

#include "platform/react/TurboModule.h"

namespace rn {

std::string ExportRecord::resolvedJsName() const {
  if (!jsName.empty()) return jsName;
  auto sig = parseSignature(signature, isSync);
  if (sig.ok()) return sig->selectorHead;
  // A signature that does not parse still gets a name: "add:to:" gives "add", and text without a
  // colon is taken whole.
  return signature.substr(0, signature.find(':'));
}

std::string deriveModuleName(std::string_view declaredName, std::string_view className) {
  if (!declaredName.empty()) return std::string(declaredName);
  if (className.substr(0, 3) == "RCT") className.remove_prefix(3);
  return std::string(className);
}

std::string RCTBridgeModule::jsModuleName() const { return deriveModuleName(moduleName(), className()); }

dispatch::QueuePtr RCTBridgeModule::methodQueue() {
  // The name comes from virtual methods, so the queue is made on first use and not in the
  // constructor; call_once keeps racing first callers to one queue.
  std::call_once(queueOnce_, [this] { ownQueue_ = dispatch::makeSerialQueue("com.facebook.react." + jsModuleName() + "Queue"); });
  return ownQueue_;
}

std::shared_ptr<TurboModule> RCTBridgeModule::getTurboModule(const ObjCTurboModuleInitParams& /*params*/) {
  return nullptr;
}

std::vector<ExportRecord> RCTBridgeModule::allExportedMethods() {
  std::vector<ExportRecord> records = exportedMethods();
  for (auto& record : inheritedMethods()) {
    // A subclass's own record of the same name wins.
    const std::string name = record.resolvedJsName();
    bool shadowed = false;
    // `records` also holds inherited records already added, so the first of two with one name
    // stays.
    for (const auto& own : records) shadowed = shadowed || own.resolvedJsName() == name;
    if (!shadowed) records.push_back(std::move(record));
  }
  return records;
}

}  // namespace rn
