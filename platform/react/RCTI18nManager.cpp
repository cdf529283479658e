/*
 * Builds the locale constants for JavaScript from the current locale and calendar.
 */
#include "platform/react/RCTI18nManager.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/Locale.h"

namespace rn {

std::string RCTI18nManager::currentLocaleIdentifier() {
  ns::Locale locale = ns::Locale::current();
  std::string identifier = locale.identifier();
  std::string calendar = ns::Calendar::current().identifier();
  if (calendar == locale.calendarIdentifier()) return identifier;
  auto type = ns::icu_support::icuCalendarType(calendar);
  if (!type) return identifier;
  // The first keyword follows "@" and later ones follow ";", so "en_US" becomes
  // "en_US@calendar=buddhist", while an identifier that already has keywords is extended. A
  // calendar without an ICU type leaves the identifier unchanged.
  identifier += identifier.find('@') == std::string::npos ? "@" : ";";
  return identifier + "calendar=" + *type;
}

ns::Value RCTI18nManager::getConstants() {
  bool rightToLeft = ns::icu_support::icuLocale(ns::Locale::current()).isRightToLeft();
  return {{"isRTL", rightToLeft}, {"doLeftAndRightSwapInRTL", true}, {"localeIdentifier", currentLocaleIdentifier()}};
}

}  // namespace rn
