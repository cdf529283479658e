#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ns {

// A locale by identifier: "en_US", "en_US_POSIX", "de_DE", "ar_EG", "hi_IN@numbers=deva".
class Locale {
 public:
  // Nothing for an empty or malformed identifier.
  static std::optional<Locale> named(std::string_view identifier);
  // The device's locale, read from the device setting "locale" on every call; "en_US" when the
  // setting is not a usable identifier.
  static Locale current();
  // The fixed-format locale: Gregorian calendar, Western digits, English names.
  static Locale posix();

  const std::string& identifier() const { return identifier_; }
  std::string languageCode() const;
  std::string countryCode() const;
  // The digits the locale writes numbers with: "latn", "arab", "deva", ...
  std::string numberingSystem() const;
  // The locale's default calendar identifier ("gregorian", "buddhist", ...).
  std::string calendarIdentifier() const;

  bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

 private:
  explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

}  // namespace ns
