#pragma once

#include "platform/foundation/Value.h"
#include "platform/usernotifications/UNNotificationContent.h"

// The content of a trigger notification as the rolling scheduler needs it: title, subtitle, body
// and the user-info layout ("data" plus "__belltide_notification" and "__belltide_trigger").
// The one place where the rolling scheduler builds content, so it can move to the shared content
// builder in one step.
un::UNNotificationContent rollingBaseContentForNotification(const ns::Value& notification, const ns::Value& trigger);
