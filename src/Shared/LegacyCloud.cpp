#include "Shared/LegacyCloud.h"

#include <string>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
// Boost.URL is used header-only; this is the one translation unit that compiles its sources.
#include <boost/url/src.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::LegacyCloud {

namespace {

// The text without Unicode white space (line breaks included) at either end.
std::string_view trimmed(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

bool isLegacyRelay(std::string_view address) {
  auto parsed = boost::urls::parse_uri_reference(trimmed(address));
  if (!parsed || !parsed->has_authority()) return false;
  std::string host(parsed->encoded_host());
  if (host.empty()) return false;
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host.size() > hostSuffix.size() && host.ends_with(hostSuffix);
}

}  // namespace qv::LegacyCloud
