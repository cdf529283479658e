#pragma once

#include "platform/widgetkit/Environment.h"
#include "platform/widgetkit/Layout.h"
#include "platform/widgetkit/ResourceBundle.h"
#include "platform/widgetkit/View.h"

#include <string>

namespace wk {

// Draws a widget's view tree as an SVG picture of the widget on the home screen: laid out in the
// family's size inside the standard content margins, on its container background, with the
// bundle's images and the fonts its texts use embedded, the texts kept as text.
class SvgRenderer {
 public:
  explicit SvgRenderer(const ResourceBundle* bundle) : bundle_(bundle), metrics_(bundle) {}

  static constexpr double contentMargin = 16;
  static constexpr double cornerRadius = 22;

  // The placed tree, in widget coordinates (the widget's top-left corner is 0,0).
  LaidOutView layout(const View& root, WidgetFamily family);
  std::string render(const View& root, const Environment& environment);

 private:
  const ResourceBundle* bundle_;
  TextMetrics metrics_;
};

std::string escapeXml(std::string_view text);

}  // namespace wk
