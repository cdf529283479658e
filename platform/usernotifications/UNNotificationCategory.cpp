/*
 * Converts categories and their actions to stored values and back. A category writes its actions
 * as nested values and reads them through the action's own fromValue, so the key names in each
 * pair of methods must match. Reading is lenient: only a missing identifier rejects an item, and
 * other fields fall back to defaults.
 */
#include "platform/usernotifications/UNNotificationCategory.h"

namespace un {

ns::Value UNNotificationAction::toValue() const {
  return ns::Value{{"identifier", identifier},     {"title", title},
                   {"options", options},           {"textInput", textInput},
                   {"buttonTitle", textInputButtonTitle}, {"placeholder", textInputPlaceholder}};
}

std::optional<UNNotificationAction> UNNotificationAction::fromValue(const ns::Value& v) {
  auto id = ns::readString(v, "identifier");
  if (!id) return std::nullopt;
  UNNotificationAction a;
  a.identifier = *id;
  a.title = ns::readString(v, "title").value_or("");
  // The mask keeps the three known flags and drops the rest: a stored 13 becomes 5, authentication
  // required plus foreground.
  a.options = static_cast<unsigned>(ns::saturatingUInt64(ns::readNumber(v, "options").value_or(0))) & 7u;
  a.textInput = ns::readBool(v, "textInput").value_or(false);
  a.textInputButtonTitle = ns::readString(v, "buttonTitle").value_or("");
  a.textInputPlaceholder = ns::readString(v, "placeholder").value_or("");
  return a;
}

// With duplicate identifiers the first action wins; an unknown identifier gives nullptr.
const UNNotificationAction* UNNotificationCategory::actionNamed(const std::string& actionIdentifier) const {
  for (const auto& a : actions) {
    if (a.identifier == actionIdentifier) return &a;
  }
  return nullptr;
}

ns::Value UNNotificationCategory::toValue() const {
  ns::Value v{{"identifier", identifier}, {"options", options}};
  v["actions"] = ns::Value::array();
  for (const auto& a : actions) v["actions"].push_back(a.toValue());
  v["intentIdentifiers"] = intentIdentifiers;
  // Written only when set, so that reading back can tell an unset text from an empty one.
  if (hiddenPreviewsBodyPlaceholder) v["hiddenPreviewsBodyPlaceholder"] = *hiddenPreviewsBodyPlaceholder;
  if (categorySummaryFormat) v["categorySummaryFormat"] = *categorySummaryFormat;
  return v;
}

std::optional<UNNotificationCategory> UNNotificationCategory::fromValue(const ns::Value& v) {
  auto id = ns::readString(v, "identifier");
  if (!id) return std::nullopt;
  UNNotificationCategory c;
  c.identifier = *id;
  // Five flags are known here, hence 31: a stored 37 becomes 5.
  c.options = static_cast<unsigned>(ns::saturatingUInt64(ns::readNumber(v, "options").value_or(0))) & 31u;
  if (const ns::Value* list = ns::readArray(v, "actions")) {
    for (const auto& item : *list) {
      // An action without an identifier is skipped and the rest of the category is kept.
      if (auto a = UNNotificationAction::fromValue(item)) c.actions.push_back(*a);
    }
  }
  if (const ns::Value* list = ns::readArray(v, "intentIdentifiers")) {
    for (const auto& item : *list) {
      if (item.is_string()) c.intentIdentifiers.push_back(item.get<std::string>());
    }
  }
  c.hiddenPreviewsBodyPlaceholder = ns::readString(v, "hiddenPreviewsBodyPlaceholder");
  c.categorySummaryFormat = ns::readString(v, "categorySummaryFormat");
  return c;
}

}  // namespace un
