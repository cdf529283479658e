/*
 * Builds the identifier of one scheduled occurrence from a public id and a time, and takes such
 * identifiers apart again. The form is the prefix, the percent-encoded public id, two underscores
 * and the time in decimal milliseconds. Parsing happens in one function, on which the two
 * accessors and the strict check rest. The prefix test is looser: it also holds for an identifier
 * that carries the prefix but cannot be parsed.
 */
#include "notifications/RollingMembers.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/PercentEncoding.h"

#include <charconv>

namespace RollingTimestampTriggers {

std::optional<std::string> rollingInternalNotificationIdForPublicId(const ns::Value& publicId,
                                                                    const ns::Value& occurrenceMs) {
  if (!isNonEmptyString(&publicId)) return std::nullopt;
  auto ms = rollingIntegerNumberFromObject(&occurrenceMs, false, false);
  if (!ms) return std::nullopt;
  return rollingInternalNotificationIdForPublicId(publicId.get<std::string>(), *ms);
}

std::optional<std::string> rollingInternalNotificationIdForPublicId(const std::string& publicId,
                                                                    std::int64_t occurrenceMs) {
  if (publicId.empty() || occurrenceMs <= 0) return std::nullopt;
  std::string encoded = ns::percent::encode(publicId);
  if (encoded.empty()) return std::nullopt;
  return std::string(kIdentifierPrefix) + encoded + "__" + std::to_string(occurrenceMs);
}

std::optional<Parts> rollingPartsFromInternalNotificationId(std::string_view identifier) {
  if (!isPotentialRollingInternalNotificationId(identifier)) return std::nullopt;
  std::string_view rest = identifier.substr(std::string_view(kIdentifierPrefix).size());
  // The last separator counts, so an encoded id that contains two underscores itself still splits
  // rightly: a__b__1700 gives a__b and 1700.
  std::size_t split = rest.rfind("__");
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  std::string_view encoded = rest.substr(0, split);
  std::string_view digits = rest.substr(split + 2);
  if (encoded.empty() || digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  // The digits were checked first because from_chars would accept a minus sign. It reports a
  // number too large for 64 bits as an error, and zero is refused because the builder does not
  // produce it.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
  // Each occurrence keeps a single spelling: 01700 parses to 1700, prints differently and is
  // rejected.
  if (std::to_string(value) != digits) return std::nullopt;  // leading zeros
  auto publicId = ns::percent::decode(encoded);
  if (!publicId || publicId->empty()) return std::nullopt;
  return Parts{std::move(*publicId), value};
}

std::optional<std::string> rollingPublicIdFromInternalNotificationId(std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->publicId;
}

std::optional<std::int64_t> rollingOccurrenceMsFromInternalNotificationId(std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->occurrenceMs;
}

bool isRollingInternalNotificationId(std::string_view identifier) {
  return rollingPartsFromInternalNotificationId(identifier).has_value();
}

bool isPotentialRollingInternalNotificationId(std::string_view identifier) {
  return identifier.starts_with(kIdentifierPrefix);
}

}  // namespace RollingTimestampTriggers
