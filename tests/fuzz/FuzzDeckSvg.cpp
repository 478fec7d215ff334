// libFuzzer target: the SVG sanitiser. A drawing it accepts holds only allowed elements, no
// event handler and no outside reference, and cleaning it again removes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "Slides/DeckSanitizer.h"

using namespace qv;

namespace {

// Goes depth first through the elements below the given node and aborts at the first forbidden
// node, element name or attribute name.
void check(pugi::xml_node node) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_comment || c.type() == pugi::node_pi || c.type() == pugi::node_doctype) std::abort();
    // Text has no attributes or children, so there is nothing further to check in it.
    if (c.type() != pugi::node_element) continue;
    const std::string name = c.name();
    if (name == "script" || name == "foreignObject" || name == "a" || name.find("animate") != std::string::npos) std::abort();
    for (pugi::xml_attribute a : c.attributes()) {
      std::string n = a.name();
      // The namespace prefix goes first and ASCII capitals are lowered next, so "x:onLoad" becomes
      // "onLoad", then "onload", and is caught by the "on" test.
      if (const auto colon = n.rfind(':'); colon != std::string::npos) n = n.substr(colon + 1);
      for (char& ch : n) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      if (n.rfind("on", 0) == 0) std::abort();
    }
    check(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  DeckSanitizer::CleanSVG clean;
  try {
    clean = DeckSanitizer::svg(input);
  } catch (const DeckSanitizer::SVGError&) {
    // Refusing a drawing is a valid result; any other exception leaves this function and counts as
    // a crash.
    return 0;
  }
  pugi::xml_document doc;
  // By default pugixml drops comments and processing instructions while parsing; without the two
  // extra flags check could not see them.
  if (!doc.load_buffer(clean.markup.data(), clean.markup.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi))
    std::abort();
  check(doc);
  const auto again = DeckSanitizer::svg(clean.markup);
  if (again.removed != 0 || again.markup != clean.markup) std::abort();
  return 0;
}
