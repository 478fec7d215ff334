// Shapes and pictures of the office-free renderer: frames, group transforms, outlines, vector
// outlines for non-rectangular presets and custom geometry, and embedded images as data URLs.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QByteArray>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Slides/PPTXFormat.h"
#include "Slides/PPTXRenderer.h"

namespace qv {

namespace {

using X = PPTXReader;
using pptxfmt::fixed;

// A missing node, a missing attribute and text that X::number rejects all read as 0 here, so
// callers can't tell absent from zero. Where that matters, they test the node first or guard
// against 0 before dividing.
double attr(pugi::xml_node n, const char* name) { return X::number(n.attribute(name).value()).value_or(0); }

// Presets that shape() draws as a CSS box with the text inside it. Ellipse, roundRect and
// flowChartAlternateProcess get a corner radius there; the others come out as square-cornered
// rectangles and aren't counted as approximated.
const std::set<std::string, std::less<>>& boxSet() {
  static const std::set<std::string, std::less<>> s = {"rect",           "roundRect",        "ellipse",
                                                       "snip1Rect",      "round2SameRect",   "flowChartProcess",
                                                       "flowChartAlternateProcess", "frame"};
  return s;
}

// geometrySVG() draws each of these as one straight diagonal of the box, the bent and curved
// connectors too.
const std::set<std::string, std::less<>>& lineSet() {
  static const std::set<std::string, std::less<>> s = {"line", "straightConnector1", "bentConnector2",
                                                       "bentConnector3", "curvedConnector3"};
  return s;
}

using Points = std::vector<std::pair<double, double>>;
// Corner points as fractions of the box, x to the right and y downwards, which geometrySVG()
// multiplies by the pixel size: on a 200 pixel wide box the 0.8 of homePlate lands at 160. The
// proportions are fixed; adjustment values in the slide don't change them.
const std::map<std::string, Points, std::less<>>& polygons() {
  static const std::map<std::string, Points, std::less<>> m = [] {
    std::map<std::string, Points, std::less<>> t;
    t["triangle"] = {{0.5, 0}, {1, 1}, {0, 1}};
    t["rtTriangle"] = {{0, 0}, {1, 1}, {0, 1}};
    t["diamond"] = t["flowChartDecision"] = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}};
    t["parallelogram"] = {{0.25, 0}, {1, 0}, {0.75, 1}, {0, 1}};
    t["trapezoid"] = {{0.25, 0}, {0.75, 0}, {1, 1}, {0, 1}};
    t["homePlate"] = {{0, 0}, {0.8, 0}, {1, 0.5}, {0.8, 1}, {0, 1}};
    t["chevron"] = {{0, 0}, {0.8, 0}, {1, 0.5}, {0.8, 1}, {0, 1}, {0.2, 0.5}};
    t["pentagon"] = {{0.5, 0}, {1, 0.38}, {0.81, 1}, {0.19, 1}, {0, 0.38}};
    t["hexagon"] = {{0.25, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0.25, 1}, {0, 0.5}};
    t["octagon"] = {{0.29, 0}, {0.71, 0}, {1, 0.29}, {1, 0.71}, {0.71, 1}, {0.29, 1}, {0, 0.71}, {0, 0.29}};
    t["rightArrow"] = {{0, 0.25}, {0.7, 0.25}, {0.7, 0}, {1, 0.5}, {0.7, 1}, {0.7, 0.75}, {0, 0.75}};
    t["leftArrow"] = {{1, 0.25}, {0.3, 0.25}, {0.3, 0}, {0, 0.5}, {0.3, 1}, {0.3, 0.75}, {1, 0.75}};
    t["upArrow"] = {{0.25, 1}, {0.25, 0.3}, {0, 0.3}, {0.5, 0}, {1, 0.3}, {0.75, 0.3}, {0.75, 1}};
    t["downArrow"] = {{0.25, 0}, {0.25, 0.7}, {0, 0.7}, {0.5, 1}, {1, 0.7}, {0.75, 0.7}, {0.75, 0}};
    t["plus"] = t["mathPlus"] = {{0.35, 0}, {0.65, 0}, {0.65, 0.35}, {1, 0.35}, {1, 0.65}, {0.65, 0.65},
                                 {0.65, 1}, {0.35, 1}, {0.35, 0.65}, {0, 0.65}, {0, 0.35}, {0.35, 0.35}};
    return t;
  }();
  return m;
}

