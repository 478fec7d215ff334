/*
 * Decides where slide decks are stored, writes and reads a deck's deck.json, and confines relative
 * paths to a folder. Writing reports failure by throwing Err, while reading and resolving return
 * nothing. The overloads without parameters pass the process's own environment, arguments and id
 * to those that take them as values.
 */
#include "Shared/Slides/DeckFolder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <QCoreApplication>
#include <QString>
#include <algorithm>

#include "Platform/Defaults/AtomicFile.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/ProcessEnvironment.h"

namespace fs = std::filesystem;

namespace qv::DeckFolder {

namespace {

std::vector<std::string> processArguments() {
  std::vector<std::string> out;
  // Qt knows the arguments only once an application object exists; before that the list is empty
  // and only the environment can mark a scripted run.
  if (QCoreApplication::instance()) {
    for (const auto& a : QCoreApplication::arguments()) out.push_back(a.toStdString());
  }
  return out;
}

std::optional<std::string> value(const std::map<std::string, std::string>& env, const char* name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool scriptedRun(const std::map<std::string, std::string>& environment, const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--autolive") != arguments.end() || isScriptedRun(environment);
}

bool scriptedRun() { return scriptedRun(processEnvironment(), processArguments()); }

fs::path temporaryBase(const std::map<std::string, std::string>& environment) {
  const auto tmp = value(environment, "TMPDIR");
  return tmp && !tmp->empty() ? fs::path(*tmp) : fs::path("/tmp");
}

fs::path libraryRoot(const std::map<std::string, std::string>& env, const std::vector<std::string>& arguments,
                     std::int64_t pid) {
  // The process id gives each concurrent run its own library, apart from the user's decks. Without
  // TMPDIR, process 42 gets a folder under /tmp whose name ends in "-42".
  if (scriptedRun(env, arguments)) return temporaryBase(env) / ("quorvella-run-" + std::to_string(pid)) / "Decks";
  const auto data = value(env, "XDG_DATA_HOME");
  fs::path base;
  // A relative value is ignored, as it would make the library depend on the working directory:
  // "data" with HOME "/home/a" leads to "/home/a/.local/share".
  if (data && !data->empty() && fs::path(*data).is_absolute()) {
    base = *data;
  } else {
    const auto home = value(env, "HOME");
    base = fs::path(home && !home->empty() ? *home : "/tmp") / ".local" / "share";
  }
  return base / "Quorvella" / "Decks";
}

fs::path libraryRoot() {
  return libraryRoot(processEnvironment(), processArguments(), QCoreApplication::applicationPid());
}

void writeFileAtomically(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw Err("Couldn't create the folder " + file.parent_path().string() + ": " + ec.message() + ".");
  // The qv:: prefix selects the platform's function and not this one. It returns a failure text,
  // or nothing once the file is written.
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
  // The limit is checked before the buffer is allocated, so an oversized file costs no memory. A
  // file of exactly maxBytes is still read.
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  // Fewer bytes than measured, as when the file shrank in between, count as a failure, so no
  // truncated text is returned.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return out;
}

std::optional<SlideDeck> load(const fs::path& folder) {
  // The limit is 268,435,456 bytes (256 MiB); a larger deck loads as none, just like a missing or
  // undecodable one.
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
  // Joining an absolute path to a folder would discard the folder, so such paths are refused
  // before the join.
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Refuses each path with a ".." part, even one like "a/../b" that would end inside the folder.
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  const fs::path joined = folder / rel;
  std::error_code ec;
  // Links are followed in the part of the path that exists and the rest may be missing, so a file
  // not yet written can be resolved too.
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::weakly_canonical(joined, ec);
  if (ec) return std::nullopt;
  // The real location must stay under the folder's real location.
  auto b = base.begin();
  auto r = real.begin();
  // Compares whole components, not characters: for the base "/d/a", the location "/d/ab/x" fails
  // at "ab", where a text prefix would match.
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *b != *r) return std::nullopt;
  // The caller gets the path as joined, with its links unresolved; the real location serves only
  // for the check.
  return joined;
}

}  // namespace qv::DeckFolder
