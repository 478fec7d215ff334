#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Shared/Relay/ERHttp.h"

namespace qv::relay {

// Finding the file of the attendee web app that a request path names. Only regular files inside
// the web-app folder are ever found: the path is percent-decoded, normalised and joined, then
// checked for containment on whole path segments, and again after symlinks are resolved.
struct ERStaticFile {
  enum class Outcome { found, missing, malformed };
  Outcome outcome = Outcome::missing;
  std::string file;  // set when found: the joined path inside the folder
  bool operator==(const ERStaticFile&) const = default;
};

namespace ERStaticFiles {
// staticDir is the normalised web-app folder; pathname is the request's normalised path.
// malformed: the path holds a malformed percent escape.
ERStaticFile lookup(std::string_view staticDir, std::string_view pathname);
// The bytes of a file found by lookup, or none when it cannot be read.
std::optional<ERBytes> read(const std::string& file);
}  // namespace ERStaticFiles

}  // namespace qv::relay
