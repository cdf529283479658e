#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// A 128-bit universally unique identifier.
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // A new random (version 4, variant 1) identifier from the system's secure random source.
  UUID();
  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  // Strict: exactly 8-4-4-4-12 hexadecimal digits (either case) with hyphens; nothing else.
  static std::optional<UUID> fromString(std::string_view text);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper-case hexadecimal.
  std::string uuidString() const;
  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace ns
