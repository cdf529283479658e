#pragma once

#include "platform/widgetkit/WidgetConfiguration.h"

#include <string>

namespace glowtally {

// The home-screen widget that shows whether today's entries are complete.
struct DayCompleteWidget {
  std::string kind = "DayCompleteWidget";

  wk::WidgetConfiguration body() const;
};

}  // namespace glowtally
