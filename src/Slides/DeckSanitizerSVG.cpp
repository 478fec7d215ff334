// Inline SVG drawings of deck JSON slides: parsed as XML (no DTD, no entities ever loaded) and
// cut down to an allow-list of elements, attributes and local references.

#include <algorithm>
#include <set>
#include <sstream>

#include <pugixml.hpp>
#include <re2/re2.h>

#include "Shared/Foundation/Text.h"
#include "Slides/DeckPatterns.h"
#include "Slides/DeckSanitizer.h"

namespace qv::DeckSanitizer {

namespace {

constexpr const char* defaultFontFamily = "-apple-system, 'Helvetica Neue', Helvetica, Arial, sans-serif";
constexpr const char* svgNamespace = "http://www.w3.org/2000/svg";

std::string svgErrorText(SVGError::Case c, std::int64_t bytes, const std::string& fault) {
  switch (c) {
    case SVGError::Case::tooLarge:
      return "is " + std::to_string(bytes / 1024) + " KB; inline SVG is limited to " +
             std::to_string(svgByteLimit / 1024) + " KB";
    case SVGError::Case::malformed: return "isn't well-formed SVG (" + fault + ")";
    case SVGError::Case::notSVG: return "isn't an <svg> element";
    case SVGError::Case::doctype: return "contains a DOCTYPE or entity declaration, which isn't allowed";
  }
  return {};
}

// Names are compared case-sensitively and without their prefix: "linearGradient" is found,
// "lineargradient" isn't. An element missing from the set goes with its whole subtree, which is
// how script, foreignObject and the animation elements disappear.
const std::set<std::string, std::less<>>& svgElements() {
  static const std::set<std::string, std::less<>> t = {
      "svg", "g", "defs", "symbol", "use", "title", "desc", "metadata", "rect", "circle", "ellipse", "line",
      "polyline", "polygon", "path", "text", "tspan", "textPath", "image", "linearGradient", "radialGradient",
      "stop", "clipPath", "mask", "pattern", "marker", "filter", "style", "switch", "feBlend", "feColorMatrix",
      "feComponentTransfer", "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap",
      "feDistantLight", "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur",
      "feImage", "feMerge", "feMergeNode", "feMorphology", "feOffset", "fePointLight", "feSpecularLighting",
      "feSpotLight", "feTile", "feTurbulence"};
  return t;
}

const RE2& scriptScheme() {
  static const RE2 r("(?i)^" + deckpatterns::W + "*(javascript|vbscript|data)" + deckpatterns::W + "*:");
  return r;
}
const RE2& cssReference() {
  static const RE2 r("(?i)url\\(" + deckpatterns::W + "*['\"]?([^'\")]*)['\"]?" + deckpatterns::W + "*\\)");
  return r;
}
const RE2& embeddedImage() {
  static const RE2 r(deckpatterns::embeddedImage);
  return r;
}

// Cuts at the last colon, so a namespace prefix can't hide a name from the checks: "xlink:href"
// becomes "href". A name without a colon comes back whole.
std::string localName(const char* name) {
  const std::string_view n(name);
  const std::size_t colon = n.rfind(':');
  return std::string(colon == std::string_view::npos ? n : n.substr(colon + 1));
}

std::size_t countOf(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Every CSS reference is local (a "#" fragment or an embedded raster image). A "url(" that the
// reference pattern doesn't close (an unterminated url token, which browsers still load)
// counts as not local.
bool onlyLocalURLs(std::string_view css) {
  re2::StringPiece input(css.data(), css.size());
  std::string target;
  std::size_t matches = 0;
  // Each round consumes the input through one closed url(...) and puts what stood between the
  // brackets, without quotes, into target. One target that isn't local is enough to refuse the
  // whole text.
  while (RE2::FindAndConsume(&input, cssReference(), &target)) {
    ++matches;
    const std::string t(trimmedOf(target, " \t\f\v"));
    if (!(t.rfind('#', 0) == 0 || RE2::PartialMatch(t, embeddedImage()))) return false;
  }
  // Compares the closed references with every "url(" in the text. For "url(#a) url(#b" the loop
  // finds 1 and countOf() finds 2, so the result is false; a text with no reference gives 0 >= 0
  // and passes.
  return matches >= countOf(asciiLowercased(css), "url(");
}

// Works down the tree: first the attributes of this element, then its children, calling itself for
// those that stay. The caller has already accepted the element itself. The count in removed covers
// dropped attributes and elements, with a dropped subtree counting as one; comments and processing
// instructions go uncounted.
void clean(pugi::xml_node element, std::int64_t& removed) {
  const std::string elementName = localName(element.name());
  // The handles are collected first because removing an attribute while walking the live list
  // would break the iteration. The children below get the same treatment.
  std::vector<pugi::xml_attribute> attributes;
  for (pugi::xml_attribute a : element.attributes()) attributes.push_back(a);
  for (pugi::xml_attribute a : attributes) {
    if (!*a.name()) continue;
    const std::string n = asciiLowercased(localName(a.name()));
    const std::string v = a.value();
    bool drop = false;
    if (n.rfind("on", 0) == 0) {
      drop = true;
    } else if (n == "href") {
      // This branch has to come before the scheme test, whose pattern also matches "data:" and
      // would drop embedded pictures.
      const std::string t = trimmedWhitespaceAndNewlines(v);
      // A fragment with an opening bracket is refused: "#logo" stays, "#logo(1)" goes.
      const bool local = t.rfind('#', 0) == 0 && t.find('(') == std::string::npos;
      const bool picture = (elementName == "image" || elementName == "feImage") && RE2::PartialMatch(t, embeddedImage());
      drop = !(local || picture);
    } else if (n == "style") {
      drop = !safeCSS(v, false);
    } else if (RE2::PartialMatch(v, scriptScheme())) {
      drop = true;
    } else if (asciiLowercased(v).find("url(") != std::string::npos) {
      drop = !onlyLocalURLs(v);
    }
    if (drop) {
      element.remove_attribute(a);
      ++removed;
    }
  }
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node c : element.children()) children.push_back(c);
  for (pugi::xml_node c : children) {
    switch (c.type()) {
      case pugi::node_pi:
      case pugi::node_comment:
      case pugi::node_doctype:
      case pugi::node_declaration: element.remove_child(c); continue;
      case pugi::node_element: break;
      default: continue;
    }
    const std::string name = localName(c.name());
    if (!svgElements().count(name)) {
      element.remove_child(c);
      ++removed;
      continue;
    }
    if (name == "style") {
      // text() reads the first text or CDATA child only. That string is checked and later written
      // back alone, so no unchecked text remains in the element.
      const std::string css = c.text().get();
      if (!safeCSS(css, true)) {
        element.remove_child(c);
        ++removed;
        continue;
      }
      // Only the text stays: any nested markup of a style element goes with its check.
      while (pugi::xml_node inner = c.first_child()) c.remove_child(inner);
      // What was CDATA comes back as plain text, with its special characters escaped on output.
      if (!css.empty()) c.append_child(pugi::node_pcdata).set_value(css.c_str());
      // Style elements never reach the recursive call below, so their attributes are checked here.
      // Any href is dropped, even a local one.
      std::vector<pugi::xml_attribute> own;
      for (pugi::xml_attribute a : c.attributes()) own.push_back(a);
      for (pugi::xml_attribute a : own) {
        const std::string n = asciiLowercased(localName(a.name()));
        const std::string v = a.value();
        bool drop = n.rfind("on", 0) == 0 || RE2::PartialMatch(v, scriptScheme()) ||
                    (n == "href") || (n == "style" && !safeCSS(v, false)) ||
                    (asciiLowercased(v).find("url(") != std::string::npos && !onlyLocalURLs(v));
        if (drop) {
          c.remove_attribute(a);
          ++removed;
        }
      }
      continue;
    }
    clean(c, removed);
  }
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

// The base class is initialised before the members, so the message is built from fault before
// fault is moved into fault_.
SVGError::SVGError(Case c, std::int64_t bytes, std::string fault)
    : Err(svgErrorText(c, bytes, fault)), case_(c), bytes_(bytes), fault_(std::move(fault)) {}

std::optional<std::string> safeCSS(std::string_view css, bool /*stylesheet*/) {
  const std::string lower = asciiLowercased(css);
  // Escapes and the image functions other than url() would smuggle a load past the checks.
  static const char* const refused[] = {"@import", "expression(", "javascript:", "behavior:", "-moz-binding",
                                        "@font-face", "</", "\\", "image-set(", "image(", "cross-fade(", "src("};
  // A plain substring search, so a vendor prefix makes no difference: "-webkit-image-set("
  // contains "image-set(". A hit inside a CSS comment or string refuses the whole text as well.
  for (const char* r : refused)
    if (lower.find(r) != std::string::npos) return std::nullopt;
  if (lower.find("url(") != std::string::npos && !onlyLocalURLs(css)) return std::nullopt;
  return std::string(css);
}

CleanSVG svg(std::string_view markup) {
  // Comes before the lowercase copy and the parse, so the limit bounds their cost too.
  if (markup.size() > svgByteLimit)
    throw SVGError(SVGError::Case::tooLarge, static_cast<std::int64_t>(markup.size()));
  const std::string lower = asciiLowercased(markup);
  // Searches the raw text, so these words refuse the drawing even inside a comment or a CDATA
  // section.
  if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos)
    throw SVGError(SVGError::Case::doctype);
  pugi::xml_document doc;
  // No DOCTYPE handling at all: pugixml never reads DTDs or loads entities.
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
  const pugi::xml_parse_result parsed = doc.load_buffer(markup.data(), markup.size(), options, pugi::encoding_utf8);
  auto lineOf = [&](std::ptrdiff_t offset) {
    const auto end = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), markup.size());
    return 1 + std::count(markup.begin(), markup.begin() + static_cast<std::ptrdiff_t>(end), '\n');
  };
  if (!parsed) throw SVGError(SVGError::Case::malformed, 0, "XML error at line " + std::to_string(lineOf(parsed.offset)));
  pugi::xml_node root;
  int elements = 0;
  for (pugi::xml_node c : doc.children()) {
    if (c.type() == pugi::node_element) {
      if (!root) root = c;
      ++elements;
    } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      if (!trimmedWhitespaceAndNewlines(c.value()).empty())
        throw SVGError(SVGError::Case::malformed, 0, "XML error at line 1");
    }
  }
  // A document has exactly one root element.
  if (elements > 1) throw SVGError(SVGError::Case::malformed, 0, "XML error at line " + std::to_string(lineOf(0)));
  // The prefix is ignored but letter case counts: "svg:svg" passes, "SVG" doesn't. clean() doesn't
  // test the name of the element it is given, so the root has to be tested here.
  if (!root || localName(root.name()) != "svg") throw SVGError(SVGError::Case::notSVG);
  CleanSVG result;
  clean(root, result.removed);
  // Added after cleaning, and only when the root has no such attribute. Text that sets no font of
  // its own then inherits this one.
  if (!root.attribute("font-family")) root.append_attribute("font-family").set_value(defaultFontFamily);
  bool declares = false;
  for (pugi::xml_attribute a : root.attributes()) {
    const std::string_view n(a.name());
    if (n == "xmlns" || n.rfind("xmlns:", 0) == 0) declares = true;
  }
  if (!declares) root.append_attribute("xmlns").set_value(svgNamespace);
  StringWriter writer;
  // Prints the root's subtree only, so comments and processing instructions around it never reach
  // the result. The raw format adds no indentation.
  root.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  result.markup = std::move(writer.out);
  return result;
}

}  // namespace qv::DeckSanitizer
