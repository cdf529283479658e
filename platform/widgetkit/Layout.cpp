/*
 * Turns a view tree into placed frames in two passes. First measure goes down the tree, with
 * parents passing proposals and children returning sizes; then place walks it again, measuring
 * children inside the frame their parent ended up with and filling the LaidOutView nodes. Both
 * passes get fonts and limits from resolvedFor and share the answers in measured_, which the two
 * public entry points clear before they start. Texts are wrapped, shrunk and cut by textBlock, and
 * stacks divide their length in stackSizes.
 */
#include "platform/widgetkit/Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace wk {
namespace {

// Stacks take a group's children as their own.
void flattenInto(const View& view, std::vector<const View*>& out) {
  // Nested groups dissolve to any depth, and their own spacing and alignment go with them. A group
  // wrapped in another node, such as padding, is not seen here and stays one child.
  if (view.kind == ViewKind::group) {
    for (const auto& child : view.children) flattenInto(child, out);
  } else {
    out.push_back(&view);
  }
}

std::vector<const View*> stackChildren(const View& stack) {
  std::vector<const View*> out;
  for (const auto& child : stack.children) flattenInto(child, out);
  return out;
}

// The result is negative when the content is larger than its container: centring 120 in 100 gives
// -10, so the content sticks out equally on both sides.
double offsetFor(HorizontalAlignment a, double container, double content) {
  switch (a) {
    case HorizontalAlignment::leading: return 0;
    case HorizontalAlignment::center: return (container - content) / 2;
    case HorizontalAlignment::trailing: return container - content;
  }
  return 0;
}

double offsetFor(VerticalAlignment a, double container, double content) {
  switch (a) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return (container - content) / 2;
    case VerticalAlignment::bottom: return container - content;
  }
  return 0;
}

// One dimension of a flexible frame: the proposal clamped between the bounds, where a missing
// bound is the child's own size.
double flexibleDimension(std::optional<double> proposal, std::optional<double> minimum, std::optional<double> maximum,
                         double child) {
  // With only a minimum of 50, a child of 80 and a proposal of 200, the range is 50 to 80 and the
  // result 80. With only a maximum of 120 the range is 80 to 120 and the result 120. With neither
  // bound, both ends are the child's size.
  double lo = minimum.value_or(child);
  double hi = maximum.value_or(child);
  if (minimum && !maximum) hi = std::max(lo, child);
  if (maximum && !minimum) lo = std::min(hi, child);
  // std::clamp needs lo <= hi, so crossed bounds collapse onto the minimum.
  if (hi < lo) hi = lo;
  double value = proposal.value_or(child);
  return std::clamp(value, lo, hi);
}

// An unset proposal stays unset, so the child is still asked for its ideal size. The minimum is
// applied last and therefore wins over a smaller maximum.
std::optional<double> clampProposal(std::optional<double> proposal, std::optional<double> minimum,
                                    std::optional<double> maximum) {
  if (!proposal) return proposal;
  double v = *proposal;
  if (maximum) v = std::min(v, *maximum);
  if (minimum) v = std::max(v, *minimum);
  return v;
}

