/*
 * Turns a query anchor into base64 text and back through a fixed archive of 4 + 1 + 8 = 13 bytes;
 * the reader accepts only the length, tag and version that the writer produces.
 */
#include "health/AnchorText.h"

#include "platform/foundation/Base64.h"

#include <array>

namespace health {
namespace {

constexpr std::array<std::uint8_t, 4> kTag{'V', 'H', 'Q', 'A'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kArchiveSize = kTag.size() + 1 + 8;

}  // namespace

std::string anchorText(QueryAnchor anchor) {
  ns::Data archive(kTag.begin(), kTag.end());
  archive.push_back(kVersion);
  // Highest byte first: 258 ends in the bytes 1 and 2, which the reader joins as 1 * 256 + 2.
  for (int shift = 56; shift >= 0; shift -= 8) archive.push_back(static_cast<std::uint8_t>(anchor >> shift));
  return ns::base64::encode(archive);
}

std::optional<QueryAnchor> hkAnchorFromOptions(const ns::Value& options) {
  std::optional<std::string> text = ns::readString(options, "anchor");
  if (!text || text->empty()) return std::nullopt;
  std::optional<ns::Data> archive = ns::base64::decode(*text);
  if (!archive || archive->size() != kArchiveSize) return std::nullopt;
  // The size check above keeps these reads within the archive.
  if (!std::equal(kTag.begin(), kTag.end(), archive->begin()) || (*archive)[kTag.size()] != kVersion) {
    return std::nullopt;
  }
  QueryAnchor anchor = 0;
  for (std::size_t i = kTag.size() + 1; i < kArchiveSize; ++i) anchor = (anchor << 8) | (*archive)[i];
  return anchor;
}

}  // namespace health
