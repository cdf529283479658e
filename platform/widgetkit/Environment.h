#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wk {

enum class ColorScheme { light, dark };

enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// The family's size on the home screen, in points.
Size displaySize(WidgetFamily family);
std::string_view familyName(WidgetFamily family);         // "systemSmall"
std::optional<WidgetFamily> familyFromShortName(std::string_view name);  // "small", "medium", "large"
std::string_view schemeName(ColorScheme scheme);          // "light" / "dark"
std::optional<ColorScheme> schemeFromName(std::string_view name);

// What the view layer puts into a widget view's environment.
struct Environment {
  ColorScheme colorScheme = ColorScheme::light;
  WidgetFamily widgetFamily = WidgetFamily::systemSmall;
};

}  // namespace wk
