#pragma once

// Writes a whole file so that a reader sees either the old or the new content: a temporary
// file beside it, flushed to disk, then renamed over it.

#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace qv {

// None on success, else the reason in the system's words; the old file stays on failure.
std::optional<std::string> writeFileAtomically(const QString& path, std::string_view bytes);

}  // namespace qv
