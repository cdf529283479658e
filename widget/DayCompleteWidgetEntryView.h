#pragma once

#include "platform/widgetkit/Environment.h"
#include "platform/widgetkit/View.h"
#include "widget/SimpleEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace glowtally {

// The widget's one view: today's state in a small or medium layout, light or dark, opening the
// app at the day-complete link when tapped.
struct DayCompleteWidgetEntryView {
  SimpleEntry entry;
  std::optional<wk::ColorScheme> providedColorScheme;
  // Filled from the environment by the view layer.
  wk::ColorScheme systemColorScheme = wk::ColorScheme::light;
  wk::WidgetFamily widgetFamily = wk::WidgetFamily::systemSmall;

  DayCompleteWidgetEntryView(SimpleEntry e, std::optional<wk::ColorScheme> provided)
      : entry(e), providedColorScheme(provided) {}
  DayCompleteWidgetEntryView& environment(const wk::Environment& env) {
    systemColorScheme = env.colorScheme;
    widgetFamily = env.widgetFamily;
    return *this;
  }

  wk::View body() const;

  static wk::Color colorFromHex(std::string_view hex);
  std::string dayCompleteURL() const;

  // What the appearance and the day's state choose.
  struct Appearance {
    wk::Color background;
    wk::Color text;
    std::string mascot;
    std::string icon;
  };
  Appearance appearance() const;

  static std::vector<wk::View> smallLayout(bool completed, wk::Color textColor, const std::string& mascot,
                                           const std::string& icon);
  static std::vector<wk::View> mediumLayout(bool completed, wk::Color textColor, const std::string& mascot,
                                            const std::string& icon);
  static std::vector<wk::View> completedLines(wk::Color textColor);
  static std::vector<wk::View> imageRow(const std::string& mascot, const std::string& icon);
  static std::vector<wk::View> mediumArtwork(const std::string& mascot, const std::string& icon);
  static std::vector<wk::View> mascotColumn(const std::string& mascot);
  static std::vector<wk::View> iconGroup(const std::string& icon);
};

// Turns link text into a URL's text the way the platform does: characters a URL may not carry
// (non-ASCII, spaces, quotes, ...) are percent-encoded as UTF-8; valid escapes stay.
std::string urlFromLinkText(std::string_view text);

}  // namespace glowtally
