/*
 * Turns a view tree into one SVG string. render lays the tree out, has a Drawing write the placed
 * text and image nodes into its own buffer, then assembles the document around that buffer: fonts,
 * clip shape, optional link, background, drawn content. The walk also collects the bundle fonts
 * the texts use, so drawing must finish before the font rules are written, although they come
 * earlier in the output. Images and fonts are inlined as base64 data, so the picture needs no
 * bundle file beside it.
 */
#include "platform/widgetkit/SvgRenderer.h"

#include "platform/foundation/Base64.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace wk {
namespace {

// Writes a number with at most two decimals: 12.50 becomes 12.5 and 100.00 becomes 100. NaN and
// infinity come out as 0, since SVG has no notation for them.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::isfinite(v) ? v : 0.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // The point has stopped the stripping of zeros, so those of a whole number such as 100 survive.
  if (s.back() == '.') s.pop_back();
  return s;
}

// An opaque colour gets no attribute because SVG already defaults to 1; a negative opacity is
// clamped to 0. The leading space lets the result follow another attribute directly.
std::string opacityAttribute(const Color& c, const char* name) {
  if (c.opacity >= 1) return {};
  return std::string(" ") + name + "=\"" + number(std::max(0.0, c.opacity)) + "\"";
}

// Serves one picture: the buffer and the font map only grow and nothing resets them, so render
// makes a new Drawing each time.
class Drawing {
 public:
  Drawing(const ResourceBundle* bundle, const Environment& env) : bundle_(bundle), env_(env) {}

  // Goes depth first, siblings in order. SVG paints later elements over earlier ones, so this
  // order is also the stacking order. Other kinds draw nothing themselves but still pass on to
  // their children; a node without a view ends its branch.
  void draw(const LaidOutView& node) {
    if (node.view == nullptr) return;
    if (node.view->kind == ViewKind::text && node.text) drawText(node);
    if (node.view->kind == ViewKind::image) drawImage(node);
    for (const auto& child : node.children) draw(child);
  }

  std::string str() const { return out_.str(); }

  // The bundle's fonts that the drawn texts use, each once, by PostScript name.
  const std::map<std::string, ResolvedFont>& fontsUsed() const { return fonts_; }

 private:
  void drawText(const LaidOutView& node) {
    const TextBlock& block = *node.text;
    // A font measured with a system face has no bundle file to embed, so it is not recorded.
    if (block.font.fromBundle) fonts_.emplace(block.font.postScriptName, block.font);
    // Unstyled text takes the label colour of the appearance.
    Color fill = node.environment.foregroundStyle.value_or(env_.colorScheme == ColorScheme::dark ? Color::white()
                                                                                                : Color::black());
    out_ << "  <text font-family=\"" << escapeXml(block.font.family) << ", 'DejaVu Sans', sans-serif\" font-weight=\""
         << block.font.weight << "\" font-size=\"" << number(block.fontSize) << "\" fill=\"" << fill.hexRGB() << "\""
         << opacityAttribute(fill, "fill-opacity") << ">\n";
    // SVG places text by its baseline, so the first line sits one ascent below the frame's top.
    // With a top of 16, an ascent of 12 and a line height of 18, the baselines are 28 and 46.
    double y = node.frame.y + block.ascent;
    for (const auto& line : block.lines) {
      out_ << "    <tspan x=\"" << number(node.frame.x) << "\" y=\"" << number(y) << "\"";
      // The viewer squeezes a line that is still too wide into the available width. Lines that fit
      // get no textLength, because it would stretch them.
      if (line.width > block.availableWidth) {
        out_ << " textLength=\"" << number(block.availableWidth) << "\" lengthAdjust=\"spacingAndGlyphs\"";
      }
      out_ << ">" << escapeXml(line.text) << "</tspan>\n";
      y += block.lineHeight;
    }
    out_ << "  </text>\n";
  }

