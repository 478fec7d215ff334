#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::relay {

// The pieces of text between separators, in order, the empty ones included ("a//b" is "a", "",
// "b"); views into text.
std::vector<std::string_view> splitPieces(std::string_view text, std::string_view separator);

// Request targets, query parameters and percent-decoding, as a JavaScript web server reads them.
namespace ERURL {
// (pathname, query) of a request target: absolute form reduced to its path, fragment dropped,
// path normalised, query kept raw.
std::pair<std::string, std::string> split(std::string_view target);
// The path rules of the WHATWG URL Standard for http URLs; always starts with "/".
std::string normalizePath(std::string_view path);
// The form-decoded value of the first parameter with that (decoded) name; "" when it has no "=".
std::optional<std::string> param(std::string_view query, std::string_view name);
std::string formDecode(std::string_view component);
// decodeURIComponent: none wherever ECMAScript's function would throw.
std::optional<std::string> decodeURIComponent(std::string_view text);
}  // namespace ERURL

// POSIX-style path normalisation and joining; never touches the file system.
namespace ERPath {
std::string normalize(std::string_view path);
std::string join(std::string_view base, std::string_view rel);
// True when path equals root or lies below it, compared on whole segments ("/srv/www2" is not
// inside "/srv/www"). Both are normalised first.
bool isInside(std::string_view root, std::string_view path);
}  // namespace ERPath

// The content-type table of the static file server.
namespace ERMime {
struct Type {
  std::string_view contentType;
  bool disposition;  // the file server adds Content-Disposition with the file name
  bool operator==(const Type&) const = default;
};
Type type(std::string_view pathOrName);
}  // namespace ERMime

}  // namespace qv::relay
