#pragma once

// The preparation service's deck import: the application's importer into the library, slides
// keeping their own look, with the readability of the flat PDF the import makes.

#include <filesystem>

#include "Prep/PrepService.h"

namespace qv::PrepImport {

// Synchronous (run on a worker); throws Err with the importer's sentence.
PrepService::Imported defaultImport(const std::filesystem::path& file, const std::filesystem::path& root);

// Makes the importer and the previews the preparation service's defaults. Start-up calls it once.
void install();

}  // namespace qv::PrepImport
