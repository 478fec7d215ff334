#include "Recap/ExportStaging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "Platform/ChildProcess.h"
#include "Platform/Defaults/AtomicFile.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Log.h"

namespace qv::ExportStaging {

namespace {

namespace fs = std::filesystem;

constexpr const char* partialTag = ".partial-";
constexpr const char* completeMark = ".complete";  // every file is in
constexpr const char* targetNote = ".target";      // where the files go: this folder is ours
constexpr const char* missingNote = ".missing";    // cut short: the files it goes in without
constexpr const char* cutTag = ".cut";             // a note beside the staging folders: went in cut short

void makeFolder(const fs::path& folder, const fs::path& named) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    throw Err("Couldn't create the export folder " + named.string() + ": " + (ec ? ec.message() : "not a folder") + ".");
  }
}

void writeNote(const fs::path& file, const std::string& text, const char* what) {
  if (const auto failure = writeFileAtomically(QString::fromStdString(file.string()), text)) {
    throw Err(std::string(what) + *failure + ".");
  }
}

std::optional<fs::path> targetOf(const fs::path& staging) {
  std::ifstream in(staging / targetNote, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return std::nullopt;
  return fs::path(text);
}

bool isMarker(const std::string& name) { return name == completeMark || name == targetNote || name == missingNote; }

std::vector<std::string> linesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Of the files an export cut short could not make, those an earlier export left in the target:
// they stay (a finished export wrote them), and the next launch says they are the earlier ones.
std::vector<std::string> standingEarlier(const fs::path& target, const std::vector<std::string>& missing) {
  std::vector<std::string> out;
  for (const std::string& name : missing) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
    std::error_code ec;
    if (fs::is_regular_file(target / name, ec)) out.push_back(name);
  }
  return out;
}

// The hidden name a file is copied in under, inside the target, before its rename.
fs::path copyName(const fs::path& target, const std::string& name, const fs::path& staging) {
  return target / ("." + name + partialTag + staging.filename().string());
}

// Copies this staging folder had begun in its target.
void removeCopies(const fs::path& staging, const fs::path& target) {
  const std::string tail = partialTag + staging.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code gone;
    if (name.size() > tail.size() + 1 && name[0] == '.' && name.ends_with(tail)) fs::remove(it->path(), gone);
  }
}

// No empty folder of ours is left behind (a scripted run saves nothing): only our own root, and
// its "Quorvella" folder, and only when empty.
void leaveNoEmptyRoot(const fs::path& root) {
  std::error_code ec;
  if (root.filename() != "ExportStaging") return;
  if (fs::remove(root, ec) && root.parent_path().filename() == "Quorvella") fs::remove(root.parent_path(), ec);
}

void moveIn(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  const bool existed = fs::exists(target, ec);
  if (!existed) {
    fs::rename(staging, target, ec);
    if (!ec) {
      fs::remove(target / completeMark, ec);
      fs::remove(target / targetNote, ec);
      fs::remove(target / missingNote, ec);
      leaveNoEmptyRoot(staging.parent_path());
      return;
    }
  }
  makeFolder(target, target);
  std::vector<std::string> names;
  for (const fs::directory_entry& file : fs::directory_iterator(staging)) {
    const std::string name = file.path().filename().string();
    if (!isMarker(name)) names.push_back(name);
  }
  // The same file system: each file is renamed in.
  std::size_t moved = 0;
  for (; moved < names.size(); ++moved) {
    fs::rename(staging / names[moved], target / names[moved], ec);
    if (ec == std::errc::cross_device_link) break;
    if (ec) throw Err("Couldn't move " + names[moved] + " into the export folder: " + ec.message() + ".");
  }
  if (moved < names.size()) {
    // Another one: every file is copied in under a hidden name first, so that a full disk
    // leaves the folder as it was, and only then renamed.
    for (std::size_t i = moved; i < names.size(); ++i) {
      std::ifstream in(staging / names[i], std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::optional<std::string> failure;
      if (!in.good() && !in.eof()) failure = "it could not be read";
      if (!failure) failure = writeFileAtomically(QString::fromStdString(copyName(target, names[i], staging).string()), bytes);
      if (failure) {
        removeCopies(staging, target);
        std::error_code empty;
        if (!existed && fs::is_empty(target, empty)) fs::remove(target, empty);
        throw Err("Couldn't write " + names[i] + ": " + *failure + ". The export folder " + target.string() +
                  " was left as it was.");
      }
    }
    for (std::size_t i = moved; i < names.size(); ++i) {
      fs::rename(copyName(target, names[i], staging), target / names[i], ec);
      if (ec) throw Err("Couldn't move " + names[i] + " into the export folder: " + ec.message() + ".");
    }
  }
  discard(staging);
}

// The process that staged a folder: its id and, in the names this version gives, when it started,
// which tells it from a later process given the same id (a launch in a fresh container often is).
struct Owner {
  long pid = 0;
  std::optional<unsigned long long> started;
};

// "<pid>-<n>-<start>", or "<pid>-<n>" of earlier versions (also after the tag): the owner, when
// the name is exactly that.
std::optional<Owner> ownerOf(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '-') parts.emplace_back();
    else if (c >= '0' && c <= '9') parts.back() += c;
    else return std::nullopt;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  for (const std::string& part : parts)
    if (part.empty() || part.size() > 20) return std::nullopt;
  Owner owner{std::strtol(parts[0].c_str(), nullptr, 10), std::nullopt};
  if (owner.pid <= 0) return std::nullopt;
  if (parts.size() == 3) owner.started = std::strtoull(parts[2].c_str(), nullptr, 10);
  return owner;
}

