/*
 * Builds view trees and answers questions about them. The builders at the end make the leaves and
 * containers; most modifiers copy the view into a new outer node, so the last one applied ends up
 * outermost. Environment modifiers go through withEnvironment, which may reuse an existing node.
 * visit walks a finished tree from the root and works out the settings in force at each node, and
 * all, widgetLink and widgetBackground are searches built on that walk.
 */
#include "platform/widgetkit/View.h"

namespace wk {

// Copies the whole subtree into the wrapper, so the original stays unchanged and each modifier
// costs time in proportion to the tree beneath it.
View View::wrapped(ViewKind wrapperKind) const {
  View outer;
  outer.kind = wrapperKind;
  outer.children.push_back(*this);
  return outer;
}

// Setting a font and then a line limit gives one node holding both. Setting font A and then font B
// gives two, with A inside, so A still wins in visit.
View View::withEnvironment(const std::function<void(EnvironmentChanges&)>& set,
                           const std::function<bool(const EnvironmentChanges&)>& isSet) const {
  // Consecutive environment modifiers share one node while they set different values: the
  // innermost setting of a value wins either way, so merging keeps the meaning.
  if (kind == ViewKind::environment && !isSet(environment)) {
    // Only reached when the value is unset here; writing over a set one would let the outer
    // modifier beat the inner.
    View merged = *this;
    set(merged.environment);
    return merged;
  }
  View outer = wrapped(ViewKind::environment);
  set(outer.environment);
  return outer;
}

// Adds no wrapper but marks a copy of this very node. Apply it to the image before any wrapping
// modifier, or the flag lands on the wrapper instead.
View View::resizableImage() const {
  View copy = *this;
  copy.resizable = true;
  return copy;
}

View View::aspectRatio(ContentMode mode) const {
  View outer = wrapped(ViewKind::aspectRatio);
  outer.contentMode = mode;
  return outer;
}

View View::frame(double fixedWidth, double fixedHeight, Alignment align) const {
  View outer = wrapped(ViewKind::fixedFrame);
  outer.width = fixedWidth;
  outer.height = fixedHeight;
  outer.alignment = align;
  return outer;
}

// Bounds left unset stay unset in the node, which keeps them distinct from a bound of 0.
View View::frame(const Flexible& flexible) const {
  View outer = wrapped(ViewKind::flexibleFrame);
  outer.minWidth = flexible.minWidth;
  outer.maxWidth = flexible.maxWidth;
  outer.minHeight = flexible.minHeight;
  outer.maxHeight = flexible.maxHeight;
  outer.alignment = flexible.alignment;
  return outer;
}

// The edges are a bit set sharing one amount: leading and trailing together are 2 | 8 = 10.
View View::padding(unsigned edgeSet, double amount) const {
  View outer = wrapped(ViewKind::padding);
  outer.edges = edgeSet;
  outer.length = amount;
  return outer;
}

View View::font(Font value) const {
  return withEnvironment([&](EnvironmentChanges& e) { e.font = value; },
                         [](const EnvironmentChanges& e) { return e.font.has_value(); });
}

View View::lineLimit(int value) const {
  return withEnvironment([&](EnvironmentChanges& e) { e.lineLimit = value; },
                         [](const EnvironmentChanges& e) { return e.lineLimit.has_value(); });
}

View View::minimumScaleFactor(double value) const {
  return withEnvironment([&](EnvironmentChanges& e) { e.minimumScaleFactor = value; },
                         [](const EnvironmentChanges& e) { return e.minimumScaleFactor.has_value(); });
}

View View::allowsTightening(bool value) const {
  return withEnvironment([&](EnvironmentChanges& e) { e.allowsTightening = value; },
                         [](const EnvironmentChanges& e) { return e.allowsTightening.has_value(); });
}

View View::foregroundStyle(Color value) const {
  return withEnvironment([&](EnvironmentChanges& e) { e.foregroundStyle = value; },
                         [](const EnvironmentChanges& e) { return e.foregroundStyle.has_value(); });
}

View View::containerBackground(Color value) const {
  View outer = wrapped(ViewKind::containerBackground);
  outer.background = value;
  return outer;
}

View View::widgetURL(std::string link) const {
  View outer = wrapped(ViewKind::widgetURL);
  outer.url = std::move(link);
  return outer;
}

// Starts from the defaults of Resolved: no font, line limit or colour, a scale factor of 1 and no
// tightening.
void View::visit(const std::function<void(const View&, const Resolved&)>& fn) const { visit(fn, Resolved{}); }

void View::visit(const std::function<void(const View&, const Resolved&)>& fn, const Resolved& inherited) const {
  // A copy for this branch, so what one child's subtree sets never reaches its siblings.
  Resolved here = inherited;
  if (kind == ViewKind::environment) {
    // Walking down, a nearer modifier replaces what an outer one set.
    if (environment.font) here.font = environment.font;
    if (environment.lineLimit) here.lineLimit = environment.lineLimit;
    // This and the next field have plain defaults in Resolved, so the set value is unwrapped
    // rather than assigned as an optional.
    if (environment.minimumScaleFactor) here.minimumScaleFactor = *environment.minimumScaleFactor;
    if (environment.allowsTightening) here.allowsTightening = *environment.allowsTightening;
    if (environment.foregroundStyle) here.foregroundStyle = environment.foregroundStyle;
  }
  // Called before the children and after this node's own changes, so an environment node is
  // reported with its settings already applied.
  fn(*this, here);
  for (const auto& child : children) child.visit(fn, here);
}

// The pointers lead into this tree: they hold only while it lives and its child lists are
// unchanged, so do not keep the result of a call on a temporary.
std::vector<const View*> View::all(ViewKind wanted) const {
  std::vector<const View*> found;
  visit([&](const View& v, const Resolved&) {
    if (v.kind == wanted) found.push_back(&v);
  });
  return found;
}

std::optional<std::string> View::widgetLink() const {
  auto links = all(ViewKind::widgetURL);
  if (links.empty()) return std::nullopt;
  // Parents are visited before children, so the first match is the outermost on its branch;
  // between sibling branches the earlier one wins. The link is copied out and may outlive the
  // tree.
  return links.front()->url;
}

std::optional<Color> View::widgetBackground() const {
  auto backgrounds = all(ViewKind::containerBackground);
  if (backgrounds.empty()) return std::nullopt;
  // The same first-match rule as for the link: a background nested inside another is ignored.
  return backgrounds.front()->background;
}

namespace {

// Shared by the stacks and Group, so that they differ only in kind and defaults. The children are
// taken by value and moved in, which spares a second copy of their subtrees.
View container(ViewKind kind, Alignment alignment, std::optional<double> spacing, std::vector<View> children) {
  View v;
  v.kind = kind;
  v.alignment = alignment;
  v.spacing = spacing;
  v.children = std::move(children);
  return v;
}

}  // namespace

View VStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children) {
  return container(ViewKind::vStack, alignment, spacing, std::move(children));
}

View HStack(Alignment alignment, std::optional<double> spacing, std::vector<View> children) {
  return container(ViewKind::hStack, alignment, spacing, std::move(children));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  // Spacing stays unset because the children lie over each other rather than in a row.
  return container(ViewKind::zStack, alignment, std::nullopt, std::move(children));
}

View Group(std::vector<View> children) {
  return container(ViewKind::group, Alignment::center(), std::nullopt, std::move(children));
}

// An unset minimum is kept as such, so it can be told apart from an explicit 0.
View Spacer(std::optional<double> minLength) {
  View v;
  v.kind = ViewKind::spacer;
  v.minLength = minLength;
  return v;
}

View Text(std::string content) {
  View v;
  v.kind = ViewKind::text;
  v.text = std::move(content);
  return v;
}

// Stores only the asset's name; no file is touched here, so a wrong name does not show while the
// tree is built.
View Image(std::string assetName) {
  View v;
  v.kind = ViewKind::image;
  v.imageName = std::move(assetName);
  return v;
}

}  // namespace wk
