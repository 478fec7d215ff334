#pragma once

// Boost.URL's parsers behind one guard. Boost 1.81 fails an assertion on a scheme followed by a
// single character that ends its empty path and nothing after it ("a:?", "a:#", "a: "); built
// without assertions it goes on with a wrong count of the path's segments. Such a text (never a
// link anything here accepts) is refused before the parser sees it.

#include <boost/url/grammar/error.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <string_view>

namespace qv::urlparse {

namespace detail {

inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986 pchar and "/": what may follow the scheme's ':' as the start of a path.
inline bool startsAPath(char c) {
  if (isAsciiAlpha(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~%!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

}  // namespace detail

// Whether the text is a scheme, ':' and one character that cannot start a path.
inline bool trapsTheParser(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || text.size() != colon + 2) return false;
  if (!detail::isAsciiAlpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!detail::isAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return !detail::startsAPath(text[colon + 1]);
}

inline boost::system::result<boost::urls::url_view> parseUri(std::string_view text) {
  if (trapsTheParser(text)) return boost::urls::grammar::error::invalid;
  return boost::urls::parse_uri(text);
}

inline boost::system::result<boost::urls::url_view> parseAbsoluteUri(std::string_view text) {
  if (trapsTheParser(text)) return boost::urls::grammar::error::invalid;
  return boost::urls::parse_absolute_uri(text);
}

inline boost::system::result<boost::urls::url_view> parseUriReference(std::string_view text) {
  if (trapsTheParser(text)) return boost::urls::grammar::error::invalid;
  return boost::urls::parse_uri_reference(text);
}

}  // namespace qv::urlparse
