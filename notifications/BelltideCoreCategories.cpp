/*
 * Converts notification categories and their actions between JavaScript dictionaries and the
 * system's types, in both directions. Setting builds the categories from the dictionaries and
 * hands the list to the notification centre; getting asks the centre and answers from its
 * completion. Both directions share the two flag tables, so a flag's key and option bit are stated
 * once. Intent identifiers are numbers in JavaScript and strings in the system, and
 * BelltideCoreUtil translates them.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Log.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <array>

namespace {

// Pairs a dictionary key with its option bit. The helpers below take tables of exactly three rows,
// so a fourth row in either table means changing their parameter types as well.
struct OptionFlagRow {
  const char* key;
  unsigned option;
};

constexpr std::array<OptionFlagRow, 3> kActionOptionFlags{{
    {"authenticationRequired", un::UNNotificationActionOptionAuthenticationRequired},
    {"destructive", un::UNNotificationActionOptionDestructive},
    {"foreground", un::UNNotificationActionOptionForeground},
}};

constexpr std::array<OptionFlagRow, 3> kCategoryOptionFlags{{
    {"allowInCarPlay", un::UNNotificationCategoryOptionAllowInCarPlay},
    {"hiddenPreviewsShowTitle", un::UNNotificationCategoryOptionHiddenPreviewsShowTitle},
    {"hiddenPreviewsShowSubtitle", un::UNNotificationCategoryOptionHiddenPreviewsShowSubtitle},
}};

// Only the value true counts.
unsigned categoryOptionsFromFlags(const ns::Value& dict, const std::array<OptionFlagRow, 3>& rows) {
  // Bits are gathered with OR, so a missing key simply adds nothing: {"destructive": true} gives
  // the destructive bit alone.
  unsigned options = 0;
  for (const OptionFlagRow& row : rows) {
    if (ns::readBool(dict, row.key).value_or(false)) options |= row.option;
  }
  return options;
}

// Writes every key of the table, set or not, as the number 1 or 0 and not as a boolean. With only
// the destructive bit set, "destructive" is 1 and the other two action keys are 0.
void writeCategoryOptionFlags(ns::Value& dict, unsigned options, const std::array<OptionFlagRow, 3>& rows) {
  for (const OptionFlagRow& row : rows) dict[row.key] = (options & row.option) != 0 ? 1 : 0;
}

// Treats a missing and an empty string alike, so callers test once for a usable id.
std::optional<std::string> categoryNonEmptyString(const ns::Value& dict, std::string_view key) {
  auto text = ns::readString(dict, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Entries that are not numbers are dropped, and a missing list gives no identifiers.
std::vector<std::string> categoryIntentIdentifiers(const ns::Value& category) {
  std::vector<double> numbers;
  if (const ns::Value* list = ns::readArray(category, "intentIdentifiers")) {
    for (const ns::Value& entry : *list) {
      if (auto number = ns::asNumber(entry)) numbers.push_back(*number);
    }
  }
  return BelltideCoreUtil::intentIdentifiersFromNumberArray(numbers);
}

}  // namespace

ns::Value BelltideCoreUtil::notificationActionsToDictionaryArray(const std::vector<un::UNNotificationAction>& actions) {
  ns::Value out = ns::Value::array();
  for (const un::UNNotificationAction& action : actions) {
    ns::Value entry{{"id", action.identifier}, {"title", action.title}};
    writeCategoryOptionFlags(entry, action.options, kActionOptionFlags);
    // "input" takes one of three forms: false for a plain action, true for a text input with
    // neither button title nor placeholder, and otherwise a dictionary holding both texts, either
    // of which may be empty. notificationActionsFromDictionaryArray reads the same three forms.
    if (!action.textInput) {
      entry["input"] = false;
    } else if (action.textInputButtonTitle.empty() && action.textInputPlaceholder.empty()) {
      entry["input"] = true;
    } else {
      entry["input"] = {{"buttonText", action.textInputButtonTitle}, {"placeholderText", action.textInputPlaceholder}};
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// An action needs a non-empty id, but its title may be empty as long as it is a string. Skipped
// entries leave the order of the rest unchanged.
std::vector<un::UNNotificationAction> BelltideCoreUtil::notificationActionsFromDictionaryArray(const ns::Value& actions) {
  std::vector<un::UNNotificationAction> out;
  if (!actions.is_array()) return out;
  for (const ns::Value& entry : actions) {
    auto id = categoryNonEmptyString(entry, "id");
    auto title = ns::readString(entry, "title");
    if (!id || !title) {
      ns::log("BelltideCore: Skipping a notification action without an \"id\" or a \"title\".");
      continue;
    }
    const unsigned options = categoryOptionsFromFlags(entry, kActionOptionFlags);
    const ns::Value* input = ns::member(entry, "input");
    // A dictionary makes a text input even when it is empty, its missing texts becoming empty
    // strings. Of the other values only the boolean true does; the number 1, false or no "input"
    // at all makes a plain action.
    if (input && input->is_object()) {
      out.push_back(un::UNNotificationAction::textInputActionWithIdentifier(
          *id, *title, options, ns::readString(*input, "buttonText").value_or(""),
          ns::readString(*input, "placeholderText").value_or("")));
    } else if (input && input->is_boolean() && input->get<bool>()) {
      out.push_back(un::UNNotificationAction::textInputActionWithIdentifier(*id, *title, options));
    } else {
      out.push_back(un::UNNotificationAction::actionWithIdentifier(*id, *title, options));
    }
  }
  return out;
}

// The block is moved into the centre's completion, so the answer arrives wherever the centre calls
// that, not before this method returns by any promise of its own.
void BelltideCore::getNotificationCategories(ResultBlock block) {
  un::UNUserNotificationCenter::current().getNotificationCategoriesWithCompletionHandler(
      [block = std::move(block)](std::vector<un::UNNotificationCategory> categories) {
        ns::Value out = ns::Value::array();
        for (const un::UNNotificationCategory& category : categories) {
          ns::Value entry{{"id", category.identifier}};
          writeCategoryOptionFlags(entry, category.options, kCategoryOptionFlags);
          // The placeholder and the summary format are optional: when the category has none, the
          // key is left out instead of being written as null.
          if (category.hiddenPreviewsBodyPlaceholder) {
            entry["hiddenPreviewsBodyPlaceholder"] = *category.hiddenPreviewsBodyPlaceholder;
          }
          if (category.categorySummaryFormat) entry["summaryFormat"] = *category.categorySummaryFormat;
          // A fixed answer that does not depend on the category; setNotificationCategories does
          // not read this key.
          entry["allowAnnouncement"] = false;
          entry["actions"] = BelltideCoreUtil::notificationActionsToDictionaryArray(category.actions);
          ns::Value intents = ns::Value::array();
          for (int number : BelltideCoreUtil::intentIdentifiersFromStringArray(category.intentIdentifiers)) {
            intents.push_back(number);
          }
          entry["intentIdentifiers"] = std::move(intents);
          out.push_back(std::move(entry));
        }
        if (block) block(std::nullopt, std::move(out));
      });
}

// The centre replaces its whole set of categories with this list, so callers must pass all they
// want to keep. A value that is not an array, or one whose entries are all skipped, still reaches
// the centre as an empty list.
void BelltideCore::setNotificationCategories(const ns::Value& categories, ErrorBlock block) {
  std::vector<un::UNNotificationCategory> made;
  if (categories.is_array()) {
    for (const ns::Value& entry : categories) {
      auto id = categoryNonEmptyString(entry, "id");
      if (!id) {
        ns::log("BelltideCore: Skipping a notification category without an \"id\".");
        continue;
      }
      const ns::Value* actions = ns::readArray(entry, "actions");
      // The custom dismiss option is added to every category, whatever its flags. It has no row in
      // kCategoryOptionFlags, so getNotificationCategories does not report it.
      made.push_back(un::UNNotificationCategory::categoryWithIdentifier(
          *id, BelltideCoreUtil::notificationActionsFromDictionaryArray(actions ? *actions : ns::Value::array()),
          categoryIntentIdentifiers(entry), ns::readString(entry, "hiddenPreviewsBodyPlaceholder"),
          ns::readString(entry, "summaryFormat"),
          un::UNNotificationCategoryOptionCustomDismissAction | categoryOptionsFromFlags(entry, kCategoryOptionFlags)));
    }
  }
  un::UNUserNotificationCenter::current().setNotificationCategories(std::move(made));
  if (block) block(std::nullopt);
}