bool running(const Owner& owner) {
  if (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno != EPERM) return false;
  if (!owner.started) return true;
  const std::optional<unsigned long long> now = processStartTime(static_cast<pid_t>(owner.pid));
  return !now || *now == *owner.started;
}

// An export into a scripted run's own exports folder ("quorvella-exports-<pid>"), staged here by
// versions that had no staging in the run's scratch: that folder is gone or going with its run.
bool intoScriptedRun(const fs::path& target) {
  const std::string name = target.parent_path().filename().string();
  constexpr std::string_view prefix = "quorvella-exports-";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folder useRoot named; read by the export's and the sweep's threads.
std::mutex chosenLock;
std::optional<fs::path>& chosen() {
  static std::optional<fs::path> folder;
  return folder;
}

}  // namespace

fs::path root() {
  {
    const std::lock_guard lock(chosenLock);
    if (chosen()) return *chosen();
  }
  return fs::path(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                      .filePath("Quorvella/ExportStaging")
                      .toStdString());
}

void useRoot(fs::path folder) {
  const std::lock_guard lock(chosenLock);
  chosen() = std::move(folder);
}

fs::path make(const fs::path& target, const fs::path& root) {
  static std::atomic<unsigned> made{0};
  static const unsigned long long started = processStartTime(::getpid()).value_or(0);
  const fs::path staging =
      root / (std::to_string(::getpid()) + "-" + std::to_string(++made) + "-" + std::to_string(started));
  discard(staging);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec || !fs::is_directory(staging)) {
    throw Err("Couldn't prepare the export in " + root.string() + ": " + (ec ? ec.message() : "not a folder") + ".");
  }
  writeNote(staging / targetNote, fs::absolute(target, ec).string(), "Couldn't prepare the export: ");
  return staging;
}

void discard(const fs::path& staging) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  leaveNoEmptyRoot(staging.parent_path());
}

void commit(const fs::path& staging, const fs::path& target) {
  // Marked first: a kill while the files move in leaves a folder the next launch finishes.
  writeNote(staging / completeMark, "", "Couldn't finish the export folder: ");
  moveIn(staging, target);
}