// An integer reference index greater than 0 ("idx" missing reads "0").
bool positiveIdx(pugi::xml_node ref) {
  const std::string_view v = ref.attribute("idx") ? ref.attribute("idx").value() : "0";
  long long n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number must fill the whole text, so "2x", an empty string and an overflowing value count
  // as no reference, just like 0.
  return r.ec == std::errc() && r.ptr == v.data() + v.size() && n > 0;
}

// The frame of a shape: its own spPr/xfrm, else the first inherited placeholder's.
std::optional<PPTXRenderer::Box> frameOf(pugi::xml_node element, const std::vector<pugi::xml_node>& parents,
                                         bool isPlaceholder) {
  // The first xfrm found decides, even when box() then rejects it for a missing off or ext: the
  // search doesn't go on to the next parent.
  if (pugi::xml_node own = X::firstChild(X::firstChild(element, "spPr"), "xfrm")) return PPTXRenderer::box(own);
  if (!isPlaceholder) return std::nullopt;
  for (pugi::xml_node p : parents)
    if (pugi::xml_node xfrm = X::firstChild(X::firstChild(p, "spPr"), "xfrm")) return PPTXRenderer::box(xfrm);
  return std::nullopt;
}

// The corner size of a rounded rectangle in 100000ths of the shorter side: the last word of the
// first gd formula, so "val 25000" gives 25000. With no gd or no number there, 16667 applies,
// about a sixth of the side.
double adjust(pugi::xml_node spPr) {
  const pugi::xml_node gd = X::firstDescendant(spPr, "gd");
  const std::string_view f = gd.attribute("fmla").value();
  const auto space = f.rfind(' ');
  const std::string_view last = space == std::string_view::npos ? f : f.substr(space + 1);
  return X::number(last).value_or(16667);
}

// The trailing space lets customPath() join points and commands without separators.
std::string point(double x, double y) { return fixed(x, 2) + " " + fixed(y, 2) + " "; }

}  // namespace

// Reads the frame in the EMU of its own parent; callers still have to run it through
// GroupXf::place(). Without both a position and a size there is no box, while bad numbers inside
// them read as 0.
std::optional<PPTXRenderer::Box> PPTXRenderer::box(pugi::xml_node xfrm) {
  if (!xfrm) return std::nullopt;
  const pugi::xml_node off = X::firstChild(xfrm, "off"), ext = X::firstChild(xfrm, "ext");
  if (!off || !ext) return std::nullopt;
  Box b;
  b.x = attr(off, "x");
  b.y = attr(off, "y");
  b.w = attr(ext, "cx");
  b.h = attr(ext, "cy");
  // The file counts rotation in 60000ths of a degree: 5400000 becomes 90.
  b.rot = attr(xfrm, "rot") / 60000;
  b.flipH = std::string_view(xfrm.attribute("flipH").value()) == "1";
  b.flipV = std::string_view(xfrm.attribute("flipV").value()) == "1";
  return b;
}

// Moves and scales the frame only; rotation and flips pass through unchanged.
PPTXRenderer::Box PPTXRenderer::GroupXf::place(Box b) const {
  b.x = ox + sx * b.x;
  b.y = oy + sy * b.y;
  b.w = sx * b.w;
  b.h = sy * b.h;
  return b;
}

