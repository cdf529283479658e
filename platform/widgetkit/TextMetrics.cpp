/*
 * Measures text with FreeType. resolve turns a font name into a family, a weight and up to two
 * faces, one from the bundle and one from the system; width, ascent and lineHeight work from that
 * result and use fixed proportions where no face helps. Faces are cached by path and resolved
 * fonts by name under one mutex, while each face guards its own glyph advances with another. Face
 * values are in font units and are divided by that same face's units per em before scaling to a
 * size.
 */
#include "platform/widgetkit/TextMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <filesystem>

namespace wk {

// One font file, open for as long as it is in use; advances are read on first need and kept.
class FontFace {
 public:
  static std::shared_ptr<const FontFace> load(const std::string& path);
  // The face must go before the library it was opened from. The null checks cover a load that
  // failed halfway.
  ~FontFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  // These four are in font units, and load replaces all of them before it hands out a face.
  double unitsPerEm = 1000;
  double ascender = 800;
  double descender = 200;  // positive: below the baseline
  double lineGap = 0;

  // In font units; nothing when the font has no glyph for the code point.
  std::optional<double> advance(char32_t cp) const {
    // Held through the glyph load as well as the map access, because FreeType writes each loaded
    // glyph into one slot shared by the whole face.
    std::lock_guard lock(mutex_);
    if (auto it = advances_.find(cp); it != advances_.end()) return it->second;
    std::optional<double> found;
    FT_UInt glyph = FT_Get_Char_Index(face_, cp);
    // Index 0 means the font has no such glyph. Loading unscaled keeps the advance in font units,
    // so one cached value serves every size.
    if (glyph != 0 && FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE) == 0) {
      found = static_cast<double>(face_->glyph->advance.x);
    }
    // A miss is stored too, so an absent glyph is looked up in the font only once.
    advances_[cp] = found;
    return found;
  }

 private:
  // Both handles belong to this object alone; the mutex member makes the class non-copyable, so
  // they cannot be released twice through a copy.
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::map<char32_t, std::optional<double>> advances_;
};

