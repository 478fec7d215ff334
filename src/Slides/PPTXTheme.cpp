// Theme colours and fonts, colour maps, DrawingML colours with their transforms, and fills as
// one CSS background declaration.

#include <algorithm>
#include <cmath>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Slides/PPTXFormat.h"
#include "Slides/PPTXRenderer.h"

namespace qv {

namespace {

using X = PPTXReader;

// All three run from 0 to 1, with the hue as a fraction of a full turn rather than in degrees.
struct HSL {
  double h = 0, s = 0, l = 0;
};

HSL toHSL(double r, double g, double b) {
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  HSL out;
  out.l = (mx + mn) / 2;
  // Greys leave here with zero hue and saturation, so d is above zero in the divisions below.
  if (mx == mn) return out;
  const double d = mx - mn;
  out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  // The largest channel picks the third of the colour circle: pure blue gives (0 / 1 + 4) / 6 =
  // 0.667. The added 6 keeps the hue of a red with more blue than green from going negative.
  if (mx == r)
    out.h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
  else if (mx == g)
    out.h = ((b - r) / d + 2) / 6;
  else
    out.h = ((r - g) / d + 4) / 6;
  return out;
}

// Gives one channel from a hue position t, where p is the lowest and q the highest value a channel
// takes. One wrap each way is enough, since the caller shifts a hue within 0 to 1 by at most a
// third.
double hue(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// Changes the lightness in place and keeps hue and saturation. The callback combines the current
// lightness with v, and the result is clamped, so a large offset ends at white.
void setLightness(double& r, double& g, double& b, double (*change)(double, double), double v) {
  const HSL hsl = toHSL(r, g, b);
  const double l = std::clamp(change(hsl.l, v), 0.0, 1.0);
  // A grey has no hue to rebuild from, so its channels simply take the new lightness: black raised
  // by 0.5 becomes 0.5 in all three.
  if (hsl.s <= 0) {
    r = g = b = l;
    return;
  }
  const double q = l < 0.5 ? l * (1 + hsl.s) : l + hsl.s - l * hsl.s;
  const double p = 2 * l - q;
  r = hue(p, q, hsl.h + 1.0 / 3);
  g = hue(p, q, hsl.h);
  b = hue(p, q, hsl.h - 1.0 / 3);
}

// The limits matter because tint and shade in color() don't clamp: a shade of 120000 multiplies by
// 1.2 and can push a channel past 1.
int channel(double c) { return c <= 0 ? 0 : static_cast<int>(std::lround(std::min(c, 1.0) * 255)); }

std::optional<PPTXRenderer::RGB> baseColor(pugi::xml_node c, const PPTXRenderer::Ctx& ctx) {
  const std::string_view name = X::localName(c.name());
  if (name == "srgbClr") return PPTXRenderer::hex(std::string(c.attribute("val").value()));
  if (name == "schemeClr") {
    std::string slot = c.attribute("val").value();
    // The map is followed once, such as tx1 to dk1 by default. A name it lacks is looked up in the
    // theme as it stands, which is how accent1 gets through.
    if (auto it = ctx.map.map.find(slot); it != ctx.map.map.end()) slot = it->second;
    auto it = ctx.theme.colors.find(slot);
    if (it == ctx.theme.colors.end()) return std::nullopt;
    return PPTXRenderer::hex(it->second);
  }
  if (name == "sysClr") {
    // The stored lastClr wins over the name. Without it, "window" is white and every other system
    // colour black.
    if (c.attribute("lastClr")) return PPTXRenderer::hex(std::string(c.attribute("lastClr").value()));
    const bool window = std::string_view(c.attribute("val").value()) == "window";
    return PPTXRenderer::RGB{window ? 1.0 : 0.0, window ? 1.0 : 0.0, window ? 1.0 : 0.0};
  }
  if (name == "prstClr") {
    static const std::map<std::string, std::string, std::less<>> preset = {
        {"black", "000000"}, {"white", "FFFFFF"}, {"red", "FF0000"},   {"blue", "0000FF"},
        {"green", "008000"}, {"gray", "808080"},  {"yellow", "FFFF00"}};
    auto it = preset.find(std::string_view(c.attribute("val").value()));
    // A name outside the table gives none, and color() then tries the holder's next child.
    if (it == preset.end()) return std::nullopt;
    return PPTXRenderer::hex(it->second);
  }
  if (name == "scrgbClr") {
    const auto part = [&](const char* a) {
      return std::clamp(X::number(c.attribute(a).value()).value_or(0) / 100000.0, 0.0, 1.0);
    };
    return PPTXRenderer::RGB{part("r"), part("g"), part("b")};
  }
  return std::nullopt;
}

}  // namespace

PPTXRenderer::Theme::Theme(pugi::xml_node root) {
  // Defaults go in first, so a scheme that sets only some slots keeps usable colours in the rest.
  colors = {{"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "44546A"},     {"lt2", "E7E6E6"},
            {"accent1", "4472C4"}, {"accent2", "ED7D31"}, {"accent3", "A5A5A5"}, {"accent4", "FFC000"},
            {"accent5", "5B9BD5"}, {"accent6", "70AD47"}, {"hlink", "0563C1"},   {"folHlink", "954F72"}};
  if (!root) return;
  if (pugi::xml_node scheme = X::firstDescendant(root, "clrScheme")) {
    for (pugi::xml_node slot : scheme.children()) {
      if (slot.type() != pugi::node_element) continue;
      pugi::xml_node first = slot.first_child();
      while (first && first.type() != pugi::node_element) first = first.next_sibling();
      if (!first) continue;
      const std::string key(X::localName(slot.name()));
      // Only an srgbClr value or a lastClr replaces the default. The text is stored unchecked;
      // hex() rejects a malformed one when the colour is used.
      if (X::localName(first.name()) == "srgbClr" && first.attribute("val"))
        colors[key] = first.attribute("val").value();
      else if (first.attribute("lastClr"))
        colors[key] = first.attribute("lastClr").value();
    }
  }
  // A missing font element and an empty typeface both read as an empty string here, so both end at
  // the fallback face.
  const auto face = [&](const char* which) -> std::string {
    const pugi::xml_node latin = X::firstChild(X::firstDescendant(root, which), "latin");
    const std::string f = latin.attribute("typeface").value();
    return f.empty() ? "Helvetica Neue" : f;
  };
  major = face("majorFont");
  minor = face("minorFont");
}

PPTXRenderer::ColorMap::ColorMap(pugi::xml_node element) {
  map = {{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}};
  // Attributes override the defaults one by one, so a partial map still resolves the four basic
  // names.
  for (pugi::xml_attribute a : element.attributes()) map[a.name()] = a.value();
}

std::optional<PPTXRenderer::RGB> PPTXRenderer::hex(const std::optional<std::string>& text) {
  // Exactly six digits are accepted, without a leading "#", which also keeps v within 24 bits.
  // "FF8000" gives 1, 128 / 255 = 0.502 and 0.
  if (!text || text->size() != 6) return std::nullopt;
  unsigned v = 0;
  for (char c : *text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return RGB{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

// Takes the first child that baseColor() can read, then applies that element's own children as
// transforms. Document order matters: from lightness 0.5, lumMod 0.4 then lumOff 0.6 gives 0.8,
// while the reverse clamps at 1 and gives 0.4.
std::optional<std::string> PPTXRenderer::color(pugi::xml_node holder, const Ctx& ctx) const {
  pugi::xml_node source;
  std::optional<RGB> rgb;
  for (pugi::xml_node c : holder.children()) {
    if (c.type() != pugi::node_element) continue;
    if ((rgb = baseColor(c, ctx))) {
      source = c;
      break;
    }
  }
  if (!rgb) return std::nullopt;
  double r = rgb->r, g = rgb->g, b = rgb->b, a = 1;
  for (pugi::xml_node t : source.children()) {
    if (t.type() != pugi::node_element) continue;
    const std::string_view name = X::localName(t.name());
    // Values are in 100000ths, so 75000 is 0.75. An unreadable one counts as 0, which for alpha
    // means fully transparent.
    const double v = X::number(t.attribute("val").value()).value_or(0) / 100000.0;
    if (name == "alpha") {
      a = v;
    } else if (name == "lumMod") {
      setLightness(r, g, b, [](double l, double m) { return l * m; }, v);
    } else if (name == "lumOff") {
      setLightness(r, g, b, [](double l, double m) { return l + m; }, v);
    } else if (name == "tint") {
      // Moves each channel towards white, keeping the share v of its distance: 0.2 with v = 0.4
      // becomes 0.2 + 0.8 * 0.6 = 0.68.
      r += (1 - r) * (1 - v), g += (1 - g) * (1 - v), b += (1 - b) * (1 - v);
    } else if (name == "shade") {
      r *= v, g *= v, b *= v;
    }
  }
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  if (a >= 0.999) return "#" + pptxfmt::hex2(channel(r)) + pptxfmt::hex2(channel(g)) + pptxfmt::hex2(channel(b));
  QV_GCC12_QUIET_END
  return "rgba(" + std::to_string(channel(r)) + "," + std::to_string(channel(g)) + "," + std::to_string(channel(b)) +
         "," + pptxfmt::fixed(a, 3) + ")";
}

// None means that no declaration could be made, unlike an explicit noFill, which returns a
// transparent background. A solid fill whose colour can't be resolved falls through to the checks
// below.
std::optional<std::string> PPTXRenderer::fillCSS(pugi::xml_node holder, const std::string& part, const Ctx& ctx) {
  if (!holder) return std::nullopt;
  if (X::firstChild(holder, "noFill")) return "background:transparent;";
  if (pugi::xml_node solid = X::firstChild(holder, "solidFill"))
    if (auto c = color(solid, ctx)) return "background:" + *c + ";";
  if (pugi::xml_node grad = X::firstChild(holder, "gradFill")) {
    struct Stop {
      std::string color;
      double pos;
    };
    std::vector<Stop> stops;
    // Positions are in thousandths of a percent, so 50000 becomes 50. Stops without a readable
    // colour are dropped.
    for (pugi::xml_node gs : X::descendants(grad, "gs"))
      if (auto c = color(gs, ctx)) stops.push_back({*c, X::number(gs.attribute("pos").value()).value_or(0) / 1000});
    if (stops.empty()) return std::nullopt;
    // CSS expects stops in rising order. The stable sort keeps two stops at one position in
    // document order, which decides the sides of a hard edge.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.pos < b.pos; });
    std::string list;
    for (const Stop& s : stops) list += (list.empty() ? "" : ",") + s.color + " " + pptxfmt::fixed(s.pos, 1) + "%";
    if (X::firstChild(grad, "path")) return "background:radial-gradient(circle at center," + list + ");";
    // DrawingML counts 60000ths of a degree clockwise from left-to-right, while 0deg in CSS points
    // up, hence the added 90: 5400000 becomes 180deg, top to bottom. Without an angle the gradient
    // runs left to right.
    double angle = 90;
    if (pugi::xml_node lin = X::firstChild(grad, "lin"); lin && lin.attribute("ang"))
      angle = X::number(lin.attribute("ang").value()).value_or(0) / 60000 + 90;
    return "background:linear-gradient(" + pptxfmt::fixed(angle, 1) + "deg," + list + ");";
  }
  if (pugi::xml_node blipFill = X::firstChild(holder, "blipFill")) {
    const pugi::xml_node blip = X::firstChild(blipFill, "blip");
    if (!blip || part.empty()) return std::nullopt;
    const auto url = image(blip, part);
    if (!url) return std::nullopt;
    return "background:url('" + *url + "') " +
           (X::firstChild(blipFill, "tile") ? std::string("repeat") : std::string("center/100% 100% no-repeat")) +
           ";";
  }
  return std::nullopt;
}

}  // namespace qv
