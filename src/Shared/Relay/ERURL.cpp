/*
 * Parses request targets and paths as plain text, without touching files. split takes a raw target
 * apart and passes its path to normalizePath, which leaves percent escapes in place; the query
 * stays raw until param decodes it piece by piece with formDecode. decodeURIComponent is the
 * strict decoder and refuses malformed escapes that formDecode would keep or repair. In ERPath,
 * join and isInside both build on normalize, which gives "%" no special meaning. ERMime::type
 * looks only at the ending of the last path segment.
 */
#include "Shared/Relay/ERURL.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

#include "Shared/Foundation/HexDigit.h"
#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay {

namespace {

// Every character of a scheme candidate is a letter of any script or one of "+", "-", ".".
bool isSchemeText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      const char c = s[i];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
      if (!ok) return false;
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = utf8::sequenceLength(s.substr(i), bad);
    if (n == 0) return false;
    UChar32 cp = 0;
    // sequenceLength has already checked the bytes, so masking off the marker bits is enough: C3
    // A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (n == 2) cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (n == 3) cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (n == 4) cp = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    if (!u_isalpha(cp)) return false;
    i += n;
  }
  return true;
}

// "%" is not in the list, so an escape already in the path passes unchanged instead of being
// encoded twice. A space and every byte of a non-ASCII character fall outside 0x21 to 0x7E.
bool mustEncodeInPath(unsigned char b) {
  if (b < 0x21 || b > 0x7E) return true;
  switch (b) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}': return true;
    default: return false;
  }
}

void appendEncodedSegment(std::string& out, std::string_view seg) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : seg) {
    const auto b = static_cast<unsigned char>(ch);
    if (mustEncodeInPath(b)) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  // The pieces point into text, not into separator, so they stay valid after this local character
  // is gone.
  std::vector<std::string_view> pieces = splitPieces(text, std::string_view(&separator, 1));
  std::erase(pieces, std::string_view());
  return pieces;
}

}  // namespace

// separator must not be empty, or start would never advance. Empty text gives one empty piece, so
// the result always has an element.
std::vector<std::string_view> splitPieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

namespace ERURL {

std::pair<std::string, std::string> split(std::string_view target) {
  std::string_view rest = target;
  if (const std::size_t sep = target.find("://"); sep != std::string_view::npos) {
    if (isSchemeText(target.substr(0, sep))) {
      std::string_view after = target.substr(sep + 3);
      const std::size_t end = after.find_first_of("/?#");
      rest = (end == std::string_view::npos) ? std::string_view() : after.substr(end);
    }
  }
  // The fragment goes first, so that a "?" inside it does not start a query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  const std::size_t q = rest.find('?');
  if (q == std::string_view::npos) return {normalizePath(rest), std::string()};
  return {normalizePath(rest.substr(0, q)), std::string(rest.substr(q + 1))};
}

std::string normalizePath(std::string_view input) {
  std::string path(input);
  for (auto& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string_view> segments = splitPieces(path, "/");
  // Only the empty piece before the leading slash goes; other empty segments stay, so "/a//b"
  // keeps its double slash.
  if (!segments.empty() && segments.front().empty()) segments.erase(segments.begin());

  std::vector<std::string> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    const std::string lower = asciiLower(segments[i]);
    // Escaped dots count as dots, or a later decoding would bring the ".." back. At the root there
    // is nothing to pop and the segment just vanishes. In last place it leaves an empty segment,
    // so "/a/b/.." becomes "/a/".
    if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (lower == "." || lower == "%2e") {
      if (last) out.emplace_back();
    } else {
      std::string encoded;
      appendEncodedSegment(encoded, segments[i]);
      out.push_back(std::move(encoded));
    }
  }
  std::string result;
  for (const auto& seg : out) {
    result += '/';
    result += seg;
  }
  if (result.empty()) result.push_back('/');
  return result;
}

std::string formDecode(std::string_view component) {
  std::string bytes;
  bytes.reserve(component.size());
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    // A broken escape stays as text: "a+b%4" gives "a b%4". A decoded "%2B" is appended below
    // without reaching the "+" rule, so it remains a plus sign.
    if (c == '%' && i + 2 < component.size()) {
      const int hi = hexDigitValue(component[i + 1]), lo = hexDigitValue(component[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += (c == '+') ? ' ' : c;
  }
  // Repair waits until all bytes are there, because one character may span several escapes.
  return utf8::repaired(bytes);
}

std::optional<std::string> param(std::string_view query, std::string_view name) {
  for (const std::string_view piece : nonEmptyPieces(query, '&')) {
    const std::size_t eq = piece.find('=');
    const std::string_view rawName = piece.substr(0, eq);
    // Names are compared decoded and the first match wins, so "a=1&a=2" gives "1". Without "=", eq
    // is npos and rawName is the whole piece.
    if (formDecode(rawName) != name) continue;
    if (eq == std::string_view::npos) return std::string();
    return formDecode(piece.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::string> decodeURIComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto escapeAt = [&](std::size_t k) -> int {
    // k may lie at or past the end; that gives -1 too, so the callers need no bounds check.
    if (k + 2 >= text.size()) return -1;
    if (text[k] != '%') return -1;
    const int hi = hexDigitValue(text[k + 1]), lo = hexDigitValue(text[k + 2]);
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
  };
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const int lead = escapeAt(i);
    if (lead < 0) return std::nullopt;
    std::size_t more = 0;
    if (lead < 0x80) more = 0;
    else if (lead >= 0xC2 && lead <= 0xDF) more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) more = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) more = 3;
    else return std::nullopt;
    std::string seq(1, static_cast<char>(lead));
    i += 3;
    for (std::size_t k = 0; k < more; ++k) {
      // Continuation bytes must be escapes as well: "%C3%A9" moves i from 0 to 6 and yields two
      // bytes, while "%C3" followed by a plain letter is refused.
      const int b = escapeAt(i);
      if (b < 0) return std::nullopt;
      seq += static_cast<char>(b);
      i += 3;
    }
    // The lead ranges alone would admit E0 80 80, an overlong form, and ED A0 80, a surrogate;
    // this check refuses both.
    if (!utf8::isValid(seq)) return std::nullopt;
    out += seq;
  }
  return out;
}

}  // namespace ERURL

namespace ERPath {

std::string normalize(std::string_view p) {
  if (p.empty()) return ".";
  const bool absolute = p.front() == '/';
  const bool trailing = p.back() == '/';
  std::vector<std::string_view> kept;
  for (const std::string_view seg : nonEmptyPieces(p, '/')) {
    if (seg == ".") continue;
    if (seg == "..") {
      // A ".." with nothing to cancel is kept in a relative path, so "../../x" stays as it is, but
      // dropped in an absolute one, so "/../x" becomes "/x".
      if (!kept.empty() && kept.back() != "..") kept.pop_back();
      else if (!absolute) kept.push_back(seg);
      continue;
    }
    kept.push_back(seg);
  }
  std::string result;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) result += '/';
    result += kept[i];
  }
  if (result.empty() && !absolute) result.push_back('.');
  // A trailing slash survives: "a/../" gives "./". For "/" the result is still empty here, which
  // avoids "//".
  if (!result.empty() && trailing) result += '/';
  if (absolute) result.insert(result.begin(), '/');
  return result;
}