namespace {

struct WeightName {
  std::string_view suffix;
  int weight;
};

// Compared with the whole suffix, so ExtraBold does not match Bold and the order of rows does not
// matter.
constexpr std::array<WeightName, 10> kWeights{{
    {"Thin", 100},
    {"ExtraLight", 200},
    {"Light", 300},
    {"Regular", 400},
    {"Medium", 500},
    {"SemiBold", 600},
    {"Bold", 700},
    {"ExtraBold", 800},
    {"Black", 900},
    {"Heavy", 900},
}};

// Stand-in faces when the bundle's font is missing; searched in order.
constexpr std::array<const char*, 2> kRegularFallbacks{{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
}};
constexpr std::array<const char*, 2> kBoldFallbacks{{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
}};

// Zero-width code points: variation selectors, joiners and combining marks of the texts we draw.
bool isZeroWidth(char32_t cp) {
  // For example, an e followed by the combining accent U+0301 measures the same as the e alone.
  return (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200D || cp == 0x200B || (cp >= 0x0300 && cp <= 0x036F);
}

}  // namespace

// Gives null on failure; dropping the shared pointer then runs the destructor, which releases
// whatever was already opened.
std::shared_ptr<const FontFace> FontFace::load(const std::string& path) {
  auto face = std::make_shared<FontFace>();
  if (FT_Init_FreeType(&face->library_) != 0) {
    face->library_ = nullptr;
    return nullptr;
  }
  if (FT_New_Face(face->library_, path.c_str(), 0, &face->face_) != 0) {
    face->face_ = nullptr;
    return nullptr;
  }
  FT_Face f = face->face_;
  // The measuring methods divide by this value, so a face reporting zero is refused.
  if (f->units_per_EM == 0) return nullptr;
  face->unitsPerEm = f->units_per_EM;
  face->ascender = f->ascender;
  face->descender = -static_cast<double>(f->descender);
  // FreeType's descender is normally negative, so adding it subtracts the depth. Height 1200,
  // ascender 800 and descender -200 leave a gap of 200; a negative gap becomes 0.
  face->lineGap = std::max(0.0, static_cast<double>(f->height) - f->ascender + f->descender);
  return face;
}

// Splits at the last dash, so Open-Sans-Bold gives Open-Sans and 700. A name without a dash is all
// family, and an unlisted suffix is dropped with weight 400.
std::pair<std::string, int> familyAndWeight(std::string_view postScriptName) {
  auto dash = postScriptName.rfind('-');
  if (dash == std::string_view::npos) return {std::string(postScriptName), 400};
  std::string_view style = postScriptName.substr(dash + 1);
  for (const auto& row : kWeights) {
    if (row.suffix == style) return {std::string(postScriptName.substr(0, dash)), row.weight};
  }
  return {std::string(postScriptName.substr(0, dash)), 400};
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : -1;
    // Either the byte cannot start a sequence or the text ends before the sequence does.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits. For C3 A9, C3 & 1F is 3, and shifting in the
    // low six bits of A9 gives E9.
    char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Steps over the lead byte only, so the byte that broke the sequence is decoded afresh.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

TextMetrics::TextMetrics(const ResourceBundle* bundle) : bundle_(bundle) {}
TextMetrics::~TextMetrics() = default;

// Takes the mutex itself, so callers must not hold it. A failed load is cached as null and not
// tried again.
std::shared_ptr<const FontFace> TextMetrics::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = faces_.find(path);
  if (it != faces_.end()) return it->second;
  auto face = FontFace::load(path);
  faces_[path] = face;
  return face;
}

// Cached by name alone, which suffices because nothing in the result depends on the size. The lock
// is released before open is called; two threads may therefore resolve the same name at once, the
// later result replacing the earlier.
ResolvedFont TextMetrics::resolve(const Font& font) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = resolved_.find(font.name); it != resolved_.end()) return it->second;
  }
  ResolvedFont resolved;
  resolved.postScriptName = font.name;
  auto [family, weight] = familyAndWeight(font.name);
  resolved.family = family;
  resolved.weight = weight;
  if (bundle_ != nullptr) {
    if (auto path = bundle_->fontPath(font.name)) {
      resolved.face = open(path->string());
      resolved.fromBundle = resolved.face != nullptr;
    }
  }
  // Looked up even when the bundle's face loaded, since width turns to it for single glyphs that
  // face lacks. SemiBold (600) and heavier use the bold files.
  for (const char* candidate : weight >= 600 ? kBoldFallbacks : kRegularFallbacks) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      resolved.fallbackFace = open(candidate);
      if (resolved.fallbackFace) break;
    }
  }
  if (!resolved.face) resolved.face = resolved.fallbackFace;
  std::lock_guard lock(mutex_);
  resolved_[font.name] = resolved;
  return resolved;
}

// Adds up the advances one code point at a time, without kerning, and picks the face separately
// for each.
double TextMetrics::width(const ResolvedFont& font, std::string_view text, double size) const {
  double total = 0;
  for (char32_t cp : decodeUtf8(text)) {
    if (isZeroWidth(cp)) continue;
    std::optional<double> em;
    for (const auto& face : {font.face, font.fallbackFace}) {
      if (!face) continue;
      if (auto units = face->advance(cp)) {
        em = *units / face->unitsPerEm;
        break;
      }
    }
    // No face has it (or there is no face): pictographs take a full em, the rest an average width.
    if (!em) em = cp >= 0x2600 ? 1.0 : cp == ' ' ? 0.28 : 0.6;
    // With no face at all, "a b" at size 20 measures (0.6 + 0.28 + 0.6) * 20 = 29.6.
    total += *em * size;
  }
  return total;
}

double TextMetrics::ascent(const ResolvedFont& font, double size) const {
  if (!font.face) return 0.8 * size;
  return font.face->ascender / font.face->unitsPerEm * size;
}

// Uses the main face even where single glyphs came from the fallback, so all lines of a text are
// spaced alike. Ascender 800, descender 200 and gap 200 in 1000 units give 24 at size 20.
double TextMetrics::lineHeight(const ResolvedFont& font, double size) const {
  if (!font.face) return 1.2 * size;
  const FontFace& f = *font.face;
  return (f.ascender + f.descender + f.lineGap) / f.unitsPerEm * size;
}

}  // namespace wk
