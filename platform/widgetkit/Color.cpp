#include "platform/widgetkit/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wk {
namespace {

int toByte(double component) {
  // NaN and out-of-range components clamp instead of overflowing the conversion.
  if (!(component > 0)) return 0;
  if (component >= 1) return 255;
  return static_cast<int>(std::lround(component * 255.0));
}

}  // namespace

std::string Color::hexRGB() const {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", toByte(red), toByte(green), toByte(blue));
  return text;
}

}  // namespace wk