  void drawImage(const LaidOutView& node) {
    if (bundle_ == nullptr) return;
    auto path = bundle_->imagePath(node.view->imageName);
    // A missing asset leaves a gap in the picture; the rest is still drawn.
    if (!path) return;
    std::ifstream in(*path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    const char* type = path->extension() == ".svg" ? "image/svg+xml" : "image/png";
    // The meet setting scales the image to fit inside its frame, centred, with its proportions
    // kept.
    out_ << "  <image x=\"" << number(node.frame.x) << "\" y=\"" << number(node.frame.y) << "\" width=\""
         << number(node.frame.width) << "\" height=\"" << number(node.frame.height)
         << "\" preserveAspectRatio=\"xMidYMid meet\" href=\"data:" << type << ";base64," << ns::base64::encode(data.str())
         << "\"/>\n";
  }

  // Borrowed, not owned, so the bundle must outlive the drawing.
  const ResourceBundle* bundle_;
  Environment env_;
  std::ostringstream out_;
  std::map<std::string, ResolvedFont> fonts_;
};

// The fonts travel inside the picture, so that every viewer sets the texts in the faces they were
// measured with (the font licence allows embedding).
std::string embeddedFonts(const ResourceBundle* bundle, const std::map<std::string, ResolvedFont>& fonts) {
  if (bundle == nullptr) return {};
  std::ostringstream css;
  for (const auto& [name, font] : fonts) {
    auto path = bundle->fontPath(name);
    // A font file that is missing, unreadable or empty is skipped, and its texts fall to the next
    // family named in their font-family list.
    if (!path) continue;
    std::ifstream in(*path, std::ios::binary);
    if (!in) continue;
    std::stringstream data;
    data << in.rdbuf();
    if (data.str().empty()) continue;
    bool otf = path->extension() == ".otf";
    // Family and weight repeat what drawText puts on the text elements. The viewer pairs text and
    // face by these two, so change both places together.
    css << "    @font-face { font-family: \"" << escapeXml(font.family) << "\"; font-weight: " << font.weight
        << "; font-style: normal; src: url(\"data:" << (otf ? "font/otf" : "font/ttf") << ";base64,"
        << ns::base64::encode(data.str()) << "\") format(\"" << (otf ? "opentype" : "truetype") << "\"); }\n";
  }
  std::string rules = css.str();
  if (rules.empty()) return {};
  return "  <defs><style>\n" + rules + "  </style></defs>\n";
}

}  // namespace

// Replacing both kinds of quote makes the result fit attribute values as well as element text. One
// pass over the input means the ampersands of the added entities are not escaped again.
std::string escapeXml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

LaidOutView SvgRenderer::layout(const View& root, WidgetFamily family) {
  Size size = displaySize(family);
  LayoutEngine engine(metrics_, bundle_);
  // The margin comes off both sides: a width of 170 would leave 170 - 2 * 16 = 138, starting at x
  // 16.
  return engine.layout(root, Rect{contentMargin, contentMargin, size.width - 2 * contentMargin,
                                  size.height - 2 * contentMargin});
}

std::string SvgRenderer::render(const View& root, const Environment& environment) {
  Size size = displaySize(environment.widgetFamily);
  LaidOutView placed = layout(root, environment.widgetFamily);
  // Without a container background the system's own widget background shows.
  Color background = root.widgetBackground().value_or(environment.colorScheme == ColorScheme::dark
                                                          ? Color{0.11, 0.11, 0.12, 1}
                                                          : Color::white());
  Drawing drawing(bundle_, environment);
  drawing.draw(placed);

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(size.width) << "\" height=\""
      << number(size.height) << "\" viewBox=\"0 0 " << number(size.width) << " " << number(size.height) << "\">\n";
  svg << embeddedFonts(bundle_, drawing.fontsUsed());
  svg << "  <clipPath id=\"widget\"><rect width=\"" << number(size.width) << "\" height=\"" << number(size.height)
      << "\" rx=\"" << number(cornerRadius) << "\"/></clipPath>\n";
  auto link = root.widgetLink();
  // The link encloses the whole clipped group, and the closing tag depends on the same test so
  // that the XML stays balanced.
  if (link) svg << "  <a href=\"" << escapeXml(*link) << "\">\n";
  svg << "  <g clip-path=\"url(#widget)\">\n";
  // The background is painted first, beneath the content, and inside the group so that the clip
  // rounds its corners too.
  svg << "  <rect width=\"" << number(size.width) << "\" height=\"" << number(size.height) << "\" fill=\""
      << background.hexRGB() << "\"" << opacityAttribute(background, "fill-opacity") << "/>\n";
  svg << drawing.str();
  svg << "  </g>\n";
  if (link) svg << "  </a>\n";
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace wk
