/*
 * Builds the view tree for one timeline entry. body() asks appearance() for the colours and image
 * names that fit the colour scheme and the day's state, passes them to the small or medium layout,
 * then wraps the result in the background and attaches the tap link. The layout helpers are static
 * and work only from their arguments, so the entry, scheme and family are read only in the member
 * functions above them. The scheme and family come from environment(), which has to run before
 * body(); until then the defaults, light and small, apply.
 */
#include "widget/DayCompleteWidgetEntryView.h"

#include "widget/ConditionalModifier.h"
#include "widget/Provider.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <memory>

namespace glowtally {
namespace {

using wk::Alignment;
using wk::Color;
using wk::View;

struct AppearanceRow {
  bool dark;
  bool completed;
  const char* background;  // hex
  bool whiteText;          // else the light text colour
  const char* mascot;
  const char* icon;
};

constexpr const char* kLightTextColor = "#19345D";
constexpr const char* kSecondLineColor = "#3BB7B0";

// Each pair of dark and completed appears exactly once, so the lookup in appearance() finds one
// row whatever the state. A new state needs its own row here.
constexpr std::array<AppearanceRow, 4> kAppearances{{
    {true, true, "#254A4A", true, "tuvoPleased", "tickCircle"},
    {true, false, "#1C1C1E", true, "tuvoNeutralDarkMode", "plusCircle"},
    {false, true, "#E3F7FF", false, "tuvoPleased", "tickCircle"},
    {false, false, "#E3F7FF", false, "tuvoNeutral", "plusCircle"},
}};

constexpr const char* kBoldFont = "Montserrat-Bold";
constexpr const char* kSemiBoldFont = "Montserrat-SemiBold";

// A text with the modifiers every text of the widget carries.
View message(const std::string& content, const char* font, double size, int lines, Color color, Alignment frameAlignment) {
  // Text that doesn't fit its lines may shrink to half size before it is cut, so 14 points can go
  // down to 7. The unbounded width lets frameAlignment place the text within the whole row.
  return wk::Text(content)
      .font(wk::Font::custom(font, size, wk::TextStyle::subheadline))
      .lineLimit(lines)
      .minimumScaleFactor(0.5)
      .allowsTightening(true)
      .frame(View::Flexible{.maxWidth = wk::infinity, .alignment = frameAlignment})
      .foregroundStyle(color);
}

// Combining marks count as well as letters and numbers, so trimming a hex colour doesn't strip
// them.
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

int hexDigit(UChar32 c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// The platform scanner's hexadecimal read: an optional "0x", then hex digits as far as they go;
// a value past 64 bits saturates. Nothing read gives 0.
std::uint64_t scanHex(const icu::UnicodeString& text) {
  int32_t i = 0;
  // The prefix is skipped only when a hex digit follows it. A bare "0x" is read from its "0" and
  // stops at the "x", giving 0.
  if (text.length() >= 3 && text.charAt(0) == '0' && (text.charAt(1) == 'x' || text.charAt(1) == 'X') &&
      hexDigit(text.charAt(2)) >= 0) {
    i = 2;
  }
  std::uint64_t value = 0;
  bool saturated = false;
  for (; i < text.length(); ++i) {
    int d = hexDigit(text.charAt(i));
    if (d < 0) break;
    // Tested before the shift: a value above this limit has bits in its top four places, which the
    // shift would lose.
    if (value > (UINT64_MAX >> 4)) saturated = true;
    if (!saturated) value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return saturated ? UINT64_MAX : value;
}

// Counts user-perceived characters, so a letter with a combining mark is one. The iterator starts
// at the boundary before the text, and each next() that finds a boundary closes one character;
// empty text gives 0. Without an iterator, code points are counted instead.
int32_t graphemeCount(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return text.countChar32();
  it->setText(text);
  int32_t count = 0;
  for (int32_t pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) ++count;
  return count;
}

}  // namespace

// Trims non-alphanumeric characters from both ends, reads the rest as hex and splits it by length.
// "#19345D" becomes "19345D", six characters, giving red 25, green 52 and blue 93, each then
// divided by 255.
Color DayCompleteWidgetEntryView::colorFromHex(std::string_view hex) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(hex.data(), static_cast<int32_t>(hex.size())));
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && !isAlphanumeric(text.char32At(start))) start = text.moveIndex32(start, 1);
  // end is exclusive, so the character to test is the one before it; stepping by code point keeps
  // surrogate pairs whole.
  while (end > start) {
    int32_t previous = text.moveIndex32(end, -1);
    if (isAlphanumeric(text.char32At(previous))) break;
    end = previous;
  }
  icu::UnicodeString trimmed(text, start, end - start);
  std::uint64_t value = scanHex(trimmed);
  std::uint64_t a = 255, r = 0, g = 0, b = 0;
  // The length is that of the trimmed text, not of the digits scanned. Any length other than 3, 6
  // or 8 keeps the initial opaque black.
  switch (graphemeCount(trimmed)) {
    case 3:
      // Multiplying by 17 doubles a digit: B is 11, and 11 * 17 = 187 = 0xBB.
      r = (value >> 8) * 17;
      g = ((value >> 4) & 0xF) * 17;
      b = (value & 0xF) * 17;
      break;
    case 6:
      r = value >> 16;
      g = (value >> 8) & 0xFF;
      b = value & 0xFF;
      break;
    case 8:
      // With eight digits alpha comes first, so "80FF0000" is red at 128/255, about half opaque.
      a = value >> 24;
      r = (value >> 16) & 0xFF;
      g = (value >> 8) & 0xFF;
      b = value & 0xFF;
      break;
    default: break;
  }
  auto unit = [](std::uint64_t v) { return static_cast<double>(v) / 255.0; };
  return Color{unit(r), unit(g), unit(b), unit(a)};
}

