#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace ui {

// A home-screen quick action: its type, title and user info (property-list values).
struct UIApplicationShortcutItem {
  std::string type;
  std::string localizedTitle;
  ns::Value userInfo = ns::Value::object();
};

}  // namespace ui