// Combines this transform with a nested group's. A child coordinate X sits at off + (X - chOff) *
// g in the group's parent, and the outer transform is applied to that. From the identity, with off
// 1000, ext 2000, chOff 500 and chExt 1000, g is 2 and ox is 0, so child X 500 lands at 1000, the
// group's left edge, and 1500 at 3000, its right edge.
PPTXRenderer::GroupXf PPTXRenderer::GroupXf::group(pugi::xml_node xfrm) const {
  const pugi::xml_node off = X::firstChild(xfrm, "off"), ext = X::firstChild(xfrm, "ext");
  const pugi::xml_node chOff = X::firstChild(xfrm, "chOff"), chExt = X::firstChild(xfrm, "chExt");
  const double chCx = attr(chExt, "cx"), chCy = attr(chExt, "cy");
  // A child extent that is zero or missing means no scaling, which also avoids a division by zero.
  const double gx = chCx > 0 ? attr(ext, "cx") / chCx : 1;
  const double gy = chCy > 0 ? attr(ext, "cy") / chCy : 1;
  return GroupXf{ox + sx * (attr(off, "x") - attr(chOff, "x") * gx), oy + sy * (attr(off, "y") - attr(chOff, "y") * gy),
                 sx * gx, sy * gy};
}

// Turns slide EMU into pixels with k_: at 1920 / 12192000, an x of 1219200 gives left:192.00px.
// Negative sizes are written as 0, since CSS rejects a negative width or height.
std::string PPTXRenderer::css(const Box& b) const {
  std::string out = "left:" + fixed(b.x * k_, 2) + "px;top:" + fixed(b.y * k_, 2) +
                    "px;width:" + fixed(b.w > 0 ? b.w * k_ : 0, 2) + "px;height:" + fixed(b.h > 0 ? b.h * k_ : 0, 2) +
                    "px;";
  if (b.rot != 0 || b.flipH || b.flipV) {
    std::vector<std::string> parts;
    // The order matters: CSS applies the rightmost function first, so the shape is mirrored in its
    // own frame and then rotated. With the flips in front, a flipped shape would turn the other
    // way.
    if (b.rot != 0) parts.push_back("rotate(" + fixed(b.rot, 3) + "deg)");
    if (b.flipH) parts.push_back("scaleX(-1)");
    if (b.flipV) parts.push_back("scaleY(-1)");
    out += "transform:";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
    out += ";";
  }
  return out;
}

// Returns the same outline twice, as a CSS border for boxes and as a stroke for SVG paths; either
// both are set or neither is.
PPTXRenderer::Line PPTXRenderer::lineCSS(pugi::xml_node spPr, pugi::xml_node style, const Ctx& ctx) const {
  const pugi::xml_node ln = X::firstChild(spPr, "ln");
  // An explicit noFill has to end the search here, or the style's lnRef below would bring the
  // outline back.
  if (ln && X::firstChild(ln, "noFill")) return {};
  std::optional<std::string> colour;
  if (pugi::xml_node solid = X::firstChild(ln, "solidFill")) colour = color(solid, ctx);
  // The style's line counts only when the shape's own solidFill gave no colour.
  if (!colour && style)
    if (pugi::xml_node lnRef = X::firstChild(style, "lnRef"); lnRef && positiveIdx(lnRef)) colour = color(lnRef, ctx);
  if (!colour) return {};
  const auto w = ln ? X::number(ln.attribute("w").value()) : std::nullopt;
  // A line without a width gets 9525 EMU, 1.5 pixels on a slide 12192000 EMU wide; thin ones are
  // raised to 0.75 pixels.
  const double width = std::max(w.value_or(9525) * k_, 0.75);
  const pugi::xml_node dash = X::firstChild(ln, "prstDash");
  // Every dash preset other than "solid" becomes the same dashed line.
  const bool dashed = ln && dash && dash.attribute("val") && std::string_view(dash.attribute("val").value()) != "solid";
  return Line{"border:" + fixed(width, 2) + "px " + (dashed ? "dashed" : "solid") + " " + *colour + ";",
              Stroke{*colour, width, dashed}};
}

