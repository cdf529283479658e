#pragma once

#include "platform/widgetkit/View.h"

namespace glowtally {

// Makes a colour the widget's container background.
struct ConditionalModifier {
  wk::Color backgroundColor;

  wk::View body(const wk::View& content) const { return content.containerBackground(backgroundColor); }
};

}  // namespace glowtally
