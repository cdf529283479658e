#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace un {

// The sound of a notification: the default one or a named file, either of them as a critical alert
// (which plays even when the phone is muted) with an optional volume from 0 to 1.
class UNNotificationSound {
 public:
  static UNNotificationSound defaultSound() { return UNNotificationSound(std::nullopt, false, std::nullopt); }
  static UNNotificationSound soundNamed(std::string name) { return UNNotificationSound(std::move(name), false, std::nullopt); }
  static UNNotificationSound defaultCriticalSound() { return UNNotificationSound(std::nullopt, true, std::nullopt); }
  static UNNotificationSound defaultCriticalSoundWithAudioVolume(float volume) {
    return UNNotificationSound(std::nullopt, true, volume);
  }
  static UNNotificationSound criticalSoundNamed(std::string name) {
    return UNNotificationSound(std::move(name), true, std::nullopt);
  }
  static UNNotificationSound criticalSoundNamed(std::string name, float volume) {
    return UNNotificationSound(std::move(name), true, volume);
  }

  bool isDefault() const { return !name_; }
  const std::optional<std::string>& name() const { return name_; }
  bool isCritical() const { return critical_; }
  // Clamped to 0...1; NaN reads as 1.
  const std::optional<float>& audioVolume() const { return volume_; }

  ns::Value toValue() const;
  static std::optional<UNNotificationSound> fromValue(const ns::Value& v);
  bool operator==(const UNNotificationSound&) const = default;

 private:
  UNNotificationSound(std::optional<std::string> name, bool critical, std::optional<float> volume);
  std::optional<std::string> name_;
  bool critical_ = false;
  std::optional<float> volume_;
};

}  // namespace un