// Joins all path elements of a custom geometry into one SVG path string in pixels, w by h being
// the shape's pixel size.
std::optional<std::string> PPTXRenderer::customPath(pugi::xml_node cust, double w, double h) const {
  std::string out;
  for (pugi::xml_node path : X::descendants(cust, "path")) {
    // Each path has its own coordinate space, stretched to the shape: with a path width of 200 on
    // a 100 pixel wide shape, x 50 becomes 25. A path that states no size is taken to be in EMU
    // and scaled by k_.
    const double pw = attr(path, "w"), ph = attr(path, "h");
    const double sx = pw > 0 ? w / pw : k_, sy = ph > 0 ? h / ph : k_;
    const auto pt = [&](pugi::xml_node p) { return point(sx * attr(p, "x"), sy * attr(p, "y")); };
    QV_GCC12_STRING_COPY_QUIET_BEGIN
    for (pugi::xml_node cmd : path.children()) {
      if (cmd.type() != pugi::node_element) continue;
      const std::string_view name = X::localName(cmd.name());
      const auto pts = X::children(cmd, "pt");
      // A command with the wrong number of points is dropped, which also keeps the pts indexes in
      // range. Other commands add nothing, so the outline goes on from the last point drawn.
      if (name == "moveTo" && !pts.empty())
        out += "M" + pt(pts[0]);
      else if (name == "lnTo" && !pts.empty())
        out += "L" + pt(pts[0]);
      else if (name == "cubicBezTo" && pts.size() == 3)
        out += "C" + pt(pts[0]) + pt(pts[1]) + pt(pts[2]);
      else if (name == "quadBezTo" && pts.size() == 2)
        out += "Q" + pt(pts[0]) + pt(pts[1]);
      else if (name == "close")
        out += "Z ";
    }
    QV_GCC12_QUIET_END
  }
  // Having nothing to draw is reported as no path, so that shape() falls back to a rectangle.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> PPTXRenderer::geometrySVG(const std::optional<std::string>& geom, pugi::xml_node cust,
                                                     const Box& b, const std::optional<std::string>& fill,
                                                     const std::optional<Stroke>& line) const {
  // A view box with a zero side would switch off drawing of the svg, hence the small minimum.
  const double W = std::max(b.w * k_, 0.01), H = std::max(b.h * k_, 0.01);
  std::string d;
  if (cust) {
    auto p = customPath(cust, W, H);
    if (!p) return std::nullopt;
    d = *p;
  } else if (!geom) {
    return std::nullopt;
  } else if (lineSet().count(*geom)) {
    // Runs from top left to bottom right; lines sloping the other way depend on the flips that
    // css() puts into the transform.
    d = "M0 0 L" + fixed(W, 2) + " " + fixed(H, 2);
  } else if (auto it = polygons().find(*geom); it != polygons().end()) {
    d = "M";
    // A triangle on 100 by 50 pixels gives "M50.00 0.00 L100.00 50.00 L0.00 50.00 Z".
    for (std::size_t i = 0; i < it->second.size(); ++i)
      d += (i ? " L" : "") + fixed(W * it->second[i].first, 2) + " " + fixed(H * it->second[i].second, 2);
    d += " Z";
  } else {
    return std::nullopt;
  }
  std::string fillColor = "none";
  const bool lineLike = geom && (geom->find("onnector") != std::string::npos || *geom == "line");
  if (!lineLike && fill) {
    // The fill arrives as a CSS declaration, but the SVG attribute needs the bare value:
    // "background:#FF0000;" yields "#FF0000". Gradients and url() images aren't valid there in
    // their CSS form, so the fill stays "none".
    const auto at = fill->find("background:");
    if (at != std::string::npos) {
      std::size_t start = at + 11;
      while (start < fill->size() && (*fill)[start] == ' ') ++start;
      const auto semi = fill->find(';', start);
      if (semi != std::string::npos && semi > start) {
        const std::string value = fill->substr(start, semi - start);
        if (value.find("gradient") == std::string::npos && value.find("url(") == std::string::npos) fillColor = value;
      }
    }
  }
  const std::string stroke = line ? "stroke=\"" + line->color + "\" stroke-width=\"" + fixed(line->width, 2) + "\"" +
                                        (line->dash ? " stroke-dasharray=\"6 4\"" : "")
                                  : std::string("stroke=\"none\"");
  // A zero-sized svg element isn't painted at all: a straight line of no height would vanish, so
  // its box is at least one pixel each way (the view box keeps the drawing's own size).
  Box shown = b;
  if (shown.w * k_ < 1) shown.w = 1 / k_;
  if (shown.h * k_ < 1) shown.h = 1 / k_;
  // preserveAspectRatio="none" lets the drawing stretch to the enlarged box, and the non-scaling
  // stroke keeps its width: a flat line with a 0.01 high view box in a 1 pixel box is scaled 100
  // times vertically.
  return "<svg class=\"geo\" style=\"" + css(shown) + "overflow:visible\" viewBox=\"0 0 " + fixed(W, 2) + " " +
         fixed(H, 2) + "\" preserveAspectRatio=\"none\"><path d=\"" + d + "\" fill=\"" + fillColor + "\" " + stroke +
         " vector-effect=\"non-scaling-stroke\"/></svg>";
}

