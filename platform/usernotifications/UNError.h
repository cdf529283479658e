/*
 * Gives the notification code one domain string and one set of numbers for its failures. Callers
 * tell errors apart by these values, so changing a number changes what existing comparisons match.
 */
#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace un {

inline constexpr const char* UNErrorDomain = "UNErrorDomain";

enum UNErrorCode : long {
  UNErrorCodeNotificationsNotAllowed = 1,
  UNErrorCodeAttachmentInvalidURL = 100,
  UNErrorCodeAttachmentUnrecognizedType = 101,
  UNErrorCodeAttachmentInvalidFileSize = 102,
  UNErrorCodeAttachmentNotInDataStore = 103,
  UNErrorCodeAttachmentMoveIntoDataStoreFailed = 104,
  UNErrorCodeAttachmentCorrupt = 105,
  UNErrorCodeNotificationInvalidNoDate = 1400,
  UNErrorCodeNotificationInvalidNoContent = 1401,
  UNErrorCodeContentProvidingObjectNotAllowed = 1500,
  UNErrorCodeContentProvidingInvalid = 1501,
  UNErrorCodeBadgeInputInvalid = 1600,
  // Not the phone's: a trigger the phone would refuse with an exception.
  UNErrorCodeTriggerInvalid = 1402,
};

// Fixes the domain, so a caller supplies only code and text; the text is taken by value and moved
// on.
inline ns::Error makeUNError(UNErrorCode code, std::string description) {
  return ns::Error::make(UNErrorDomain, code, std::move(description));
}

}  // namespace un