std::string join(std::string_view base, std::string_view rel) {
  if (base.empty() && rel.empty()) return ".";
  if (base.empty()) return normalize(rel);
  if (rel.empty()) return normalize(base);
  // rel goes below base even when it starts with "/": "/srv/www" and "/x" give "/srv/www/x". A
  // ".." in rel can still climb above base, so a caller that must stay below it has to check with
  // isInside.
  std::string joined(base);
  joined += '/';
  joined += rel;
  return normalize(joined);
}

bool isInside(std::string_view rootIn, std::string_view pathIn) {
  std::string root = normalize(rootIn), path = normalize(pathIn);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == root) return true;
  // The general test below would want a slash at index 1, which "/srv" lacks, so the root "/"
  // needs its own case.
  if (root == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace ERPath

namespace ERMime {

Type type(std::string_view pathOrName) {
  std::string_view name = pathOrName;
  // Cutting at the last slash keeps a dot in a folder name from counting: "/v1.2/app" has no
  // extension.
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string_view::npos ? std::string() : asciiLower(name.substr(dot + 1));
  struct Row {
    std::string_view ext, type;
    bool flag;
  };
  // Rows must be lowercase, since ext is lowered before the comparison, and the array size must
  // grow with them. The views returned point at string literals, so they outlive the call.
  static constexpr std::array<Row, 28> table{{
      {"html", "text/html;charset=utf-8", false},
      {"htm", "text/html;charset=utf-8", false},
      {"js", "text/javascript;charset=utf-8", false},
      {"mjs", "text/javascript;charset=utf-8", false},
      {"cjs", "text/javascript;charset=utf-8", false},
      {"css", "text/css;charset=utf-8", false},
      {"json", "application/json;charset=utf-8", false},
      {"map", "application/json;charset=utf-8", false},
      {"txt", "text/plain;charset=utf-8", false},
      {"svg", "image/svg+xml", false},
      {"webmanifest", "application/manifest+json", true},
      {"png", "image/png", false},
      {"jpg", "image/jpeg", false},
      {"jpeg", "image/jpeg", false},
      {"gif", "image/gif", false},
      {"webp", "image/webp", false},
      {"avif", "image/avif", false},
      {"ico", "image/x-icon", false},
      {"woff2", "font/woff2", false},
      {"woff", "font/woff", false},
      {"ttf", "font/ttf", false},
      {"otf", "font/otf", false},
      {"wasm", "application/wasm", false},
      {"pdf", "application/pdf", false},
      {"xml", "application/xml", true},
      {"mp3", "audio/mpeg", false},
      {"mp4", "video/mp4", false},
      {"webm", "video/webm", false},
  }};
  if (!ext.empty())
    for (const auto& row : table)
      if (row.ext == ext) return {row.type, row.flag};
  return {"application/octet-stream", true};
}

}  // namespace ERMime

}  // namespace qv::relay
