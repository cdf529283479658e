/*
 * Answers questions about widget families and colour schemes from fixed data. The kFamilies table
 * joins a family to its two names and its size, and lookups in both directions walk it, so a new
 * family needs a row there.
 */
#include "platform/widgetkit/Environment.h"

#include <array>

namespace wk {
namespace {

struct FamilyRow {
  WidgetFamily family;
  std::string_view name;
  std::string_view shortName;
  Size size;
};

constexpr std::array<FamilyRow, 3> kFamilies{{
    {WidgetFamily::systemSmall, "systemSmall", "small", {170, 170}},
    {WidgetFamily::systemMedium, "systemMedium", "medium", {364, 170}},
    {WidgetFamily::systemLarge, "systemLarge", "large", {364, 382}},
}};

// A family without a row gets the first one, systemSmall, so callers have no failure to handle.
const FamilyRow& rowOf(WidgetFamily family) {
  for (const auto& row : kFamilies) {
    if (row.family == family) return row;
  }
  return kFamilies[0];
}

}  // namespace

Size displaySize(WidgetFamily family) { return rowOf(family).size; }
std::string_view familyName(WidgetFamily family) { return rowOf(family).name; }

// Both spellings match, case included: "small" and "systemSmall" give systemSmall, "Small" gives
// nothing.
std::optional<WidgetFamily> familyFromShortName(std::string_view name) {
  for (const auto& row : kFamilies) {
    if (row.shortName == name || row.name == name) return row.family;
  }
  return std::nullopt;
}

std::string_view schemeName(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

std::optional<ColorScheme> schemeFromName(std::string_view name) {
  if (name == "light") return ColorScheme::light;
  if (name == "dark") return ColorScheme::dark;
  return std::nullopt;
}

}  // namespace wk
