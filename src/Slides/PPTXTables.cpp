// Graphic frames of the office-free renderer: tables as HTML tables; charts, diagrams and
// embedded objects as labelled boxes, counted for the import warnings.

#include <algorithm>
#include <charconv>

#include "Slides/PPTXFormat.h"
#include "Slides/PPTXRenderer.h"

namespace qv {

namespace {

using X = PPTXReader;
using pptxfmt::fixed;

// A span attribute only as a positive integer: the value is copied into the markup.
std::optional<long long> positiveInteger(std::string_view v) {
  // The whole text must be a number from 1 to 1000: "2" passes, while "2x", "0" and "1001" give
  // nothing and the caller then writes no span attribute.
  long long n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n <= 0 || n > 1000) return std::nullopt;
  return n;
}

}  // namespace

// A frame without a position or graphic data yields no markup and isn't counted. Tables leave
// before the counting, so placeholders_ holds only frames shown as boxes.
std::string PPTXRenderer::frame(pugi::xml_node graphicFrame, const Ctx& ctx, const GroupXf& xf) {
  const auto own = box(X::firstChild(graphicFrame, "xfrm"));
  if (!own) return {};
  // The frame's own box is in the coordinates of its group; place() carries it through the group
  // transform.
  const Box b = xf.place(*own);
  const pugi::xml_node data = X::firstDescendant(graphicFrame, "graphicData");
  if (!data) return {};
  if (pugi::xml_node tbl = X::firstChild(data, "tbl")) return table(tbl, b, ctx);
  const std::string uri = data.attribute("uri").value();
  const std::string kind = uri.find("chart") != std::string::npos     ? "chart"
                           : uri.find("diagram") != std::string::npos ? "SmartArt graphic"
                                                                      : "embedded object";
  // Counted under the kind as spelled above; only the visible label gets a capital, so "chart" is
  // the key and "Chart" the text.
  ++placeholders_[kind];
  std::string label = kind;
  if (label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return "<div class=\"ph\" style=\"" + css(b) + "\">" + label + "</div>";
}

std::string PPTXRenderer::table(pugi::xml_node tbl, const Box& b, const Ctx& ctx) {
  std::vector<double> widths;
  // An unreadable width becomes 0 but still adds its column, so later columns keep their position.
  for (pugi::xml_node col : X::descendants(tbl, "gridCol")) widths.push_back(X::number(col.attribute("w").value()).value_or(0));
  double total = 0;
  for (double w : widths) total += w;
  // Guards the division below. Widths of 3000000 and 1000000 total 4000000 and give 75% and 25%.
  if (widths.empty() || total <= 1) total = 1;
  std::string out = "<div class=\"tbl\" style=\"" + css(b) + "\"><table><colgroup>";
  for (double w : widths) out += "<col style=\"width:" + fixed(w / total * 100, 3) + "%\">";
  out += "</colgroup>";
  for (pugi::xml_node tr : X::children(tbl, "tr")) {
    out += "<tr style=\"height:" + fixed(X::number(tr.attribute("h").value()).value_or(0) * k_, 2) + "px\">";
    for (pugi::xml_node tc : X::children(tr, "tc")) {
      // The cell that starts the merge covers these places through its colspan or rowspan; writing
      // them as well would push the rest of the row to the right.
      if (std::string_view(tc.attribute("hMerge").value()) == "1" || std::string_view(tc.attribute("vMerge").value()) == "1")
        continue;
      std::string attrs;
      if (tc.attribute("gridSpan"))
        if (auto n = positiveInteger(tc.attribute("gridSpan").value())) attrs += " colspan=\"" + std::to_string(*n) + "\"";
      if (tc.attribute("rowSpan"))
        if (auto n = positiveInteger(tc.attribute("rowSpan").value())) attrs += " rowspan=\"" + std::to_string(*n) + "\"";
      const pugi::xml_node tcPr = X::firstChild(tc, "tcPr");
      std::string style = tcPr ? fillCSS(tcPr, "", ctx).value_or("") : "";
      // A side is drawn only if its line has a solid fill whose colour resolves; otherwise it gets
      // no border rule.
      for (const auto& [line, side] : {std::pair{"lnL", "left"}, {"lnR", "right"}, {"lnT", "top"}, {"lnB", "bottom"}}) {
        const pugi::xml_node ln = X::firstChild(tcPr, line);
        const pugi::xml_node solid = X::firstChild(ln, "solidFill");
        if (!ln || !solid) continue;
        const auto colour = color(solid, ctx);
        if (!colour) continue;
        // A line without a width counts as 12700, which is one point. The floor of 0.75 px keeps
        // thin lines visible when the slide is scaled down.
        const double w = std::max(X::number(ln.attribute("w").value()).value_or(12700) * k_, 0.75);
        style += std::string("border-") + side + ":" + fixed(w, 2) + "px solid " + *colour + ";";
      }
      style += "padding:" + fixed(45720 * k_, 2) + "px " + fixed(91440 * k_, 2) + "px;";
      std::string text;
      // Cells have no placeholder parents, so the list style chain is empty and the text falls
      // back on the default text style and the master's otherStyle, with no autofit scaling.
      if (pugi::xml_node body = X::firstChild(tc, "txBody"))
        text = paragraphsHTML(body, {}, "otherStyle", ctx, 1, 0, std::nullopt, false);
      out += "<td" + attrs + " style=\"" + style + "\">" + text + "</td>";
    }
    out += "</tr>";
  }
  out += "</table></div>";
  return out;
}

}  // namespace qv
