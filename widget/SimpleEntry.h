#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace glowtally {

// One timeline entry of the day-complete widget.
struct SimpleEntry {
  ns::Date date;           // when the entry was made; the day it speaks for
  bool completed = false;  // the user has completed that day's entries

  // {"date": ISO 8601 in the device's time zone, "completed": bool}
  ns::Value toValue() const;
};

}  // namespace glowtally
