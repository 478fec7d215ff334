#include "Shared/Slides/DeckFolder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <QString>

#include "Platform/Defaults/AtomicFile.h"
#include "Shared/Foundation/Err.h"

namespace fs = std::filesystem;

namespace qv::DeckFolder {

fs::path libraryRoot() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (data && *data && fs::path(data).is_absolute()) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / "Quorvella" / "Decks";
}

void writeFileAtomically(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw Err("Couldn't create the folder " + file.parent_path().string() + ": " + ec.message() + ".");
  if (const auto failure = qv::writeFileAtomically(QString::fromStdString(file.string()), bytes))
    throw Err("Couldn't write " + file.filename().string() + ": " + *failure + ".");
}

void save(const SlideDeck& deck, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Err("Couldn't create the deck folder: " + ec.message() + ".");
  json::Json j;
  to_json(j, deck);
  writeFileAtomically(folder / "deck.json", encodeSlidesDocument(j));
}

std::optional<std::string> readFile(const fs::path& file, std::uintmax_t maxBytes) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return out;
}

std::optional<SlideDeck> load(const fs::path& folder) {
  const auto text = readFile(folder / "deck.json", 256u * 1024 * 1024);
  if (!text) return std::nullopt;
  try {
    return decodeSlideDeck(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<fs::path> resolve(const fs::path& folder, std::string_view relative) {
  if (relative.empty()) return std::nullopt;
  const fs::path rel(relative);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  const fs::path joined = folder / rel;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::weakly_canonical(joined, ec);
  if (ec) return std::nullopt;
  // The real location must stay under the folder's real location.
  auto b = base.begin();
  auto r = real.begin();
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *b != *r) return std::nullopt;
  return joined;
}

}  // namespace qv::DeckFolder