DayCompleteWidgetEntryView::Appearance DayCompleteWidgetEntryView::appearance() const {
  // A scheme given to the constructor wins over the one from the environment.
  wk::ColorScheme scheme = providedColorScheme.value_or(systemColorScheme);
  bool dark = scheme == wk::ColorScheme::dark;
  for (const auto& row : kAppearances) {
    if (row.dark == dark && row.completed == entry.completed) {
      return {colorFromHex(row.background), row.whiteText ? Color::white() : colorFromHex(kLightTextColor), row.mascot,
              row.icon};
    }
  }
  return {};
}

std::vector<View> DayCompleteWidgetEntryView::completedLines(Color textColor) {
  return {
      message("Nice one! \xE2\x9D\xA4\xEF\xB8\x8F", kBoldFont, 14, 1, textColor, Alignment::topLeading()),
      message("Day complete", kBoldFont, 14, 1, colorFromHex(kSecondLineColor), Alignment::topLeading()),
  };
}

std::vector<View> DayCompleteWidgetEntryView::mascotColumn(const std::string& mascot) {
  return {wk::Spacer(), wk::Image(mascot)
                            .resizableImage()
                            .aspectRatio(wk::ContentMode::fit)
                            .frame(View::Flexible{.maxHeight = 90, .alignment = Alignment::center()})};
}

// The leading spacer pushes along the axis of the enclosing stack: down in imageRow()'s vertical
// stack, to the trailing side in mediumArtwork()'s horizontal one.
std::vector<View> DayCompleteWidgetEntryView::iconGroup(const std::string& icon) {
  return {wk::Spacer(), wk::Image(icon).aspectRatio(wk::ContentMode::fit).frame(40, 40, Alignment::center())};
}

std::vector<View> DayCompleteWidgetEntryView::imageRow(const std::string& mascot, const std::string& icon) {
  return {
      wk::VStack(Alignment::center(), std::nullopt, mascotColumn(mascot)),
      wk::Spacer(),
      wk::VStack(Alignment::center(), std::nullopt, iconGroup(icon)),
  };
}

