#pragma once

#include "platform/widgetkit/ResourceBundle.h"
#include "platform/widgetkit/View.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace wk {

class FontFace;

// A custom font as the renderer uses it: the family and weight for drawing, and the faces that
// measure it. When the bundle lacks the font file, a system sans-serif face stands in, and when
// there is none either, fixed proportions do.
struct ResolvedFont {
  std::string postScriptName;
  std::string family;  // "Montserrat"
  int weight = 400;    // 600 for "-SemiBold"
  bool fromBundle = false;
  std::shared_ptr<const FontFace> face;
  std::shared_ptr<const FontFace> fallbackFace;
};

class TextMetrics {
 public:
  explicit TextMetrics(const ResourceBundle* bundle);
  ~TextMetrics();

  ResolvedFont resolve(const Font& font);
  // Width of one line of UTF-8 text at the given size, in points.
  double width(const ResolvedFont& font, std::string_view text, double size) const;
  double ascent(const ResolvedFont& font, double size) const;
  double lineHeight(const ResolvedFont& font, double size) const;

 private:
  std::shared_ptr<const FontFace> open(const std::string& path);
  const ResourceBundle* bundle_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const FontFace>> faces_;
  std::map<std::string, ResolvedFont> resolved_;
};

// Splits a PostScript name into its family and weight ("Montserrat-Bold" -> Montserrat, 700).
std::pair<std::string, int> familyAndWeight(std::string_view postScriptName);

// Decodes UTF-8 into code points; a malformed byte becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);

}  // namespace wk
