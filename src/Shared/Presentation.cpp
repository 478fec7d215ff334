#include "Shared/Presentation.h"

#include <cstdint>

#include "Shared/Language/UnicodeText.h"

namespace qv {

std::string cutToCharacters(std::string_view text, std::size_t limit) {
  // Every character takes at least one byte: a text no longer than the limit in bytes fits.
  if (text.size() <= limit) return std::string(text);
  const icu::UnicodeString wide = unicode::fromUtf8(text);
  const std::vector<int32_t> bounds = unicode::graphemeBoundaries(wide);
  // bounds holds 0 and the end: one more entry than there are characters.
  if (bounds.size() <= limit + 1) return std::string(text);
  return unicode::toUtf8(unicode::between(wide, 0, bounds[limit]));
}

json::Json Presentation::mcpSlides() const {
  json::Json out = json::Json::array();
  std::int64_t number = 0;
  for (const std::string& text : slides) {
    out.push_back({{"slide", ++number}, {"text", cutToCharacters(text, agentTextLimit)}});
  }
  return out;
}

void to_json(json::Json& j, const Presentation& v) {
  json::Writer out(j);
  out.put("fileName", v.fileName);
  out.put("slides", v.slides);
  out.put("notes", v.notes);
}

void from_json(const json::Json& j, Presentation& v) {
  json::Reader in(j);
  in.req("fileName", v.fileName);
  in.req("slides", v.slides);
  in.req("notes", v.notes);
}

}  // namespace qv