std::optional<PPTXRenderer::Placed> PPTXRenderer::placed(pugi::xml_node element, const Ctx& ctx,
                                                         const GroupXf& xf) const {
  Placed out;
  out.ph = placeholder(element);
  // The parents must be collected before frameOf() runs, since a placeholder without its own xfrm
  // takes its frame from them.
  if (out.ph) out.parents = inherited(*out.ph, ctx);
  const auto frame = frameOf(element, out.parents, out.ph.has_value());
  if (!frame) return std::nullopt;
  // An inherited frame goes through the caller's group transform just like the shape's own.
  out.box = xf.place(*frame);
  return out;
}

// Resolves frame, fill, outline and text first, then picks one of three drawings: a CSS box, an
// SVG outline, or a counted plain rectangle. An empty result means there is nothing to show.
std::string PPTXRenderer::shape(pugi::xml_node sp, const std::string& part, const Ctx& ctx, const GroupXf& xf) {
  const auto at = placed(sp, ctx, xf);
  if (!at) return {};
  const auto& [ph, parents, B] = *at;
  const pugi::xml_node spPr = X::firstChild(sp, "spPr"), style = X::firstChild(sp, "style");
  std::optional<std::string> fill = spPr ? fillCSS(spPr, part, ctx) : std::nullopt;
  // The style's fill is a fallback for when fillCSS() finds none in the shape's own properties.
  if (!fill && style)
    if (pugi::xml_node fillRef = X::firstChild(style, "fillRef"); fillRef && positiveIdx(fillRef))
      if (auto c = color(fillRef, ctx)) fill = "background:" + *c + ";";
  const Line line = lineCSS(spPr, style, ctx);
  std::optional<std::string> geom;
  if (pugi::xml_node prst = X::firstChild(spPr, "prstGeom"); prst && prst.attribute("prst"))
    geom = prst.attribute("prst").value();
  const pugi::xml_node cust = X::firstChild(spPr, "custGeom");
  const std::string text = textBody(sp, ph, parents, ctx, X::firstChild(style, "fontRef"));

  if (!cust && (!geom || boxSet().count(*geom))) {
    std::string radius;
    if (geom == std::optional<std::string>("ellipse"))
      radius = "border-radius:50%;";
    else if (geom && (*geom == "roundRect" || *geom == "flowChartAlternateProcess"))
      radius = "border-radius:" + fixed(adjust(spPr) * std::min(B.w, B.h) * k_ / 100000, 2) + "px;";
    if (!fill && !line.css && text.empty()) return {};
    return "<div class=\"sp\" style=\"" + css(B) + fill.value_or("") + line.css.value_or("") + radius + "\">" + text +
           "</div>";
  }
  std::string out;
  if (auto svg = geometrySVG(geom, cust, B, fill, line.svg)) {
    out = *svg;
  } else if (fill || line.css) {
    // Counted only when a rectangle is really drawn; an unsupported outline with neither fill nor
    // line adds no warning.
    ++approximated_;
    out = "<div class=\"sp\" style=\"" + css(B) + fill.value_or("") + line.css.value_or("") + "\"></div>";
  }
  // The text goes into a second box with the same frame and transform, placed after the outline so
  // that it lies on top of it.
  if (!text.empty()) out += "<div class=\"sp\" style=\"" + css(B) + "\">" + text + "</div>";
  return out;
}

