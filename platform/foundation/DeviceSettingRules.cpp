/*
 * Decides which settings the device knows and what each may hold, from one table. A row joins a
 * key, the way command-line text becomes a value, and a check that returns nothing for a fitting
 * value or the end of an error sentence for another. valueFromText uses the row only to choose
 * between plain text and JSON, so its result still has to pass validate, which runs the check.
 * DeviceSettings::set validates before it writes; values already in the file are not checked when
 * read.
 */
#include "platform/foundation/Device.h"

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ns {
namespace {

// What kind of text a setting takes on the command line.
enum class SettingInput { text, json };

// A setting's rule: nothing when the value suits it, else what it must be.
using SettingCheck = std::optional<std::string> (*)(const Value&);

struct SettingRule {
  const char* key;
  SettingInput input;
  SettingCheck check;
};

// The pointer leads into v and lasts no longer than it; null lets a check test kind and content in
// one condition.
const std::string* textOf(const Value& v) { return v.is_string() ? &v.get_ref<const std::string&>() : nullptr; }

std::optional<std::string> anyText(const Value& v) {
  if (textOf(v)) return std::nullopt;
  return "it must be text";
}

std::optional<std::string> nonEmptyText(const Value& v) {
  const std::string* s = textOf(v);
  if (s && !s->empty()) return std::nullopt;
  return "it must be a text that is not empty";
}

// The text "true" fails here; the JSON input of the setting's row turns a typed true into a
// boolean first.
std::optional<std::string> boolean(const Value& v) {
  if (v.is_boolean()) return std::nullopt;
  return "it must be true or false";
}

template <std::size_t N>
std::optional<std::string> oneOf(const Value& v, const char* const (&choices)[N]) {
  const std::string* s = textOf(v);
  std::string list;
  for (const char* c : choices) {
    if (s && *s == c) return std::nullopt;
    list += (list.empty() ? "\"" : ", \"") + std::string(c) + "\"";
  }
  return "it must be one of " + list;
}

std::optional<std::string> timeZoneName(const Value& v) {
  const std::string* s = textOf(v);
  if (s && TimeZone::named(*s)) return std::nullopt;
  return "it must be a time-zone name the device knows, such as \"Europe/Berlin\" or \"UTC\"";
}

// Passes a name ICU lists, compared without keywords such as @calendar, or else a listed language
// with no region or with one that has a three-letter ISO code. So "de_US" can pass without being
// listed, while an invented region has an empty code and fails.
bool knownLocale(const std::string& id) {
  if (!Locale::named(id)) return false;
  icu::Locale wanted = icu::Locale::createFromName(id.c_str());
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  bool language = false;
  for (int32_t i = 0; i < count; ++i) {
    if (std::strcmp(available[i].getBaseName(), wanted.getBaseName()) == 0) return true;
    if (std::strcmp(available[i].getLanguage(), wanted.getLanguage()) == 0) language = true;
  }
  // A language the device has, in a region ISO knows.
  return language && (*wanted.getCountry() == '\0' || *wanted.getISO3Country() != '\0');
}

std::optional<std::string> localeName(const Value& v) {
  const std::string* s = textOf(v);
  if (s && knownLocale(*s)) return std::nullopt;
  return "it must be a locale the device knows, such as \"en_US\" or \"de_DE\"";
}

std::optional<std::string> calendarName(const Value& v) {
  const std::string* s = textOf(v);
  if (s && icu_support::icuCalendarType(*s)) return std::nullopt;
  return "it must be a calendar the device knows, such as \"gregorian\" or \"buddhist\"";
}

// Digits at both ends and single dots between: "17" and "17.5" pass, "17.", "17..5" and "17.5b"
// fail. The empty test must precede front() and back(), which need a character.
std::optional<std::string> versionText(const Value& v) {
  const std::string* s = textOf(v);
  bool ok = s && !s->empty() && s->size() <= 16 && std::isdigit(static_cast<unsigned char>(s->front())) &&
            std::isdigit(static_cast<unsigned char>(s->back())) && s->find("..") == std::string::npos &&
            std::all_of(s->begin(), s->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  if (ok) return std::nullopt;
  return "it must be a version such as \"17.5\"";
}

// One of the two lists is enough and it may be empty: {"read": []} passes, {} does not. The
// identifiers are checked only for being text.
std::optional<std::string> healthGrant(const Value& v) {
  constexpr const char* kWhat =
      "it must be \"all\", \"none\" or a dictionary {\"share\": [type identifiers], \"read\": [type identifiers]}";
  if (const std::string* s = textOf(v)) {
    if (*s == "all" || *s == "none") return std::nullopt;
    return kWhat;
  }
  if (!v.is_object() || v.empty()) return kWhat;
  for (const auto& [kind, list] : v.items()) {
    if (kind != "share" && kind != "read") return kWhat;
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const Value& id) { return id.is_string(); }))
      return std::string(kWhat) + "; \"" + kind + "\" must be a list of type identifiers";
  }
  return std::nullopt;
}

