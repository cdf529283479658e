#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/intents/INSendMessageIntent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace in {

inline constexpr const char* INIntentErrorDomain = "IntentsErrorDomain";
enum INIntentErrorCode : long {
  INIntentErrorInteractionOperationNotSupported = 1900,
  INIntentErrorDonatingInteraction = 1901,
};

enum class INInteractionDirection { Unspecified = 0, Outgoing = 1, Incoming = 2 };

// An intent and how it went, as the app tells the system about it. Donations are recorded in
// <device>/Intents/donations.jsonl (one JSON object a line; two processes may append at once).
class INInteraction {
 public:
  // The response is not modelled: interactions here carry none.
  explicit INInteraction(std::shared_ptr<INIntent> intent);

  const std::shared_ptr<INIntent>& intent() const { return intent_; }
  INInteractionDirection direction() const { return direction_; }
  void setDirection(INInteractionDirection d) { direction_ = d; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  const std::optional<std::string>& groupIdentifier() const { return groupIdentifier_; }
  void setGroupIdentifier(std::optional<std::string> g) { groupIdentifier_ = std::move(g); }

  // Records the donation; the completion runs once, on a queue of the donation store's own, with
  // nothing or the error. An interaction without an intent cannot be donated.
  void donateInteractionWithCompletion(std::function<void(std::optional<ns::Error>)> completion) const;

  // Every donation recorded on this device, oldest first.
  static std::vector<ns::Value> donatedInteractions();
  static void deleteAllInteractionsWithCompletion(std::function<void(std::optional<ns::Error>)> completion);

  // Test hook: while set, every donation fails with this error and records nothing.
  static void setDonationFailure(std::optional<ns::Error> error);

  ns::Value toValue() const;

 private:
  std::shared_ptr<INIntent> intent_;
  INInteractionDirection direction_ = INInteractionDirection::Unspecified;
  std::string identifier_;
  std::optional<std::string> groupIdentifier_;
};

}  // namespace in
