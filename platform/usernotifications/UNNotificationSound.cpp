/*
 * Builds notification sounds with a volume kept in range and converts them to and from plain
 * records, where an absent name or volume is left out.
 */
#include "platform/usernotifications/UNNotificationSound.h"

#include <algorithm>
#include <cmath>

namespace un {

UNNotificationSound::UNNotificationSound(std::optional<std::string> name, bool critical, std::optional<float> volume)
    : name_(std::move(name)), critical_(critical) {
  // A volume of 1.7 becomes 1 and -0.2 becomes 0. NaN is tested first because it compares false
  // with both bounds and would pass through the clamp.
  if (volume) volume_ = std::isnan(*volume) ? 1.0f : std::clamp(*volume, 0.0f, 1.0f);
}

ns::Value UNNotificationSound::toValue() const {
  ns::Value v = {{"critical", critical_}};
  if (name_) v["name"] = *name_;
  if (volume_) v["volume"] = *volume_;
  return v;
}

std::optional<UNNotificationSound> UNNotificationSound::fromValue(const ns::Value& v) {
  if (!v.is_object()) return std::nullopt;
  std::optional<float> volume;
  if (auto n = ns::readNumber(v, "volume")) volume = static_cast<float>(*n);
  return UNNotificationSound(ns::readString(v, "name"), ns::readBool(v, "critical").value_or(false), volume);
}

}  // namespace un
