#pragma once

#include "platform/foundation/UserDefaults.h"
#include "platform/react/BridgeModule.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Writes and removes values in the app group preferences that the day-complete widget reads, then
// asks for the widgets' timelines to be rebuilt. Runs on the main queue.
class RNSharedWidget : public rn::RCTBridgeModule {
 public:
  static constexpr const char* kSuiteName = "group.moodmere.shared";

  std::string className() const override { return "RNSharedWidget"; }
  std::string moduleName() const override { return "RNSharedWidget"; }
  dispatch::QueuePtr methodQueue() override { return dispatch::mainQueue(); }
  std::vector<rn::ExportRecord> exportedMethods() override;

  // Answers [0] when the suite cannot be opened, else [null]. A null value removes the key, as
  // storing nil does.
  void setData(std::string key, std::optional<std::string> data, rn::RCTResponseSenderBlock callback);
  void removeData(std::string key, rn::RCTResponseSenderBlock callback);

  // The store of the latest call, shared by both methods; null when the latest creation failed.
  static std::shared_ptr<ns::UserDefaults> sharedDefaults();

  // Keys whose latest change has not reached storage yet, oldest first. Each call makes a fresh
  // store; it takes these changes over and writes them again, so a failed write is never dropped
  // with the store that held it.
  static std::vector<std::string> unwrittenKeys();
  static void forgetUnwrittenChangesForTesting();

 private:
  static std::shared_ptr<ns::UserDefaults> createSharedDefaults();
  // Writes the change after those still unwritten into the fresh store; whether all reached storage.
  static bool writeWithUnwritten(ns::UserDefaults& defaults, const std::string& key,
                                 const std::optional<std::string>& value);
};

}  // namespace app
