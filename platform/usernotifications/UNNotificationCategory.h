/*
 * Describes the buttons a notification can offer and groups them into categories that are looked
 * up by identifier. Both types are plain aggregates: factories fill them, toValue and fromValue
 * store and restore them, and equality compares them. Options are kept as unsigned so that flags
 * can be combined with a bitwise or.
 */
#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace un {

// Each flag is a separate bit. UNNotificationAction::fromValue keeps only bits 1, 2 and 4, so a
// new flag is lost on reading until that mask is widened.
enum UNNotificationActionOptions : unsigned {
  UNNotificationActionOptionNone = 0,
  UNNotificationActionOptionAuthenticationRequired = 1,
  UNNotificationActionOptionDestructive = 2,
  UNNotificationActionOptionForeground = 4,
};

// A button of a notification; a text-input action also lets the user type a reply.
struct UNNotificationAction {
  std::string identifier;
  std::string title;
  unsigned options = UNNotificationActionOptionNone;
  bool textInput = false;
  std::string textInputButtonTitle;  // empty: the system's default
  std::string textInputPlaceholder;  // empty: none

  static UNNotificationAction actionWithIdentifier(std::string identifier, std::string title, unsigned options) {
    // Values are matched to fields by position, so reordering the fields would break this call.
    // The fields left out keep their defaults, which makes this a plain button.
    return UNNotificationAction{std::move(identifier), std::move(title), options};
  }
  // The text-input action (the phone's UNTextInputNotificationAction).
  static UNNotificationAction textInputActionWithIdentifier(std::string identifier, std::string title, unsigned options,
                                                            std::string buttonTitle = {}, std::string placeholder = {}) {
    return UNNotificationAction{std::move(identifier), std::move(title), options, true, std::move(buttonTitle),
                                std::move(placeholder)};
  }

  ns::Value toValue() const;
  static std::optional<UNNotificationAction> fromValue(const ns::Value& v);
  // Compares every field, so a changed title or placeholder makes two actions with the same
  // identifier unequal.
  bool operator==(const UNNotificationAction&) const = default;
};

// Bits again, restored through a mask of 31 in UNNotificationCategory::fromValue; a sixth flag
// needs a wider mask there.
enum UNNotificationCategoryOptions : unsigned {
  UNNotificationCategoryOptionNone = 0,
  // Dismissals of this category's notifications reach the delegate; without it they do not.
  UNNotificationCategoryOptionCustomDismissAction = 1,
  UNNotificationCategoryOptionAllowInCarPlay = 2,
  UNNotificationCategoryOptionHiddenPreviewsShowTitle = 4,
  UNNotificationCategoryOptionHiddenPreviewsShowSubtitle = 8,
  UNNotificationCategoryOptionAllowAnnouncement = 16,
};

struct UNNotificationCategory {
  std::string identifier;
  std::vector<UNNotificationAction> actions;
  std::vector<std::string> intentIdentifiers;
  std::optional<std::string> hiddenPreviewsBodyPlaceholder;
  std::optional<std::string> categorySummaryFormat;
  unsigned options = UNNotificationCategoryOptionNone;

  static UNNotificationCategory categoryWithIdentifier(std::string identifier, std::vector<UNNotificationAction> actions,
                                                       std::vector<std::string> intentIdentifiers,
                                                       std::optional<std::string> hiddenPreviewsBodyPlaceholder,
                                                       std::optional<std::string> categorySummaryFormat,
                                                       unsigned options) {
    // Also positional: the options come last here, whereas in an action they are third.
    return UNNotificationCategory{std::move(identifier), std::move(actions), std::move(intentIdentifiers),
                                  std::move(hiddenPreviewsBodyPlaceholder), std::move(categorySummaryFormat), options};
  }
  // The result points into the actions vector, so it must not be used after the category is
  // destroyed or its actions change.
  const UNNotificationAction* actionNamed(const std::string& actionIdentifier) const;

  ns::Value toValue() const;
  static std::optional<UNNotificationCategory> fromValue(const ns::Value& v);
  // The order of actions counts: the same buttons in another order make an unequal category.
  bool operator==(const UNNotificationCategory&) const = default;
};

}  // namespace un