bool commitCut(const fs::path& staging, const fs::path& target, const std::vector<std::string>& missing) {
  // A scripted run's own exports folder goes with the run: there is nothing to keep for later.
  if (intoScriptedRun(target)) {
    discard(staging);
    return false;
  }
  writeNote(staging / missingNote, joined(missing), "Couldn't finish the export folder: ");
  // On another file system the files would be copied, longer than a quit may take: marked
  // complete, they go in at the next launch, which says what they lack.
  fs::path existing = fs::absolute(target);
  std::error_code ec;
  while (existing.has_parent_path() && existing != existing.parent_path() && !fs::exists(existing, ec))
    existing = existing.parent_path();
  struct stat from {}, into {};
  if (::stat(staging.c_str(), &from) == 0 && ::stat(existing.c_str(), &into) == 0 && from.st_dev != into.st_dev) {
    writeNote(staging / completeMark, "", "Couldn't finish the export folder: ");
    return true;
  }
  // Told at the next launch: the note stands beside the staging folder, which goes with the move.
  const fs::path note = staging.parent_path() / (staging.filename().string() + cutTag);
  std::vector<std::string> lines{fs::absolute(target).string()};
  lines.insert(lines.end(), missing.begin(), missing.end());
  const bool noted = !writeFileAtomically(QString::fromStdString(note.string()), joined(lines));
  if (!noted) log("recap export: the note of the export cut short into " + target.string() + " was not written");
  try {
    commit(staging, target);
  } catch (...) {
    // The staging folder, marked complete with its missing files, tells the next launch instead.
    std::error_code gone;
    if (noted) fs::remove(note, gone);
    throw;
  }
  return true;
}

std::vector<Leftover> cleanLeftovers(const std::string& exportRoot, const fs::path& root) {
  std::vector<Leftover> cut;
  bool notesRemoved = false;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.ends_with(cutTag) && it->is_regular_file(kind)) {
      // An export that went in cut short as its process quit.
      const std::optional<Owner> owner = ownerOf(name.substr(0, name.size() - std::strlen(cutTag)));
      if (!owner || running(*owner)) continue;
      std::vector<std::string> lines = linesOf(it->path());
      std::error_code gone;
      fs::remove(it->path(), gone);
      notesRemoved = true;
      if (lines.empty()) continue;
      std::vector<std::string> missing(lines.begin() + 1, lines.end());
      std::vector<std::string> earlier = standingEarlier(lines.front(), missing);
      cut.push_back(Leftover{lines.front(), true, std::move(missing), std::move(earlier)});
      continue;
    }
    const std::optional<Owner> owner = ownerOf(name);
    if (!owner || !it->is_directory(kind) || running(*owner)) continue;  // its export may run
    const std::optional<fs::path> target = targetOf(it->path());
    if (!target) continue;  // not one of ours
    if (intoScriptedRun(*target)) {
      removeCopies(it->path(), *target);
      discard(it->path());
      log("recap export: removed what a scripted run staged for " + target->string());
      continue;
    }
    std::error_code marked;
    if (fs::exists(it->path() / completeMark, marked)) {
      std::error_code there;
      if (!fs::is_directory(target->parent_path(), there)) {
        // A whole export whose folder is not there now (a drive not mounted yet) waits for it.
        log("recap export: keeping the finished export into " + target->string() + " until its folder is there");
        continue;
      }
      try {
        const std::vector<std::string> missing = linesOf(it->path() / missingNote);
        moveIn(it->path(), *target);
        log("recap export: finished the export into " + target->string());
        if (!missing.empty()) cut.push_back(Leftover{target->string(), true, missing, standingEarlier(*target, missing)});
        continue;
      } catch (const std::exception& e) {
        log(std::string("recap export: ") + e.what());
      }
    }
    removeCopies(it->path(), *target);
    discard(it->path());
    cut.push_back(Leftover{target->string(), false, {}, {}});
    log("recap export: removed the unfinished export into " + target->string());
  }
  if (notesRemoved) leaveNoEmptyRoot(root);
  // What earlier versions staged beside the export folder, by the exact name they gave.
  for (fs::directory_iterator it(exportRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t tag = name.rfind(partialTag);
    std::error_code kind;
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 2 || !it->is_directory(kind)) continue;
    const std::optional<Owner> owner = ownerOf(name.substr(tag + std::strlen(partialTag)));
    if (!owner || running(*owner)) continue;
    const fs::path target = it->path().parent_path() / name.substr(1, tag - 1);
    std::error_code marked;
    if (fs::exists(it->path() / completeMark, marked)) {
      try {
        moveIn(it->path(), target);
        log("recap export: finished the export left in " + name);
        continue;
      } catch (const std::exception& e) {
        log(std::string("recap export: ") + e.what());
      }
    }
    discard(it->path());
    cut.push_back(Leftover{target.string(), false, {}, {}});
    log("recap export: removed the unfinished export " + name);
  }
  return cut;
}

}  // namespace qv::ExportStaging
