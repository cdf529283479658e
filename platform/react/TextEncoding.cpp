/*
 * Converts text between UTF-8 and UTF-16 and finds the first place where text stops being UTF-8.
 * decodeUTF8 alone judges whether a sequence is well formed: the conversion to UTF-16 and
 * firstInvalidUTF8 both step by the length it answers, so they agree on what is valid. The way
 * back joins surrogate pairs itself and writes non-ASCII through appendUTF8. No state is kept
 * between calls.
 */
#include "platform/react/TextEncoding.h"

#include <algorithm>

namespace rn {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[i] (no overlong forms, no surrogates, nothing past
// U+10FFFF). Answers the code point and its length, or a length of 0 when the byte starts none.
struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

Decoded decodeUTF8(std::string_view text, std::size_t i) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byteAt(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest code point that needs this many bytes. E0 80 AF would decode to 0x2F, below
  // 0x800, and is refused as overlong.
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // Must come before the continuation bytes are read, or a sequence cut off by the end of the text
  // would be read past it.
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byteAt(i + k);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

// Checks nothing: the caller passes no surrogate and nothing above U+10FFFF.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::size_t utf16FromUTF8(std::string_view text, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  char16_t* const start = out;
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII are most of any text: widened in a loop the compiler can vectorise.
    std::size_t run = i;
    while (run < size && bytes[run] < 0x80) ++run;
    for (; i < run; ++i) *out++ = bytes[i];
    if (i == size) break;
    Decoded d = decodeUTF8(text, i);
    if (d.length == 0) {
      *out++ = static_cast<char16_t>(kReplacementCharacter);
      // Skips one byte, not the length the lead promised, so the bytes after it are tried afresh:
      // E2 82 41 gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    if (d.codePoint >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
      // give DE00.
      const char32_t v = d.codePoint - 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(d.codePoint);
    }
    i += d.length;
  }
  return static_cast<std::size_t>(out - start);
}

std::u16string utf16FromUTF8(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  out.resize(utf16FromUTF8(text, out.data()));
  return out;
}

std::string utf8FromUTF16(const char16_t* units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, kReplacementCharacter);  // half a pair without its other half
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::optional<UTF8Fault> firstInvalidUTF8(std::string_view text) {
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead == '\n') ++line;
      ++i;
      continue;
    }
    Decoded d = decodeUTF8(text, i);
    // The fault is placed at the start of the bad sequence, not at the byte that broke it: E2 82
    // 41 reports offset 0 and byte E2.
    if (d.length == 0) return UTF8Fault{i, line, lead};
    i += d.length;
  }
  return std::nullopt;
}

}  // namespace rn
