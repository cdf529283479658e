#pragma once

#include "platform/widgetkit/ResourceBundle.h"
#include "platform/widgetkit/TextMetrics.h"
#include "platform/widgetkit/View.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wk {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
};

// What a parent offers a child; an unset dimension asks for the child's ideal size.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
};

// A text broken into the lines it shows, at the size it ended at.
struct TextLine {
  std::string text;
  double width = 0;  // natural width at the final size
};
struct TextBlock {
  std::vector<TextLine> lines;
  ResolvedFont font;
  double fontSize = 0;  // after any shrinking
  double lineHeight = 0;
  double ascent = 0;
  double availableWidth = 0;  // lines wider than this are tightened to it
  bool truncated = false;
  Size size;
};

// A placed node: the view it came from, its frame in widget coordinates, the environment in force,
// and for texts the lines it shows. It points into the view tree, which must outlive it.
struct LaidOutView {
  const View* view = nullptr;
  Rect frame;
  View::Resolved environment;
  std::optional<TextBlock> text;
  std::vector<LaidOutView> children;

  // Placed nodes of a kind, depth first.
  std::vector<const LaidOutView*> all(ViewKind kind) const;
};

// Lays a view tree out the way the view layer does: parents propose, children choose their size,
// stacks share space among children from the least to the most flexible.
class LayoutEngine {
 public:
  LayoutEngine(TextMetrics& metrics, const ResourceBundle* bundle) : metrics_(metrics), bundle_(bundle) {}

  LaidOutView layout(const View& root, Rect bounds);
  Size sizeThatFits(const View& view, ProposedSize proposal, const View::Resolved& env);

  static constexpr double defaultSpacing = 8;
  static constexpr double defaultSpacerLength = 8;
  static constexpr double defaultFontSize = 17;

 private:
  enum class Axis { none, horizontal, vertical };
  Size measure(const View& view, ProposedSize proposal, const View::Resolved& env, Axis parentAxis);
  Size measureUncached(const View& view, ProposedSize proposal, const View::Resolved& env, Axis parentAxis);
  void place(const View& view, Rect frame, const View::Resolved& env, Axis parentAxis, LaidOutView& out);
  TextBlock textBlock(const View& view, ProposedSize proposal, const View::Resolved& env);
  std::vector<Size> stackSizes(const std::vector<const View*>& children, ProposedSize proposal,
                               const View::Resolved& env, Axis axis, double spacing);
  View::Resolved resolvedFor(const View& view, const View::Resolved& inherited) const;

  Size naturalImageSize(const std::string& name);

  TextMetrics& metrics_;
  const ResourceBundle* bundle_;
  // Stacks ask their children the same questions many times over; the answers are remembered for
  // one layout (keyed by node, proposal and the axis of the parent).
  struct MeasureKey {
    const View* view;
    double width, height;  // NaN for an unset dimension
    int axis;
    bool operator<(const MeasureKey& o) const;
  };
  std::map<MeasureKey, Size> measured_;
  std::map<std::string, Size> imageSizes_;
};

}  // namespace wk
