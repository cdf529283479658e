#pragma once

#include "platform/widgetkit/Color.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace wk {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;
  bool operator==(const Alignment&) const = default;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
  static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
  static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::top}; }
  static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading, VerticalAlignment::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing, VerticalAlignment::bottom}; }
};

enum class TextStyle { body, subheadline, headline, caption };

// A custom font by PostScript name, its size following the text style's scaling.
struct Font {
  std::string name;
  double size = 17;
  TextStyle relativeTo = TextStyle::body;
  bool operator==(const Font&) const = default;

  static Font custom(std::string name, double size, TextStyle relativeTo = TextStyle::body) {
    return Font{std::move(name), size, relativeTo};
  }
};

enum class ContentMode { fit, fill };

struct Edge {
  static constexpr unsigned top = 1, leading = 2, bottom = 4, trailing = 8, all = 15;
};

enum class ViewKind {
  empty,
  vStack,
  hStack,
  zStack,
  group,
  spacer,
  text,
  image,
  aspectRatio,
  fixedFrame,
  flexibleFrame,
  padding,
  environment,
  containerBackground,
  widgetURL,
};

// Environment values a modifier may set for everything beneath it; unset fields pass through.
struct EnvironmentChanges {
  std::optional<Font> font;
  std::optional<int> lineLimit;
  std::optional<double> minimumScaleFactor;
  std::optional<bool> allowsTightening;
  std::optional<Color> foregroundStyle;
};

// One node of a declarative view tree. Containers keep their children; a modifier wraps exactly
// one child. Values, so a tree can be built, copied and inspected freely.
struct View {
  ViewKind kind = ViewKind::empty;
  std::vector<View> children;

  Alignment alignment;                 // stacks and frames
  std::optional<double> spacing;       // stacks; unset: the system's default spacing
  std::optional<double> minLength;     // spacer; unset: the system's default
  std::string text;                    // text
  std::string imageName;               // image: asset name in the widget's catalogue
  bool resizable = false;              // image
  ContentMode contentMode = ContentMode::fit;  // aspectRatio
  std::optional<double> width, height;         // fixed frame
  std::optional<double> minWidth, maxWidth, minHeight, maxHeight;  // flexible frame
  unsigned edges = 0;                  // padding
  double length = 0;                   // padding
  EnvironmentChanges environment;      // environment
  Color background;                    // containerBackground
  std::string url;                     // widgetURL

  // Modifiers: each answers a new view wrapping this one.
  View resizableImage() const;
  View aspectRatio(ContentMode mode) const;
  View frame(double fixedWidth, double fixedHeight, Alignment align = Alignment::center()) const;
  struct Flexible {
    std::optional<double> minWidth, maxWidth, minHeight, maxHeight;
    Alignment alignment = Alignment::center();
  };
  View frame(const Flexible& flexible) const;
  View padding(unsigned edgeSet, double amount) const;
  View font(Font value) const;
  View lineLimit(int value) const;
  View minimumScaleFactor(double value) const;
  View allowsTightening(bool value) const;
  View foregroundStyle(Color value) const;
  View containerBackground(Color value) const;
  View widgetURL(std::string link) const;

  // Walks the tree depth first, giving each node with the environment in force at it.
  struct Resolved {
    std::optional<Font> font;
    std::optional<int> lineLimit;
    double minimumScaleFactor = 1;
    bool allowsTightening = false;
    std::optional<Color> foregroundStyle;
  };
  void visit(const std::function<void(const View&, const Resolved&)>& fn) const;
  void visit(const std::function<void(const View&, const Resolved&)>& fn, const Resolved& inherited) const;

  // Every node of a kind, in depth-first order.
  std::vector<const View*> all(ViewKind kind) const;
  // The link set by the outermost widgetURL, if any.
  std::optional<std::string> widgetLink() const;
  // The colour set by the outermost containerBackground, if any.
  std::optional<Color> widgetBackground() const;

 private:
  View wrapped(ViewKind wrapperKind) const;
  View withEnvironment(const std::function<void(EnvironmentChanges&)>& set,
                       const std::function<bool(const EnvironmentChanges&)>& isSet) const;
};

// Builders named as in the view layer.
View VStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children);
View HStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View Group(std::vector<View> children);
View Spacer(std::optional<double> minLength = std::nullopt);
View Text(std::string content);
View Image(std::string assetName);

}  // namespace wk
