// libFuzzer target: the slide body sanitiser. Its output holds only allowed tags, every
// element closed and nested, and sanitising it again changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Slides/DeckSanitizer.h"
#include "Slides/HTMLTokenizer.h"

using namespace qv;

// Runs the sanitiser's output back through HTMLTokenizer and keeps the names of open elements on a
// stack, so an end tag must match the innermost open element and nothing may be left open at the
// end. A broken rule aborts, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 20000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string out = DeckSanitizer::html(input);
  static const std::set<std::string> allowed = {"p", "br", "b", "strong", "i", "em", "code",
                                                "div", "span", "ul", "ol", "li", "a"};
  std::vector<std::string> open;
  HTMLTokenizer tokens(out);
  while (auto t = tokens.next()) {
    using K = HTMLTokenizer::Token::Kind;
    if (t->kind == K::comment) std::abort();
    if (t->kind == K::text) {
      if (t->text.find('<') != std::string::npos) std::abort();  // a stray "<" is always escaped
      continue;
    }
    if (!allowed.count(t->text)) std::abort();
    if (t->kind == K::open) {
      for (const auto& [name, value] : t->attributes) {
        const bool link = t->text == "a" && name == "href" && value.rfind("https://", 0) == 0;
        const bool block = t->text == "code" && name == "class" && value == "block";
        if (!link && !block) std::abort();
      }
      // "br" has no end tag, so it never goes on the stack: "<p><br></p>" pushes p, passes br and
      // pops p.
      if (t->text != "br") open.push_back(t->text);
    } else {
      if (open.empty() || open.back() != t->text) std::abort();
      open.pop_back();
    }
  }
  if (!open.empty()) std::abort();
  if (DeckSanitizer::html(out) != out) std::abort();
  (void)DeckSanitizer::plainText(out);
  return 0;
}