// Breaks text into lines no wider than `width`: at spaces where it can, inside a word when a word
// alone is too wide.
std::vector<TextLine> wrap(TextMetrics& metrics, const ResolvedFont& font, double size, const std::string& text,
                           double width) {
  std::vector<TextLine> lines;
  auto measure = [&](const std::string& s) { return metrics.width(font, s, size); };
  std::vector<std::string> words;
  {
    std::string current;
    for (char c : text) {
      // Only the space character separates words. Runs of spaces collapse to one, and those at
      // either end of the text vanish.
      if (c == ' ') {
        if (!current.empty()) words.push_back(current);
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    if (!current.empty()) words.push_back(current);
  }
  std::string line;
  for (const auto& word : words) {
    // The joined line is measured as a whole rather than summed from its words, so the space
    // between them counts too.
    std::string candidate = line.empty() ? word : line + " " + word;
    if (measure(candidate) <= width || (line.empty() && measure(word) <= width)) {
      line = candidate;
      continue;
    }
    if (!line.empty()) {
      lines.push_back({line, measure(line)});
      line.clear();
    }
    if (measure(word) <= width) {
      line = word;
      continue;
    }
    // A word wider than the line: cut it between code points (never inside one).
    std::string piece;
    size_t i = 0;
    while (i < word.size()) {
      // The first byte of a UTF-8 sequence tells its length: 0xE2 starts three bytes, and anything
      // below 0xC0 is taken alone.
      size_t len = 1;
      auto lead = static_cast<unsigned char>(word[i]);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      // A sequence broken off at the end of the word must not run past it.
      len = std::min(len, word.size() - i);
      std::string next = piece + word.substr(i, len);
      // An empty piece takes its code point even when that alone is too wide, so each line holds
      // at least one and the loop moves on however narrow the width is.
      if (!piece.empty() && measure(next) > width) {
        lines.push_back({piece, measure(piece)});
        piece = word.substr(i, len);
      } else {
        piece = next;
      }
      i += len;
    }
    // The rest of a cut word stays open as the current line, so the next word can still join it.
    line = piece;
  }
  // Empty text still yields one empty line. It keeps the height of a line, and textBlock can rely
  // on lines.back().
  if (!line.empty() || lines.empty()) lines.push_back({line, measure(line)});
  return lines;
}

}  // namespace

// A node comes before its descendants. The pointers lead into this tree, so they are valid only
// while it stays alive and its child vectors are unchanged.
std::vector<const LaidOutView*> LaidOutView::all(ViewKind kind) const {
  std::vector<const LaidOutView*> found;
  if (view != nullptr && view->kind == kind) found.push_back(this);
  for (const auto& child : children) {
    auto more = child.all(kind);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

// Only an environment node changes anything, and just the fields it sets; the others keep the
// value from further up. The nearest setting therefore wins.
View::Resolved LayoutEngine::resolvedFor(const View& view, const View::Resolved& inherited) const {
  View::Resolved here = inherited;
  if (view.kind != ViewKind::environment) return here;
  const auto& e = view.environment;
  if (e.font) here.font = e.font;
  if (e.lineLimit) here.lineLimit = e.lineLimit;
  if (e.minimumScaleFactor) here.minimumScaleFactor = *e.minimumScaleFactor;
  if (e.allowsTightening) here.allowsTightening = *e.allowsTightening;
  if (e.foregroundStyle) here.foregroundStyle = e.foregroundStyle;
  return here;
}

// Fits a text into a proposal by trying smaller and smaller sizes, then cutting what is still too
// long. Measuring uses only the size of the result, and place calls this again with the final
// frame to get the lines that are kept.
TextBlock LayoutEngine::textBlock(const View& view, ProposedSize proposal, const View::Resolved& env) {
  TextBlock block;
  Font font = env.font.value_or(Font::custom("System", defaultFontSize));
  block.font = metrics_.resolve(font);
  double width = proposal.width.value_or(infinity);
  double minimumScale = std::clamp(env.minimumScaleFactor, 0.01, 1.0);
  // Tightening lets a line run a little wider than the room and be squeezed back when drawn.
  double slack = env.allowsTightening ? 1.05 : 1.0;

  auto linesAllowed = [&](double lineHeight) {
    double limit = env.lineLimit ? std::max(1, *env.lineLimit) : infinity;
    // A height of 50 with lines of 20 allows two lines. At least one is allowed even when the
    // height is less than a line, and the tiny addend keeps a height of exactly two lines from
    // rounding down to one.
    if (proposal.height) limit = std::min(limit, std::max(1.0, std::floor(*proposal.height / lineHeight + 1e-9)));
    return limit;
  };

  double scale = 1.0;
  std::vector<TextLine> lines;
  bool fits = false;
  // Each round wraps afresh, because a smaller font changes both the line breaks and the number of
  // lines the height allows. With a minimum scale of 0.8 the sizes tried are 1, 0.95, 0.9, 0.85
  // and 0.8; with the scale at 1 there is a single round.
  for (;;) {
    double size = font.size * scale;
    double lineHeight = metrics_.lineHeight(block.font, size);
    lines = wrap(metrics_, block.font, size, view.text, width * slack);
    fits = static_cast<double>(lines.size()) <= linesAllowed(lineHeight);
    for (const auto& line : lines) fits = fits && line.width <= width * slack;
    if (fits || scale <= minimumScale + 1e-9) break;
    scale = std::max(minimumScale, scale - 0.05);
  }
  block.fontSize = font.size * scale;
  block.lineHeight = metrics_.lineHeight(block.font, block.fontSize);
  block.ascent = metrics_.ascent(block.font, block.fontSize);
  if (!fits) {
    // Still too long at the smallest size: keep the lines that fit and end the last with an ellipsis.
    auto keep = static_cast<size_t>(std::min<double>(static_cast<double>(lines.size()), linesAllowed(block.lineHeight)));
    keep = std::max<size_t>(keep, 1);
    bool cut = lines.size() > keep;
    lines.resize(keep);
    TextLine& last = lines.back();
    // The last line needs an ellipsis when lines after it were dropped, or when it is itself too
    // wide.
    if (cut || last.width > width * slack) {
      std::u32string cps = decodeUtf8(last.text);
      std::string base = last.text;
      const std::string ellipsis = "\xE2\x80\xA6";
      while (!base.empty() && metrics_.width(block.font, base + ellipsis, block.fontSize) > width * slack) {
        // Drop one whole code point from the end.
        size_t at = base.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) --at;
        base.erase(at);
      }
      while (!base.empty() && base.back() == ' ') base.pop_back();
      last.text = base + ellipsis;
      last.width = metrics_.width(block.font, last.text, block.fontSize);
    }
    block.truncated = true;
  }
  block.lines = lines;
  double widest = 0;
  for (const auto& line : block.lines) widest = std::max(widest, line.width);
  block.availableWidth = width;
  // The reported width never exceeds the room. With a width of 100 and tightening, a line of 104
  // is accepted but the block claims 100; the line keeps its natural 104 so that the difference is
  // known when it is drawn.
  block.size = Size{std::min(widest, width), block.lineHeight * static_cast<double>(block.lines.size())};
  return block;
}

// Returns the sizes in the order of the children, although they are worked out in another order. A
// child gets its share of the stack's length and the stack's whole proposal across it.
std::vector<Size> LayoutEngine::stackSizes(const std::vector<const View*>& children, ProposedSize proposal,
                                           const View::Resolved& env, Axis axis, double spacing) {
  bool vertical = axis == Axis::vertical;
  auto along = [&](Size s) { return vertical ? s.height : s.width; };
  auto propose = [&](std::optional<double> mainLength) {
    return vertical ? ProposedSize{proposal.width, mainLength} : ProposedSize{mainLength, proposal.height};
  };
  std::vector<Size> sizes(children.size());
  std::optional<double> available = vertical ? proposal.height : proposal.width;
  // Without a length to divide there is nothing to share, so each child takes its ideal size.
  if (!available) {
    for (size_t i = 0; i < children.size(); ++i) sizes[i] = measure(*children[i], propose(std::nullopt), env, axis);
    return sizes;
  }
  double totalSpacing = children.empty() ? 0 : spacing * static_cast<double>(children.size() - 1);
  double remaining = std::max(0.0, *available - totalSpacing);
  std::vector<double> flexibility(children.size());
  // Flexibility is the difference between a child's length when offered nothing and when offered
  // endless room. A plain image scores 0, and a spacer's score is infinite.
  for (size_t i = 0; i < children.size(); ++i) {
    double least = along(measure(*children[i], propose(0.0), env, axis));
    double most = along(measure(*children[i], propose(infinity), env, axis));
    flexibility[i] = most - least;
  }
  // Views share the room from the least flexible up; spacers yield to every other view and take
  // what is left, so artwork grows before empty space does.
  auto isSpacer = [&](size_t i) { return children[i]->kind == ViewKind::spacer; };
  std::vector<size_t> order(children.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort lets equally flexible children keep their order in the stack, so the earlier
  // one chooses first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (isSpacer(a) != isSpacer(b)) return isSpacer(b);
    return flexibility[a] < flexibility[b];
  });
  // Spacers are served last, so their minimum lengths are held back from the other views' shares.
  // Take a height of 100, spacing 8 and two texts of 20 around a spacer of minimum 8: 84 remain
  // after the gaps, the texts are offered 38 and then 56, and the spacer gets the 44 left over.
  double reservedForSpacers = 0;
  size_t viewsLeft = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (isSpacer(i)) {
      reservedForSpacers += children[i]->minLength.value_or(defaultSpacerLength);
    } else {
      ++viewsLeft;
    }
  }
  size_t spacersLeft = children.size() - viewsLeft;
  for (size_t index : order) {
    double share = 0;
    if (!isSpacer(index)) {
      // The divisor counts this view as well, so it is at least 1. What a view leaves unused
      // returns to remaining and raises the shares of those after it.
      share = std::max(0.0, remaining - reservedForSpacers) / static_cast<double>(viewsLeft--);
    } else {
      share = remaining / static_cast<double>(spacersLeft--);
    }
    sizes[index] = measure(*children[index], propose(share), env, axis);
    remaining = std::max(0.0, remaining - along(sizes[index]));
  }
  return sizes;
}