// At namespace scope the lambdas below can use these without a capture; a lambda that captures
// would not convert to SettingCheck.
constexpr const char* kNotificationAnswers[] = {"allow", "deny"};
constexpr const char* kPreviewChoices[] = {"always", "whenAuthenticated", "never"};

// Every setting something on the device reads. A new one needs its row here.
const SettingRule kSettingRules[] = {
    {"calendar", SettingInput::text, calendarName},
    {"healthAuthorization", SettingInput::json, healthGrant},
    {"healthDataAvailable", SettingInput::json, boolean},
    {"locale", SettingInput::text, localeName},
    {"notificationAuthorization", SettingInput::text, [](const Value& v) { return oneOf(v, kNotificationAnswers); }},
    {"notificationShowPreviews", SettingInput::text, [](const Value& v) { return oneOf(v, kPreviewChoices); }},
    {"osVersion", SettingInput::text, versionText},
    {"productType", SettingInput::text, nonEmptyText},
    {"receiptPath", SettingInput::text, anyText},
    {"socialAppId", SettingInput::text, anyText},
    {"timeZone", SettingInput::text, timeZoneName},
};

const SettingRule* ruleFor(const std::string& key) {
  for (const auto& rule : kSettingRules)
    if (key == rule.key) return &rule;
  return nullptr;
}

Error settingError(std::string description) { return Error::make("DeviceSettings", 1, std::move(description)); }

}  // namespace

std::vector<std::string> DeviceSettings::knownKeys() {
  std::vector<std::string> keys;
  for (const auto& rule : kSettingRules) keys.emplace_back(rule.key);
  return keys;
}

Status DeviceSettings::validate(const std::string& key, const Value& value) {
  const SettingRule* rule = ruleFor(key);
  if (rule == nullptr) {
    std::string known;
    for (const auto& k : knownKeys()) known += (known.empty() ? "" : ", ") + k;
    return settingError("Unknown setting \"" + key + "\"; the known settings are " + known);
  }
  if (auto wrong = rule->check(value)) {
    // The value may hold bytes that are not UTF-8; replace keeps dump from throwing while the
    // refusal is being worded.
    std::string shown = value.dump(-1, ' ', false, Value::error_handler_t::replace);
    return settingError("The setting \"" + key + "\" cannot be " + shown + ": " + *wrong);
  }
  return Status::success();
}

Value DeviceSettings::valueFromText(const std::string& key, const std::string& text) {
  const SettingRule* rule = ruleFor(key);
  // Typed 17.5 for osVersion stays text, since as a JSON number it would fail versionText. An
  // unknown key passes through for validate to refuse.
  if (rule == nullptr || rule->input == SettingInput::text) return text;
  auto parsed = json::parse(text);
  // For healthAuthorization, a bare all is not JSON and so stays the text "all", which healthGrant
  // accepts.
  return parsed ? std::move(*parsed) : Value(text);
}

}  // namespace ns
