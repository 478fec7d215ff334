// libFuzzer target: the italic scanner of the recap Markdown gives exactly what the italic rule
// gives in ICU's regular-expression engine (which has the look-around the scanner stands for), and
// the whole converter never lets a raw "<" through.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Shared/MiniMarkdown.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4000) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(input);
  std::string valid;
  text.toUTF8String(valid);
  if (valid != input) return 0;  // the renderers only ever see valid UTF-8

  UErrorCode status = U_ZERO_ERROR;
  static const icu::UnicodeString pattern(u"(?<![\\*\\w])\\*(?!\\s)(.+?)\\*(?!\\w)");
  icu::RegexMatcher matcher(pattern, text, 0, status);
  if (U_FAILURE(status)) std::abort();
  const icu::UnicodeString replaced = matcher.replaceAll(icu::UnicodeString(u"<em>$1</em>"), status);
  if (U_FAILURE(status)) std::abort();
  std::string expected;
  replaced.toUTF8String(expected);
  if (MiniMarkdown::detail::italics(input) != expected) std::abort();

  const std::string html = MiniMarkdown::html(input, " data-b");
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') continue;
    const std::string rest = html.substr(i + 1, 8);
    static const char* tags[] = {"p", "/p", "h3", "/h3", "h4", "/h4", "ul", "/ul", "ol", "/ol", "li", "/li",
                                 "strong", "/strong", "em", "/em", "code", "/code"};
    bool known = false;
    for (const char* tag : tags) {
      const std::string t(tag);
      if (rest.compare(0, t.size(), t) == 0 && (rest.size() == t.size() || rest[t.size()] == '>' || rest[t.size()] == ' '))
        known = true;
    }
    if (!known) std::abort();
  }
  return 0;
}
