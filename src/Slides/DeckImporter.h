#pragma once

// The seam to deck import: the live deck controller hands a file and these options to an
// injected importer (the deck import subsystem supplies it) and runs it off the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideDeck.h"
#include "Slides/CancelToken.h"
#include "Slides/DeckRenderStyle.h"

namespace qv {

struct DeckImportOptions {
  std::filesystem::path root;  // where the new deck folder is made
  bool keynoteAvailable = false;
  bool powerPointAvailable = false;
  std::function<void(const std::string&)> progress;  // called from the importing thread
  std::function<void(const std::filesystem::path&)> onFlatPDF;
  std::optional<DeckRenderStyle> renderStyle;
  DeckRendering::Theme jsonTheme = DeckRendering::Theme::stage;
  // Downloads a medium a deck JSON slide names (URL, byte limit); absent: the deck downloader
  // (public https hosts only, 90 s).
  std::function<QCoro::Task<std::string>(std::string url, std::int64_t limit)> fetch;
  // Set by the caller to stop the import; it then fails with "The import was cancelled."
  CancelToken cancel;
};

struct ImportedDeck {
  SlideDeck deck;
  std::filesystem::path folder;
};

// Imports one slide file into a new deck folder; synchronous, throws Err with a sentence.
using DeckImporter = std::function<ImportedDeck(const std::filesystem::path& file, const DeckImportOptions& options)>;

// The extensions the importer takes, lower case.
inline const std::set<std::string>& deckImportExtensions() {
  static const std::set<std::string> e = {"pdf", "key", "pptx", "json"};
  return e;
}

// A file's extension as deckImportExtensions() names them: without its dot, ASCII lower case.
inline std::string deckFileExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return asciiLowercased(ext);
}

}  // namespace qv
