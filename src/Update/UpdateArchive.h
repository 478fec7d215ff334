#pragma once

// The downloaded archive: its signature checked over the exact bytes, then unpacked into a
// staging folder with every entry kept inside it. Nothing is written before the signature holds.

#include <filesystem>
#include <string_view>

namespace qv::update {

// Throws UpdateError unless `signature` is a valid Ed25519 signature of `archive` by `publicKey`
// (32 raw bytes). An empty key verifies nothing.
void verifyArchive(std::string_view archive, std::string_view signature, std::string_view publicKey);

// Unpacks a tar.gz into `staging` (created; it must not exist yet). Directories, regular files
// and symbolic links pointing inside their own folder are taken; an entry with "..", an absolute
// path, a path through a link, a link out of staging or any other kind of entry refuses the whole
// archive, and the staging folder is removed again. Throws UpdateError.
void extractArchive(std::string_view archive, const std::filesystem::path& staging);

}  // namespace qv::update