// Old answers must go first: the keys hold the address of a node but not its environment, so a
// different environment, or another tree at the same addresses, would find stale sizes.
Size LayoutEngine::sizeThatFits(const View& view, ProposedSize proposal, const View::Resolved& env) {
  measured_.clear();
  return measure(view, proposal, env, Axis::none);
}

// NaN is neither less than nor greater than a number, which would break the ordering std::map
// depends on. An unset dimension therefore ranks as {0, 0} and a set one as {1, value}, which also
// keeps a proposal of 0 apart from an unset one.
bool LayoutEngine::MeasureKey::operator<(const MeasureKey& o) const {
  // Unset dimensions are NaN: compare their bit patterns' meaning, not with <.
  auto rank = [](double v) { return std::isnan(v) ? std::pair{0, 0.0} : std::pair{1, v}; };
  return std::tie(view, axis) < std::tie(o.view, o.axis) ||
         (std::tie(view, axis) == std::tie(o.view, o.axis) &&
          std::pair{rank(width), rank(height)} < std::pair{rank(o.width), rank(o.height)});
}

// These sizes outlast a layout, unlike measured_. An image that can't be found is remembered as 0
// by 0, so one engine asks the bundle for a name only once.
Size LayoutEngine::naturalImageSize(const std::string& name) {
  auto it = imageSizes_.find(name);
  if (it != imageSizes_.end()) return it->second;
  Size size = bundle_ ? bundle_->imageSize(name).value_or(Size{}) : Size{};
  imageSizes_[name] = size;
  return size;
}

