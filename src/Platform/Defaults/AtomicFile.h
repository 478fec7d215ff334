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

// The same for a file that holds a secret or a code: the file is written 0600 (an existing
// file's wider mode is not kept) inside a folder made private with makePrivateFolder.
std::optional<std::string> writePrivateFileAtomically(const QString& path, std::string_view bytes);

// The folder, and any missing folder above it, created 0700; an existing folder itself is
// narrowed to 0700 (folders above it that exist are left as they are). None on success.
std::optional<std::string> makePrivateFolder(const QString& path);

// A folder of the temporary folder that only this user can enter, for files passing through
// (agents' uploads, test decks): "<temp>/<name>" when that is this user's own folder (made 0700
// when missing, narrowed to 0700 when wider), else, when another user holds the name or it is
// not a plain folder, a new "<temp>/<name>-XXXXXX". Throws Err when no folder can be made.
std::string privateTempFolder(const std::string& name);

// Narrows an existing file to 0600 (files written by an earlier release); false when it can't.
bool narrowToOwner(const QString& path);

}  // namespace qv
