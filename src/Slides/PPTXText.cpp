// Text bodies of the office-free renderer: every property resolved through the presentation's
// chain (default text style, master text styles, the placeholders' list styles, paragraph,
// run), theme fonts checked against the installed ones, bullets and numbers as inline boxes.

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QString>

#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/Text.h"
#include "Slides/PPTXFormat.h"
#include "Slides/PPTXRenderer.h"

namespace qv {

namespace {

using X = PPTXReader;
using pptxfmt::fixed;

// An absent attribute stays distinct from 0, which lets overlay() keep the inherited value.
std::optional<double> numberAttr(pugi::xml_node n, const char* name) {
  if (!n || !n.attribute(name)) return std::nullopt;
  return X::number(n.attribute(name).value());
}

bool truthy(std::string_view v) { return v == "1" || v == "true"; }

}  // namespace

// Values set in o win and unset ones leave the current value alone, so layers must be applied from
// weakest to strongest. An empty bullet is still a set value, which is how buNone switches off an
// inherited bullet.
void PPTXRenderer::TextProps::overlay(const TextProps& o) {
  const auto take = [](auto& mine, const auto& theirs) {
    if (theirs) mine = theirs;
  };
  take(sz, o.sz), take(b, o.b), take(i, o.i), take(u, o.u), take(caps, o.caps);
  take(color, o.color), take(font, o.font), take(algn, o.algn);
  take(marL, o.marL), take(indent, o.indent), take(lnPct, o.lnPct), take(lnPts, o.lnPts);
  take(spcBef, o.spcBef), take(spcAft, o.spcAft), take(bullet, o.bullet), take(buColor, o.buColor);
}

// n counts from 1, so level 1 reads "lvl1pPr". A level the style lacks gives an empty node, and
// that layer adds nothing.
pugi::xml_node PPTXRenderer::level(pugi::xml_node style, int n) {
  if (!style) return {};
  return X::firstChild(style, "lvl" + std::to_string(n) + "pPr");
}

// Goes through the colour map first and the theme second: "tx1" may map to "dk1", which the theme
// defines. A name the map lacks, such as an accent, is looked up as it stands.
std::optional<std::string> PPTXRenderer::color(const std::string& scheme, const Ctx& ctx) const {
  std::string slot = scheme;
  if (auto it = ctx.map.map.find(slot); it != ctx.map.map.end()) slot = it->second;
  auto it = ctx.theme.colors.find(slot);
  if (it == ctx.theme.colors.end()) return std::nullopt;
  const auto rgb = hex(it->second);
  if (!rgb) return std::nullopt;
  // Expects components from 0 to 1 and truncates: 0.5 gives 127, not 128.
  const auto cut = [](double c) { return static_cast<int>(c * 255); };
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  return "#" + pptxfmt::hex2(cut(rgb->r)) + pptxfmt::hex2(cut(rgb->g)) + pptxfmt::hex2(cut(rgb->b));
  QV_GCC12_QUIET_END
}

// Names starting with "+mj" or "+mn" stand for the theme's major and minor fonts; any other name
// is used directly.
std::string PPTXRenderer::font(const std::string& name, const Ctx& ctx) {
  std::string n = name;
  if (n.rfind("+mj", 0) == 0)
    n = ctx.theme.major;
  else if (n.rfind("+mn", 0) == 0)
    n = ctx.theme.minor;
  // Recorded before characters are stripped, so the missing font is listed under the name the
  // presentation uses.
  if (!n.empty() && !installed(n)) missingFonts_.insert(n);
  // Characters that could end the CSS string or the style attribute it sits in.
  std::erase_if(n, [](char c) { return c == '\'' || c == '"' || c == ';' || c == '<' || c == '>' || c == '&' || c == '\\'; });
  return "'" + n +
         "', 'Helvetica Neue', Helvetica, Arial, 'Liberation Sans', 'Noto Sans', 'Noto Sans Thai', 'Noto Sans CJK SC', "
         "'DejaVu Sans', sans-serif";
}

// Returns only what the given elements state, ready to be overlaid; either node may be empty.
// Sizes and point spacings come in hundredths (1800 is 18 points), percentages in thousandths
// (90000 becomes 0.9).
PPTXRenderer::TextProps PPTXRenderer::props(pugi::xml_node paragraph, pugi::xml_node run, const Ctx& ctx) {
  TextProps p;
  if (paragraph) {
    if (paragraph.attribute("algn")) p.algn = paragraph.attribute("algn").value();
    p.marL = numberAttr(paragraph, "marL");
    p.indent = numberAttr(paragraph, "indent");
    if (pugi::xml_node ln = X::firstChild(paragraph, "lnSpc")) {
      if (auto v = numberAttr(X::firstChild(ln, "spcPct"), "val")) p.lnPct = *v / 100000;
      if (auto v = numberAttr(X::firstChild(ln, "spcPts"), "val")) p.lnPts = *v / 100;
    }
    if (auto v = numberAttr(X::firstChild(X::firstChild(paragraph, "spcBef"), "spcPts"), "val")) p.spcBef = *v / 100;
    if (auto v = numberAttr(X::firstChild(X::firstChild(paragraph, "spcAft"), "spcPts"), "val")) p.spcAft = *v / 100;
    // One string holds the bullet: empty for none, "#" for automatic numbering, otherwise the
    // character itself. Unset means inherited.
    if (X::firstChild(paragraph, "buNone")) p.bullet = "";
    if (pugi::xml_node bu = X::firstChild(paragraph, "buChar"); bu && bu.attribute("char"))
      p.bullet = bu.attribute("char").value();
    QV_GCC12_STRING_COPY_QUIET_BEGIN
    if (X::firstChild(paragraph, "buAutoNum")) p.bullet = "#";
    QV_GCC12_QUIET_END
    if (pugi::xml_node clr = X::firstChild(paragraph, "buClr")) p.buColor = color(clr, ctx);
    // List style levels keep their run defaults in here. The nested call passes no paragraph, so
    // the recursion ends after one step.
    if (pugi::xml_node def = X::firstChild(paragraph, "defRPr")) p.overlay(props({}, def, ctx));
  }
  if (run) {
    if (auto v = numberAttr(run, "sz")) p.sz = *v / 100;
    if (run.attribute("b")) p.b = truthy(run.attribute("b").value());
    if (run.attribute("i")) p.i = truthy(run.attribute("i").value());
    // Every underline style except "none" is drawn as a plain underline.
    if (run.attribute("u")) p.u = std::string_view(run.attribute("u").value()) != "none";
    if (run.attribute("cap")) p.caps = std::string_view(run.attribute("cap").value()) == "all";
    // A colour that can't be resolved leaves the inherited one in force.
    if (pugi::xml_node solid = X::firstChild(run, "solidFill"))
      if (auto c = color(solid, ctx)) p.color = c;
    if (pugi::xml_node latin = X::firstChild(run, "latin"); latin && latin.attribute("typeface"))
      p.font = font(latin.attribute("typeface").value(), ctx);
  }
  return p;
}

// A point is 12700 file units and k_ turns those into pixels, so the fallback of 228600 is 18
// points. Capitals aren't handled here; paragraphsHTML() changes the text itself.
std::string PPTXRenderer::runCSS(const TextProps& p, double scale) const {
  std::string out = "font-size:" + fixed(scale * (p.sz ? *p.sz * 12700 : 228600) * k_, 2) + "px;";
  if (p.font) out += "font-family:" + *p.font + ";";
  if (p.b == std::optional<bool>(true)) out += "font-weight:700;";
  if (p.i == std::optional<bool>(true)) out += "font-style:italic;";
  if (p.u == std::optional<bool>(true)) out += "text-decoration:underline;";
  if (p.color) out += "color:" + *p.color + ";";
  return out;
}

std::string PPTXRenderer::paragraphsHTML(pugi::xml_node txBody, const std::vector<pugi::xml_node>& chain,
                                         const std::string& kind, const Ctx& ctx, double scale, double lnReduce,
                                         const std::optional<std::string>& fontRefColor, bool ownBulletsOnly) {
  std::string out;
  int counter = 0;
  for (pugi::xml_node p : X::children(txBody, "p")) {
    const pugi::xml_node pPr = X::firstChild(p, "pPr");
    int lvl = 1;
    if (pPr && pPr.attribute("lvl")) {
      const std::string_view v = pPr.attribute("lvl").value();
      int n = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
      // The attribute counts from 0 and the styles from 1, so lvl="1" reads lvl2pPr. Unreadable or
      // far-off values stay at level 1, and the range keeps n + 1 from overflowing.
      if (r.ec == std::errc() && r.ptr == v.data() + v.size() && n > -1000 && n < 1000) lvl = n + 1;
    }
    TextProps props0;
    // The layers run from weakest to strongest: these fixed defaults, the presentation's default
    // text, the master style, the list style chain, then the paragraph. Reordering them changes
    // which one wins.
    props0.sz = 18;
    props0.color = color(std::string("tx1"), ctx);
    props0.font = font(kind == "titleStyle" ? "+mj-lt" : "+mn-lt", ctx);
    // Replaces the default text colour only; any later layer that names a colour still overrides
    // it.
    if (fontRefColor) props0.color = fontRefColor;
    props0.overlay(props(level(ctx.defaultText, lvl), {}, ctx));
    props0.overlay(props(level(X::firstChild(ctx.masterTx, kind), lvl), {}, ctx));
    // The chain arrives with the shape's own list style first, so it is applied backwards to let
    // that one win over its parents.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) props0.overlay(props(level(*it, lvl), {}, ctx));
    // Drops inherited bullets just before the paragraph's own properties, which can still bring
    // one back.
    if (ownBulletsOnly) props0.bullet = "";
    if (pPr) props0.overlay(props(pPr, {}, ctx));

    std::string runs;
    bool hasText = false;
    std::optional<double> bulletSize;
    for (pugi::xml_node c : p.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view name = X::localName(c.name());
      if (name == "r" || name == "fld") {
        TextProps rp = props0;
        rp.overlay(props({}, X::firstChild(c, "rPr"), ctx));
        std::string text = X::textContent(X::firstChild(c, "t"));
        // Goes through QString so that letters outside ASCII are raised too.
        if (rp.caps == std::optional<bool>(true)) text = QString::fromStdString(text).toUpper().toStdString();
        if (!text.empty()) {
          // The bullet follows the size of the first run that has text.
          if (!hasText) bulletSize = rp.sz;
          hasText = true;
        }
        runs += "<span style=\"" + runCSS(rp, scale) + "\">" + esc(text) + "</span>";
      } else if (name == "br") {
        runs += "<br>";
      }
    }
    // An empty paragraph would collapse in HTML. The zero-width space holds a line open at the
    // size the paragraph end mark gives.
    if (!hasText) {
      TextProps ep = props0;
      ep.overlay(props({}, X::firstChild(p, "endParaRPr"), ctx));
      runs = "<span style=\"" + runCSS(ep, scale) + "\">\u200B</span>";
    }

    std::string style;
    if (props0.algn) {
      const std::string& a = *props0.algn;
      style += "text-align:" +
               std::string(a == "ctr" ? "center" : a == "r" ? "right" : (a == "just" || a == "dist") ? "justify" : "left") +
               ";";
    }
    // A spacing in points becomes a fixed height; otherwise it is a factor on a 1.2 line. With 90%
    // spacing and a reduction of 0.1 that is 0.9 * 1.2 * 0.9 = 0.972.
    style += "line-height:" + (props0.lnPts ? fixed(scale * *props0.lnPts * 12700 * k_, 2) + "px"
                                            : fixed((1 - lnReduce) * 1.2 * props0.lnPct.value_or(1), 3)) +
             ";";
    if (props0.spcBef) style += "padding-top:" + fixed(scale * *props0.spcBef * 12700 * k_, 2) + "px;";
    if (props0.spcAft) style += "padding-bottom:" + fixed(scale * *props0.spcAft * 12700 * k_, 2) + "px;";
    if (props0.marL.value_or(0) * k_ != 0) style += "padding-left:" + fixed(props0.marL.value_or(0) * k_, 2) + "px;";
    const double indent = props0.indent.value_or(0) * k_;
    std::string bullet;
    if (hasText && props0.bullet && !props0.bullet->empty() && kind != "titleStyle") {
      ++counter;
      const std::string text = *props0.bullet == "#" ? std::to_string(counter) + "." : *props0.bullet;
      const std::string colour = props0.buColor ? *props0.buColor : props0.color ? *props0.color : "#000";
      // The bullet box is at least as wide as the hanging indent, so the text after it starts at
      // the left margin. At size 20, an indent of -30 gives 30 px and one of -10 gives 0.9 * 20 =
      // 18 px.
      const double size = scale * bulletSize.value_or(18) * 12700 * k_;
      // The paragraph's hanging indent would be inherited into the inline block and push the
      // bullet out of its own box to the left, so the block resets it.
      bullet = "<span style=\"display:inline-block;text-indent:0;min-width:" + fixed(std::max(0.9 * size, -indent), 2) +
               "px;color:" + colour + ";font-size:" + fixed(size, 2) + "px\">" + esc(text) + "</span>";
      if (indent < 0) style += "text-indent:" + fixed(indent, 2) + "px;";
    } else if (indent != 0) {
      style += "text-indent:" + fixed(indent, 2) + "px;";
    }
    out += "<p style=\"" + style + "\">" + bullet + runs + "</p>";
  }
  return out;
}

std::string PPTXRenderer::textBody(pugi::xml_node shape, const std::optional<PH>& ph,
                                   const std::vector<pugi::xml_node>& parents, const Ctx& ctx, pugi::xml_node fontRef) {
  const pugi::xml_node txBody = X::firstChild(shape, "txBody");
  if (!txBody) return {};
  std::string all;
  for (pugi::xml_node t : X::descendants(txBody, "t")) all += X::textContent(t);
  // Text of nothing but blanks yields no markup, so an unfilled placeholder leaves no empty box.
  if (trimHorizontalSpace(all).empty()) return {};

  // Nearest first: the shape's own body, then its parents in the order given. Both the attribute
  // lookup and the list style chain depend on this order.
  std::vector<pugi::xml_node> bodies{txBody};
  for (pugi::xml_node p : parents)
    if (pugi::xml_node b = X::firstChild(p, "txBody")) bodies.push_back(b);
  std::vector<pugi::xml_node> bodyPrs, lists;
  for (pugi::xml_node b : bodies) {
    if (pugi::xml_node pr = X::firstChild(b, "bodyPr")) bodyPrs.push_back(pr);
    if (pugi::xml_node ls = X::firstChild(b, "lstStyle")) lists.push_back(ls);
  }
  // The first body that states the attribute decides; an empty attribute means that none does.
  const auto first = [&](const char* name) -> pugi::xml_attribute {
    for (pugi::xml_node pr : bodyPrs)
      if (pr.attribute(name)) return pr.attribute(name);
    return {};
  };
  std::string anchor;
  if (pugi::xml_attribute a = first("anchor"))
    anchor = a.value();
  else
    anchor = ph && (ph->type == "title" || ph->type == "ctrTitle") ? "ctr" : "t";
  const std::string flex = anchor == "ctr" ? "center" : anchor == "b" ? "flex-end" : "flex-start";

  double scale = 1, reduce = 0;
  // Only the nearest normAutofit counts, even if it lacks one of the values; the missing one then
  // stays at no change. A fontScale of 90000 shrinks text to 0.9.
  for (pugi::xml_node pr : bodyPrs)
    if (pugi::xml_node fit = X::firstChild(pr, "normAutofit")) {
      if (auto v = numberAttr(fit, "fontScale")) scale = *v / 100000;
      if (auto v = numberAttr(fit, "lnSpcReduction")) reduce = *v / 100000;
      break;
    }
  const pugi::xml_attribute wrap = first("wrap");
  const bool nowrap = wrap && std::string_view(wrap.value()) == "none";
  // The fallback covers both an absent inset and one that isn't a number; it is in file units,
  // like the attribute.
  const auto inset = [&](const char* name, double fallback) {
    const pugi::xml_attribute a = first(name);
    return (a ? X::number(a.value()).value_or(fallback) : fallback) * k_;
  };
  const double t = inset("tIns", 45720), r = inset("rIns", 91440), b = inset("bIns", 45720), l = inset("lIns", 91440);

  std::optional<std::string> refColor;
  if (fontRef) refColor = color(fontRef, ctx);
  // For these two kinds, bullets inherited from list styles are ignored and only a paragraph's own
  // bullet shows.
  const bool own = ph && (ph->type == "subTitle" || ph->type == "ctrTitle");
  const std::string paras = paragraphsHTML(txBody, lists, styleKind(ph), ctx, scale, reduce, refColor, own);
  return "<div class=\"tx\" style=\"padding:" + fixed(t, 2) + "px " + fixed(r, 2) + "px " + fixed(b, 2) + "px " +
         fixed(l, 2) + "px;justify-content:" + flex + ";" + (nowrap ? "white-space:nowrap;" : "") + "\">" + paras +
         "</div>";
}

}  // namespace qv
