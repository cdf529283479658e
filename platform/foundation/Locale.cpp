/*
 * Checks locale identifiers and answers questions about them through ICU. A Locale holds just its
 * identifier string; the language, country, digits and calendar are asked of ICU on each call.
 */
#include "platform/foundation/Locale.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/IcuSupport.h"

#include <unicode/numsys.h>

#include <algorithm>
#include <memory>

namespace ns {
namespace {

// Letters, digits and the separators of locale identifiers and their keywords.
bool wellFormed(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '@' || c == '=' || c == ';';
  });
}

}  // namespace

std::optional<Locale> Locale::named(std::string_view identifier) {
  if (!wellFormed(identifier)) return std::nullopt;
  icu::Locale loc = icu::Locale::createFromName(std::string(identifier).c_str());
  // ICU parses "_US" into a country without a language; such an identifier is refused here.
  if (loc.isBogus() || std::string_view(loc.getLanguage()).empty()) return std::nullopt;
  // The identifier is kept as given, so "en-US" and "en_US" compare unequal although ICU reads
  // both as the same locale.
  return Locale(std::string(identifier));
}

Locale Locale::current() {
  std::optional<Locale> loc = named(DeviceSettings::get("locale", "en_US"));
  // The dereference relies on "en_US" passing both checks in named().
  return loc ? *loc : *named("en_US");
}

Locale Locale::posix() { return *named("en_US_POSIX"); }

std::string Locale::languageCode() const { return icu_support::icuLocale(*this).getLanguage(); }

std::string Locale::countryCode() const { return icu_support::icuLocale(*this).getCountry(); }

std::string Locale::numberingSystem() const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberingSystem> ns(icu::NumberingSystem::createInstance(icu_support::icuLocale(*this), status));
  if (U_FAILURE(status) || !ns) return "latn";
  return ns->getName();
}

std::string Locale::calendarIdentifier() const {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance takes ownership of the time zone, while getGMT() hands out ICU's own shared
  // one, hence the clone. The zone has no bearing on the calendar's type.
  std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu_support::icuLocale(*this), status));
  if (U_FAILURE(status) || !cal) return "gregorian";
  return icu_support::calendarIdentifierForIcuType(cal->getType());
}

}  // namespace ns