Size LayoutEngine::measure(const View& view, ProposedSize p, const View::Resolved& inherited, Axis parentAxis) {
  // The environment a node sees depends only on its ancestors, so the node alone keys its answer.
  const double unset = std::numeric_limits<double>::quiet_NaN();
  MeasureKey key{&view, p.width.value_or(unset), p.height.value_or(unset), static_cast<int>(parentAxis)};
  if (auto it = measured_.find(key); it != measured_.end()) return it->second;
  // Measuring the node also stores answers for its descendants, so no iterator into the map is
  // held across this call.
  Size size = measureUncached(view, p, inherited, parentAxis);
  measured_[key] = size;
  return size;
}

// Works out a node's size by its kind, asking children through measure so that their answers are
// remembered. The axis tells a spacer which way to stretch; wrappers such as padding pass it on,
// while frames and zStack reset it to none.
Size LayoutEngine::measureUncached(const View& view, ProposedSize p, const View::Resolved& inherited, Axis parentAxis) {
  View::Resolved env = resolvedFor(view, inherited);
  switch (view.kind) {
    case ViewKind::empty: return {};
    case ViewKind::spacer: {
      double minimum = view.minLength.value_or(defaultSpacerLength);
      // In a stack a spacer takes no room across the axis, so it never widens a vStack or
      // heightens an hStack. Outside one it fills the proposal both ways.
      if (parentAxis == Axis::vertical) return {0, std::max(minimum, p.height.value_or(minimum))};
      if (parentAxis == Axis::horizontal) return {std::max(minimum, p.width.value_or(minimum)), 0};
      return {p.width.value_or(0), p.height.value_or(0)};
    }
    case ViewKind::text: return textBlock(view, p, env).size;
    case ViewKind::image: {
      Size natural = naturalImageSize(view.imageName);
      if (!view.resizable) return natural;
      return {p.width.value_or(natural.width), p.height.value_or(natural.height)};
    }
    case ViewKind::aspectRatio: {
      const View& child = view.children.front();
      // The ratio is applied only to a resizable image directly below this node. Other children
      // are measured as if the node weren't there.
      if (child.kind != ViewKind::image || !child.resizable) return measure(child, p, env, parentAxis);
      Size natural = naturalImageSize(child.imageName);
      if (natural.width <= 0 || natural.height <= 0) return {};
      double ratio = natural.width / natural.height;
      // Stacks probe with infinity, and an infinite side can't fix the other one. It counts as
      // unset here, so the size follows from the finite side or the natural size.
      auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
      auto w = finite(p.width);
      auto h = finite(p.height);
      if (!w && !h) return natural;
      if (!w) return {*h * ratio, *h};
      if (!h) return {*w, *w / ratio};
      bool fill = view.contentMode == ContentMode::fill;
      // A 200 by 100 image has ratio 2. In a room of 100 by 100 the proposal's ratio is 1, so fit
      // is bound by the width and gives 100 by 50, while fill is bound by the height and gives 200
      // by 100.
      bool widthBound = (*w / *h < ratio) != fill;
      return widthBound ? Size{*w, *w / ratio} : Size{*h * ratio, *h};
    }
    case ViewKind::fixedFrame: {
      Size child = measure(view.children.front(), {view.width ? view.width : p.width, view.height ? view.height : p.height},
                           env, Axis::none);
      // A set dimension is reported even if the child came out larger or smaller. The child's size
      // counts only where the frame leaves a dimension open.
      return {view.width.value_or(child.width), view.height.value_or(child.height)};
    }
    case ViewKind::flexibleFrame: {
      ProposedSize inner{clampProposal(p.width, view.minWidth, view.maxWidth),
                         clampProposal(p.height, view.minHeight, view.maxHeight)};
      Size child = measure(view.children.front(), inner, env, Axis::none);
      return {flexibleDimension(p.width, view.minWidth, view.maxWidth, child.width),
              flexibleDimension(p.height, view.minHeight, view.maxHeight, child.height)};
    }
    case ViewKind::padding: {
      double left = (view.edges & Edge::leading) ? view.length : 0;
      double right = (view.edges & Edge::trailing) ? view.length : 0;
      double top = (view.edges & Edge::top) ? view.length : 0;
      double bottom = (view.edges & Edge::bottom) ? view.length : 0;
      // An unset proposal stays unset, and padding larger than the room offers the child 0 rather
      // than a negative length.
      auto shrink = [](std::optional<double> v, double by) {
        return v ? std::optional<double>(std::max(0.0, *v - by)) : std::nullopt;
      };
      Size child = measure(view.children.front(), {shrink(p.width, left + right), shrink(p.height, top + bottom)}, env,
                           parentAxis);
      return {child.width + left + right, child.height + top + bottom};
    }
    case ViewKind::environment:
    case ViewKind::containerBackground:
    case ViewKind::widgetURL: return measure(view.children.front(), p, env, parentAxis);
    case ViewKind::vStack:
    case ViewKind::hStack:
    case ViewKind::group: {
      // A group that reaches this point was not dissolved by a stack, so it lays its children out
      // like a vStack.
      bool vertical = view.kind != ViewKind::hStack;
      auto children = stackChildren(view);
      double spacing = view.spacing.value_or(defaultSpacing);
      auto sizes = stackSizes(children, p, env, vertical ? Axis::vertical : Axis::horizontal, spacing);
      Size total;
      for (const auto& s : sizes) {
        if (vertical) {
          total.height += s.height;
          total.width = std::max(total.width, s.width);
        } else {
          total.width += s.width;
          total.height = std::max(total.height, s.height);
        }
      }
      // There is one gap fewer than there are children, and none in an empty stack.
      double gaps = sizes.empty() ? 0 : spacing * static_cast<double>(sizes.size() - 1);
      (vertical ? total.height : total.width) += gaps;
      return total;
    }
    case ViewKind::zStack: {
      Size total;
      for (const View* child : stackChildren(view)) {
        Size s = measure(*child, p, env, Axis::none);
        total.width = std::max(total.width, s.width);
        total.height = std::max(total.height, s.height);
      }
      return total;
    }
  }
  return {};
}