std::vector<View> DayCompleteWidgetEntryView::smallLayout(bool completed, Color textColor, const std::string& mascot,
                                                          const std::string& icon) {
  std::vector<View> children;
  if (completed) {
    children.push_back(wk::Group(completedLines(textColor)));
  } else {
    children.push_back(message("Complete your entries today", kSemiBoldFont, 14, 2, textColor, Alignment::topLeading()));
  }
  // Takes up the spare height, keeping the text at the top and the images at the bottom.
  children.push_back(wk::Spacer());
  children.push_back(wk::HStack(Alignment::center(), std::nullopt, imageRow(mascot, icon)).padding(wk::Edge::top, 10));
  return children;
}

std::vector<View> DayCompleteWidgetEntryView::mediumArtwork(const std::string& mascot, const std::string& icon) {
  View mascotRow =
      wk::HStack(Alignment::center(), std::nullopt,
                 {wk::Image(mascot)
                      .resizableImage()
                      .aspectRatio(wk::ContentMode::fit)
                      .frame(View::Flexible{.maxHeight = 100, .alignment = Alignment::center()})})
          .frame(View::Flexible{.maxHeight = wk::infinity, .alignment = Alignment::bottom()});
  // The outer spacer pushes down and the one from iconGroup() pushes sideways, which puts the icon
  // in the bottom trailing corner. Being second in the ZStack, it is drawn over the mascot.
  View iconCorner = wk::VStack(Alignment::center(), std::nullopt,
                               {wk::Spacer(), wk::HStack(Alignment::center(), std::nullopt, iconGroup(icon))});
  return {mascotRow, iconCorner};
}

std::vector<View> DayCompleteWidgetEntryView::mediumLayout(bool completed, Color textColor, const std::string& mascot,
                                                           const std::string& icon) {
  return {
      message(completed ? "Day complete, nice!" : "Complete today's entries", kSemiBoldFont, 20, 1, textColor,
              Alignment::top()),
      wk::ZStack(Alignment::center(), mediumArtwork(mascot, icon)),
  };
}

View DayCompleteWidgetEntryView::body() const {
  Appearance look = appearance();
  View layout;
  // Every family other than systemSmall gets the medium layout, and dayCompleteURL() splits them
  // the same way.
  if (widgetFamily == wk::WidgetFamily::systemSmall) {
    layout = wk::VStack(Alignment::center(), 0, smallLayout(entry.completed, look.text, look.mascot, look.icon))
                 .frame(View::Flexible{.maxWidth = wk::infinity, .alignment = Alignment::bottom()});
  } else {
    layout = wk::VStack(Alignment::center(), 22, mediumLayout(entry.completed, look.text, look.mascot, look.icon))
                 .frame(View::Flexible{.maxWidth = wk::infinity, .alignment = Alignment::center()});
  }
  View whole = wk::VStack(Alignment::center(), std::nullopt, {layout});
  return ConditionalModifier{look.background}.body(whole).widgetURL(urlFromLinkText(dayCompleteURL()));
}

// The date is the entry's, not the current one, so a tap on a widget drawn before midnight still
// opens the day it shows.
std::string DayCompleteWidgetEntryView::dayCompleteURL() const {
  const char* source = widgetFamily == wk::WidgetFamily::systemSmall ? "CompleteDaySquare" : "CompleteDayRectangle";
  return "co.norvelle.moodmere://dayComplete/complete?date=" + dayText(entry.date) + "&source=" + source;
}

std::string urlFromLinkText(std::string_view text) {
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  auto isHex = [](char c) { return hexDigit(static_cast<unsigned char>(c)) >= 0; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // '%' is not in kAllowed, so it passes only ahead of two hex digits: "%41" stays, while "100%"
    // becomes "100%25". The two digits are then copied by the following rounds.
    bool escape = c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
    if (kAllowed.find(c) != std::string_view::npos || escape) {
      out += c;
    } else {
      static const char* digits = "0123456789ABCDEF";
      // Where char is signed, a non-ASCII byte is negative and would index outside digits;
      // unsigned, byte 0xC3 gives "%C3".
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace glowtally
