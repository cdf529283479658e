#pragma once

#include <string>

namespace wk {

// An sRGB colour; every component runs from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  static Color white() { return Color{1, 1, 1, 1}; }
  static Color black() { return Color{0, 0, 0, 1}; }
  static Color clear() { return Color{0, 0, 0, 0}; }

  // "#RRGGBB", components rounded to the nearest step of 255.
  std::string hexRGB() const;
  bool operator==(const Color&) const = default;
};

}  // namespace wk