// Records the node's frame and environment in out, then gives each child a frame and recurses. The
// frame is final: a node positions its children within it but doesn't change it.
void LayoutEngine::place(const View& view, Rect frame, const View::Resolved& inherited, Axis parentAxis,
                         LaidOutView& out) {
  View::Resolved env = resolvedFor(view, inherited);
  out.view = &view;
  out.frame = frame;
  out.environment = env;
  auto placeChild = [&](const View& child, Rect childFrame, Axis axis) {
    // The reference to the new element holds during the recursion, which grows only that element's
    // own children. A later sibling may move it, but by then its subtree is finished.
    out.children.emplace_back();
    place(child, childFrame, env, axis, out.children.back());
  };
  auto aligned = [&](Size content, Alignment a) {
    return Rect{frame.x + offsetFor(a.horizontal, frame.width, content.width),
                frame.y + offsetFor(a.vertical, frame.height, content.height), content.width, content.height};
  };
  switch (view.kind) {
    case ViewKind::empty:
    case ViewKind::spacer:
    case ViewKind::image: return;
    case ViewKind::text: out.text = textBlock(view, {frame.width, frame.height}, env); return;
    case ViewKind::aspectRatio:
    case ViewKind::environment:
    case ViewKind::containerBackground:
    case ViewKind::widgetURL: placeChild(view.children.front(), frame, parentAxis); return;
    case ViewKind::fixedFrame:
    case ViewKind::flexibleFrame: {
      ProposedSize inner{frame.width, frame.height};
      if (view.kind == ViewKind::flexibleFrame) {
        inner = {clampProposal(frame.width, view.minWidth, view.maxWidth),
                 clampProposal(frame.height, view.minHeight, view.maxHeight)};
      }
      // The child is measured against the frame's final size, which may differ from the first
      // proposal, and then aligned by the size it chose. It may be larger than the frame and
      // overlap its edges.
      Size child = measure(view.children.front(), inner, env, Axis::none);
      placeChild(view.children.front(), aligned(child, view.alignment), Axis::none);
      return;
    }
    case ViewKind::padding: {
      double left = (view.edges & Edge::leading) ? view.length : 0;
      double right = (view.edges & Edge::trailing) ? view.length : 0;
      double top = (view.edges & Edge::top) ? view.length : 0;
      double bottom = (view.edges & Edge::bottom) ? view.length : 0;
      placeChild(view.children.front(),
                 Rect{frame.x + left, frame.y + top, std::max(0.0, frame.width - left - right),
                      std::max(0.0, frame.height - top - bottom)},
                 parentAxis);
      return;
    }
    case ViewKind::vStack:
    case ViewKind::hStack:
    case ViewKind::group: {
      bool vertical = view.kind != ViewKind::hStack;
      Axis axis = vertical ? Axis::vertical : Axis::horizontal;
      auto children = stackChildren(view);
      double spacing = view.spacing.value_or(defaultSpacing);
      // The shares are worked out again from the final frame, so flexible children fill the length
      // the stack really has.
      auto sizes = stackSizes(children, {frame.width, frame.height}, env, axis, spacing);
      double cursor = vertical ? frame.y : frame.x;
      for (size_t i = 0; i < children.size(); ++i) {
        Size s = sizes[i];
        Rect r;
        if (vertical) {
          // Across the axis each child is aligned by its own size; along it the cursor moves on by
          // the child's length and one gap.
          r = {frame.x + offsetFor(view.alignment.horizontal, frame.width, s.width), cursor, s.width, s.height};
          cursor += s.height + spacing;
        } else {
          r = {cursor, frame.y + offsetFor(view.alignment.vertical, frame.height, s.height), s.width, s.height};
          cursor += s.width + spacing;
        }
        placeChild(*children[i], r, axis);
      }
      return;
    }
    case ViewKind::zStack: {
      for (const View* child : stackChildren(view)) {
        // Each layer is offered the whole frame and aligned separately, so the size of one has no
        // effect on the others.
        Size s = measure(*child, {frame.width, frame.height}, env, Axis::none);
        placeChild(*child, aligned(s, view.alignment), Axis::none);
      }
      return;
    }
  }
}

LaidOutView LayoutEngine::layout(const View& root, Rect bounds) {
  measured_.clear();
  Size size = measure(root, {bounds.width, bounds.height}, {}, Axis::none);
  // The widget centres its content in the room it has.
  Rect frame{bounds.x + (bounds.width - std::min(size.width, bounds.width)) / 2,
             bounds.y + (bounds.height - std::min(size.height, bounds.height)) / 2, std::min(size.width, bounds.width),
             std::min(size.height, bounds.height)};
  LaidOutView out;
  place(root, frame, {}, Axis::none, out);
  return out;
}

}  // namespace wk
