#include "Recap/ExportStaging.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <signal.h>
#include <unistd.h>

#include "Platform/Defaults/AtomicFile.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Log.h"

namespace qv::ExportStaging {

namespace {

namespace fs = std::filesystem;

constexpr const char* partialTag = ".partial-";
constexpr const char* completeMark = ".complete";  // every file is in

void makeFolder(const fs::path& folder, const fs::path& named) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    throw Err("Couldn't create the export folder " + named.string() + ": " + (ec ? ec.message() : "not a folder") + ".");
  }
}

void mark(const fs::path& staging) {
  if (const auto failure = writeFileAtomically(QString::fromStdString((staging / completeMark).string()), "")) {
    throw Err("Couldn't finish the export folder: " + *failure + ".");
  }
}

void moveIn(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(target, ec)) {
    fs::rename(staging, target, ec);
    if (!ec) {
      fs::remove(target / completeMark, ec);
      return;
    }
  }
  makeFolder(target, target);
  for (const fs::directory_entry& file : fs::directory_iterator(staging)) {
    const std::string name = file.path().filename().string();
    if (name == completeMark) continue;
    fs::rename(file.path(), target / name, ec);
    if (ec) throw Err("Couldn't move " + name + " into the export folder: " + ec.message() + ".");
  }
  discard(staging);
}

}  // namespace

fs::path make(const fs::path& target) {
  static std::atomic<unsigned> made{0};
  const fs::path staging = target.parent_path() / ("." + target.filename().string() + partialTag +
                                                   std::to_string(::getpid()) + "-" + std::to_string(++made));
  discard(staging);
  makeFolder(staging, target);
  return staging;
}

void discard(const fs::path& staging) {
  std::error_code ec;
  fs::remove_all(staging, ec);
}

void commit(const fs::path& staging, const fs::path& target) {
  // Marked first: a kill while the files move in leaves a folder the next launch finishes.
  mark(staging);
  moveIn(staging, target);
}

void cleanLeftovers(const std::string& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t tag = name.rfind(partialTag);
    std::error_code kind;
    if (name.size() < 2 || name[0] != '.' || tag == std::string::npos || tag < 2 || !it->is_directory(kind)) continue;
    const long pid = std::strtol(name.c_str() + tag + std::strlen(partialTag), nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // its export may run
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
    log("recap export: removed the unfinished export " + name);
  }
}

}  // namespace qv::ExportStaging