// Draws the picture as a frame with an enlarged, shifted img inside. Without a frame, a blip or a
// usable image the result is empty.
std::string PPTXRenderer::picture(pugi::xml_node pic, const std::string& part, const Ctx& ctx, const GroupXf& xf) {
  const auto at = placed(pic, ctx, xf);
  if (!at) return {};
  const Box& B = at->box;
  const pugi::xml_node blipFill = X::firstChild(pic, "blipFill");
  const pugi::xml_node blip = X::firstChild(blipFill, "blip");
  if (!blipFill || !blip) return {};
  const auto url = image(blip, part);
  if (!url) return {};
  const pugi::xml_node src = X::firstChild(blipFill, "srcRect");
  const double l = attr(src, "l") / 100000, t = attr(src, "t") / 100000, r = attr(src, "r") / 100000,
               bt = attr(src, "b") / 100000;
  // Enlarges the image so that its uncropped part fills the frame. With a quarter cut off left and
  // right, fx is 2: the img is 200% wide and starts at -50%, showing the middle half. The 0.01
  // limit prevents a division by zero when the crops take the whole side.
  const double fx = 1 / std::max(1 - l - r, 0.01), fy = 1 / std::max(1 - t - bt, 0.01);
  const std::string img = "<img alt=\"\" src=\"" + *url + "\" style=\"left:" + fixed(-l * fx * 100, 3) +
                          "%;top:" + fixed(-t * fy * 100, 3) + "%;width:" + fixed(fx * 100, 3) +
                          "%;height:" + fixed(fy * 100, 3) + "%\">";
  const pugi::xml_node spPr = X::firstChild(pic, "spPr");
  const pugi::xml_node prst = X::firstChild(spPr, "prstGeom");
  const std::string radius = std::string_view(prst.attribute("prst").value()) == "ellipse" ? "border-radius:50%;" : "";
  const Line line = lineCSS(spPr, X::firstChild(pic, "style"), ctx);
  return "<div class=\"pic\" style=\"" + css(B) + radius + line.css.value_or("") + "\">" + img + "</div>";
}

std::optional<std::string> PPTXRenderer::image(pugi::xml_node blip, const std::string& part) {
  const pugi::xml_attribute embed = X::attributeByLocalName(blip, "embed");
  if (!embed) return std::nullopt;
  // The map has to stay in a local variable because the iterator below points into it.
  const auto all = rels(part);
  auto it = all.find(embed.value());
  if (it == all.end() || it->second.external) return std::nullopt;  // linked pictures are never fetched
  const std::string path = X::resolve(it->second.target, part);
  // Keyed by the resolved path, so a picture used on many slides is read and encoded once.
  if (auto c = imageCache_.find(path); c != imageCache_.end()) return c->second;
  const auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  const auto starts = [&](std::string_view magic) { return bytes->compare(0, magic.size(), magic) == 0; };
  std::string type;
  // The type is judged by the leading bytes, not the file name. Files shorter than a signature
  // simply don't match.
  if (starts("\x89PNG"))
    type = "image/png";
  else if (starts("\xFF\xD8"))
    type = "image/jpeg";
  else if (starts("GIF8"))
    type = "image/gif";
  else {
    // Nothing is cached for an unsupported picture, so each further use is counted again. An
    // unreadable file returned earlier and isn't counted here.
    ++placeholders_["picture in an unsupported format (EMF/WMF/TIFF)"];
    return std::nullopt;
  }
  // fromRawData() doesn't copy, so bytes must outlive the call; toBase64() then makes a buffer of
  // its own.
  std::string url = "data:" + type + ";base64," +
                    QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())).toBase64().toStdString();
  imageCache_.emplace(path, url);
  return url;
}

}  // namespace qv
