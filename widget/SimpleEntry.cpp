/*
 * Turns an entry into a keyed value, with its date as text.
 */
#include "widget/SimpleEntry.h"

#include "platform/widgetkit/Timeline.h"

namespace glowtally {

ns::Value SimpleEntry::toValue() const { return {{"date", wk::iso8601(date)}, {"completed", completed}}; }

}  // namespace glowtally
