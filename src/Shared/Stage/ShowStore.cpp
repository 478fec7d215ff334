#include "Shared/Stage/ShowStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "Platform/Defaults/AtomicFile.h"
#include "Platform/HeldFolder.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/ProcessEnvironment.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/ShowReading.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
  throw ShowStoreError("Could not " + what + " \u201C" + path.string() + "\u201D: " + ec.message() + ".");
}

void makeFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) fail("create the folder", folder, ec);
}

std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

struct ReadShow {
  StageShow show;
  std::vector<std::string> lost;
};

// A show document as read from its folder; none when the file is missing or not an object.
std::optional<ReadShow> readShow(const fs::path& folder, bool saveRepairs = false) {
  auto text = readText(folder / std::string(StageShow::manifestName));
  if (!text) return std::nullopt;
  try {
    json::Json document = json::parse(*text);
    if (!document.is_object()) return std::nullopt;
    showread::LossCollector lost;
    ReadShow result{StageShow::read(document, systemNow()), {}};
    result.lost = lost.keys();
    // Without an id of its own the document would get a new one at every read, and each
    // save would add a folder: the folder's name stands in for it.
    auto id = document.find("id");
    bool readable = id != document.end() && id->is_string() && Uuid::parse(id->get_ref<const std::string&>());
    if (!readable) {
      if (auto named = Uuid::parse(folder.filename().string())) result.show.id = *named;
    }
    // Ids given to source records while reading are written back at once, so zones find the
    // same records next time. Only a document read whole is rewritten.
    if (saveRepairs && !lost.repaired().empty() && result.lost.empty()) {
      const fs::path file = folder / std::string(StageShow::manifestName);
      if (auto reason = writeFileAtomically(QString::fromStdString(file.string()), encodeShowDocument(result.show))) {
        log("show store: couldn't save the source ids given to " + file.string() + ": " + *reason);
      }
    }
    return result;
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string uniqueSuffix() { return Uuid::random().string().substr(0, 8); }

// A deck being embedded into a show folder: the new copy as "deck" inside it, and the earlier
// deck as "earlier" while the two change places. Earlier releases left "deck.outgoing-" folders,
// each an earlier deck.
constexpr std::string_view kEmbedding = "deck.incoming-";
constexpr std::string_view kOutgoing = "earlier";
constexpr std::string_view kOldOutgoing = "deck.outgoing-";

}  // namespace

namespace {

struct ToolLibrary {
  std::mutex mutex;
  std::optional<fs::path> root;
};

ToolLibrary& toolLibrary() {
  static ToolLibrary shared;
  return shared;
}

}  // namespace

void ShowStore::useLibraryRoot(std::optional<fs::path> root) {
  ToolLibrary& library = toolLibrary();
  std::lock_guard lock(library.mutex);
  library.root = std::move(root);
}

fs::path ShowStore::libraryRoot() {
  {
    ToolLibrary& library = toolLibrary();
    std::lock_guard lock(library.mutex);
    if (library.root) return *library.root;
  }
  std::vector<std::string> arguments;
  if (QCoreApplication::instance()) {
    for (const auto& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
  }
  return libraryRoot(processEnvironment(), arguments, QCoreApplication::applicationPid());
}

fs::path ShowStore::libraryRoot(const std::map<std::string, std::string>& env, const std::vector<std::string>& arguments,
                                std::int64_t pid) {
  auto value = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  if (auto dir = value("QUORVELLA_SHOWS_DIR")) return fs::path(*dir);
  if (DeckFolder::scriptedRun(env, arguments)) {
    return DeckFolder::temporaryBase(env) / ("quorvella-shows-" + std::to_string(pid));
  }
  auto data = value("XDG_DATA_HOME");
  fs::path base;
  if (data && !data->empty() && fs::path(*data).is_absolute()) {
    base = *data;
  } else {
    auto home = value("HOME");
    base = fs::path(home ? *home : QDir::homePath().toStdString()) / ".local" / "share";
  }
  return base / "Quorvella" / "Shows";
}

fs::path ShowStore::folder(const StageShow& show) const { return root_ / show.id.string(); }

namespace {

// What a show file looked like right after this process wrote it: while it still does, it is a
// document this version reads whole, and the check before overwriting it can skip reading it.
struct FileStamp {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

struct WrittenStamps {
  std::mutex mutex;
  std::map<fs::path, FileStamp> byFile;
};
WrittenStamps& writtenStamps() {
  static WrittenStamps stamps;
  return stamps;
}

// Writes a stamped show into its folder, keeping a copy first of a document this version could
// not read whole (or at all).
void writeShow(const fs::path& dir, const StageShow& copy, const std::string& backupName) {
  makeFolders(dir);
  const fs::path file = dir / std::string(StageShow::manifestName);
  const fs::path backup = dir / backupName;
  std::error_code ec;
  if (fs::exists(file, ec) && !fs::exists(backup, ec)) {
    bool ours = false;
    if (auto now = stampOf(file)) {
      WrittenStamps& stamps = writtenStamps();
      const std::lock_guard lock(stamps.mutex);
      auto it = stamps.byFile.find(file);
      ours = it != stamps.byFile.end() && it->second == *now;
    }
    if (!ours) {
      if (auto old = readShow(dir); !old || !old->lost.empty()) {
        fs::copy_file(file, backup, ec);
        if (ec) fail("keep a copy of", file, ec);
      }
    }
  }
  std::string text = encodeShowDocument(copy);
  if (auto reason = writeFileAtomically(QString::fromStdString(file.string()), text)) {
    throw ShowStoreError("Could not write \u201C" + file.string() + "\u201D: " + *reason + ".");
  }
  if (auto stamp = stampOf(file)) {
    WrittenStamps& stamps = writtenStamps();
    const std::lock_guard lock(stamps.mutex);
    stamps.byFile[file] = *stamp;
  }
}

// The process's one writer of shows saved for later. A write waits while an earlier one of any
// file runs, so a file always ends with the last show handed over for it. A show handed over
// again within `spacing` of its last write waits for the rest of that time, taking in every newer
// copy meanwhile: a burst of edits (typing in a field) writes its file a few times a second
// instead of once per edit, and the first write after a pause is not held back.
class ShowWriter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto spacing = std::chrono::milliseconds(250);

  struct Job {
    std::string root;  // the store's folder; the show's own is made from it on the writer thread
    StageShow show;
    std::function<void(std::string)> failed;
    Clock::time_point due;
  };

  static ShowWriter& shared() {
    static ShowWriter writer;
    return writer;
  }
  // Set once the process's statics are being torn down and the writer is gone; plain data, so
  // it can still be read then.
  static inline bool gone = false;

  void queue(const fs::path& root, StageShow show, std::function<void(std::string)> failed) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    auto waiting = std::find_if(jobs_.begin(), jobs_.end(),
                                [&](const Job& j) { return j.show.id == show.id && j.root == root.native(); });
    if (waiting != jobs_.end()) {
      // It keeps its place and time, and the writer already knows of it.
      waiting->show = std::move(show);
      waiting->failed = std::move(failed);
      return;
    }
    Job job{root.native(), std::move(show), std::move(failed), Clock::now()};
    if (auto last = written_.find(key(job)); last != written_.end()) job.due = std::max(job.due, last->second + spacing);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
  }

  // The stamps outlive the writer, which may still write while the process ends.
  ShowWriter() { writtenStamps(); }

  // Writes what waits at once and returns when it is on disk.
  void flush() {
    std::unique_lock lock(mutex_);
    ++hurry_;
    wake_.notify_all();
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    --hurry_;
  }

  ~ShowWriter() {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    gone = true;
  }

 private:
  static std::string key(const Job& job) { return job.root + '/' + job.show.id.string(); }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // What was handed over is written before the process ends.
      if (jobs_.empty()) return;
      if (const auto due = jobs_.front().due; !stopping_ && hurry_ == 0 && Clock::now() < due) {
        wake_.wait_until(lock, due, [this] { return stopping_ || hurry_ > 0; });
        continue;
      }
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      std::optional<std::string> reason;
      try {
        writeShow(fs::path(job.root) / job.show.id.string(), job.show, std::string(ShowStore::backupName));
      } catch (const std::exception& e) {
        reason = e.what();
      }
      if (reason && job.failed) job.failed(*reason);
      lock.lock();
      const auto now = Clock::now();
      std::erase_if(written_, [&](const auto& entry) { return now - entry.second >= spacing; });
      written_[key(job)] = now;
      busy_ = false;
      if (jobs_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  // When each file was last written, while that is less than `spacing` ago.
  std::map<std::string, Clock::time_point> written_;
  int hurry_ = 0;  // callers waiting in flush()
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

StageShow ShowStore::save(const StageShow& show, Instant time) const {
  flushWrites();
  StageShow copy = show;
  copy.updatedAt = wholeSecond(time);
  writeShow(folder(copy), copy, std::string(backupName));
  return copy;
}

StageShow ShowStore::saveLater(StageShow show, Instant time, std::function<void(std::string)> failed) const {
  show.updatedAt = wholeSecond(time);
  if (ShowWriter::gone) {
    // Past the writer's end (a store used while the process ends): written here and now.
    try {
      writeShow(folder(show), show, std::string(backupName));
    } catch (const std::exception& e) {
      if (failed) failed(e.what());
    }
    return show;
  }
  ShowWriter::shared().queue(root_, show, std::move(failed));
  return show;
}

void ShowStore::flushWrites() {
  if (!ShowWriter::gone) ShowWriter::shared().flush();
}

std::vector<StageShow> ShowStore::list() const {
  flushWrites();
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(root_, ec), end;
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    // A copy still being made (or left by a crash while it was) is no show yet.
    if (it->path().filename().string().rfind(".incoming-", 0) == 0) continue;
    if (it->is_directory(typeError)) folders.push_back(it->path());
  }

  // Every picker reads the whole library, so the documents are read and decoded on several
  // threads; each result keeps its place in the listing's order.
  std::vector<std::optional<ReadShow>> read(folders.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < folders.size(); i = next++) read[i] = readShow(folders[i], true);
  };
  const std::size_t helpers =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers && i + 1 < folders.size(); ++i) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();

  std::vector<StageShow> shows;
  shows.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!read[i]) continue;
    for (const auto& key : read[i]->lost) {
      log("show store: " + (folders[i] / std::string(StageShow::manifestName)).string() + ": \"" + key +
          "\" could not be read and is left out; the file is kept as " + std::string(backupName) +
          " before it is next saved");
    }
    shows.push_back(std::move(read[i]->show));
  }
  std::stable_sort(shows.begin(), shows.end(),
                   [](const StageShow& a, const StageShow& b) { return a.updatedAt > b.updatedAt; });
  return shows;
}

std::optional<fs::path> ShowStore::resolve(const StageShow& show, const std::string& path) const {
  auto safe = showRelativePath(path);
  if (!safe) return std::nullopt;
  fs::path p(*safe);
  return p.is_absolute() ? p : folder(show) / p;
}

std::optional<fs::path> ShowStore::deckFolder(const StageShow& show, const fs::path& decksRoot) const {
  std::error_code ec;
  if (show.deckPath) {
    if (auto candidate = resolve(show, *show.deckPath);
        candidate && fs::is_regular_file(*candidate / std::string(deckManifestName), ec)) {
      return candidate;
    }
  }
  if (show.deckID) {
    fs::path candidate = decksRoot / show.deckID->string();
    if (fs::is_regular_file(candidate / std::string(deckManifestName), ec)) return candidate;
  }
  return std::nullopt;
}

void ShowStore::embedDeck(const fs::path& source, StageShow& into) const {
  const fs::path dir = folder(into);
  const fs::path destination = dir / "deck";
  std::error_code ec;
  auto normal = [](const fs::path& p) { return fs::absolute(p).lexically_normal(); };
  if (normal(source) != normal(destination)) {
    makeFolders(dir);
    // The copy is made in a held sibling, and the earlier deck moves into it while the new one
    // takes its name: a failed copy leaves the earlier deck in place, quit removes the sibling,
    // and what a kill left is put right at the next launch (removeLeftovers).
    std::optional<HeldFolder> embedding;
    try {
      embedding.emplace(dir / (std::string(kEmbedding) + uniqueSuffix()));
    } catch (const Err& e) {
      throw ShowStoreError("Could not copy the deck into \u201C" + dir.string() + "\u201D: " + e.what());
    }
    const fs::path incoming = embedding->path() / "deck";
    const fs::path outgoing = embedding->path() / std::string(kOutgoing);
    fs::copy(source, incoming, fs::copy_options::recursive, ec);
    if (!ec && !fs::is_directory(source)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) fail("copy the deck", source, ec);
    std::error_code moved;
    fs::rename(destination, outgoing, moved);  // nothing there is fine
    fs::rename(incoming, destination, ec);
    if (ec) {
      std::error_code ignored;
      if (!moved) fs::rename(outgoing, destination, ignored);
      fail("put the deck into", destination, ec);
    }
  }
  into.deckPath = "deck";
  if (auto deck = DeckFolder::load(destination)) into.deckID = deck->id;
}

std::string ShowStore::importAsset(const fs::path& source, const StageShow& into, const std::string& subfolder) const {
  if (!isPlainName(subfolder)) {
    throw ShowStoreError("The folder name \u201C" + subfolder + "\u201D must be one plain name.");
  }
  const fs::path target = folder(into) / subfolder;
  makeFolders(target);
  std::error_code linkError;
  // The copy lands in the show's own folder, never through a link to somewhere else.
  if (fs::is_symlink(folder(into), linkError) || fs::is_symlink(target, linkError)) {
    throw ShowStoreError("The folder \u201C" + target.string() + "\u201D is a link; nothing was copied into it.");
  }
  const std::string fileName = source.filename().string();
  if (!isPlainName(fileName)) {
    throw ShowStoreError("\u201C" + source.string() + "\u201D does not name a file.");
  }
  const std::string stem = source.stem().string();
  std::string extension = source.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::string chosen = fileName;
  std::error_code ec;
  for (std::int64_t counter = 2; fs::exists(fs::symlink_status(target / chosen, ec)); ++counter) {
    chosen = stem + "-" + std::to_string(counter) + "." + extension;
  }
  fs::copy_file(source, target / chosen, ec);
  if (ec) fail("copy", source, ec);
  return subfolder + "/" + chosen;
}

namespace {

constexpr std::size_t kCopyChunk = 8u << 20;

// The system's reason in a held folder's "<path>: <reason>." error.
std::string reasonAfterPath(const std::string& text) {
  const std::size_t at = text.rfind(": ");
  return at == std::string::npos ? text : text.substr(at + 2);
}
constexpr std::string_view kIncoming = ".incoming-";

// Copies one file in chunks, telling `progress` after each so that a large movie shows its
// progress and stops on cancel within it. The target must not exist yet.
void copyFileInChunks(const fs::path& source, const fs::path& target, std::uint64_t& done, std::uint64_t total,
                      const ShowStore::CopyProgress& progress) {
  const auto systemError = [] { return std::error_code(errno, std::generic_category()); };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("copy", source, systemError());
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const std::error_code ec = systemError();
    ::close(in);
    fail("copy", source, ec);
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    const std::error_code ec = systemError();
    ::close(in);
    fail("copy", source, ec);
  }
  struct Close {
    int a, b;
    ~Close() {
      ::close(a);
      ::close(b);
    }
  } closing{in, out};
  std::vector<char> buffer(std::min<std::size_t>(kCopyChunk, std::max<std::size_t>(static_cast<std::size_t>(info.st_size), 1)));
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("copy", source, systemError());
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(out, buffer.data() + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail("copy", source, w < 0 ? systemError() : std::make_error_code(std::errc::no_space_on_device));
      at += w;
    }
    // A file that grew while it is copied still ends the bar at its end.
    done = std::min(done + static_cast<std::uint64_t>(n), total);
    if (progress && !progress(done, total)) throw ShowStoreCancelled();
  }
}

// Copies the folder `from` into the empty folder `to`, telling `progress` the bytes done. Each
// folder is made on its own, never its parents: a copy whose folder was removed beneath it (at
// quit) fails at its next step instead of making it again.
void copyFolder(const fs::path& from, const fs::path& to, const ShowStore::CopyProgress& progress) {
  std::error_code ec;
  struct Item {
    fs::path relative;
    fs::file_type type;
    std::uint64_t bytes;
  };
  std::vector<Item> items;
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are followed, as the file manager copies them; one to nothing fails the copy.
    const fs::file_status st = it->status(ec);
    if (ec || st.type() == fs::file_type::not_found)
      fail("copy", it->path(), ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    std::uint64_t bytes = 0;
    if (st.type() == fs::file_type::regular) {
      bytes = it->file_size(ec);
      if (ec) break;
    }
    items.push_back(Item{fs::relative(it->path(), from, ec), st.type(), bytes});
    if (ec) break;
    total += bytes;
  }
  if (ec) fail("read the show folder", from, ec);
  if (progress && !progress(0, total)) throw ShowStoreCancelled();
  std::uint64_t done = 0;
  for (const Item& item : items) {
    const fs::path source = from / item.relative;
    const fs::path target = to / item.relative;
    const std::uint64_t before = done;
    switch (item.type) {
      case fs::file_type::directory:
        if (!fs::create_directory(target, ec) && ec) fail("create the folder", target, ec);
        break;
      case fs::file_type::regular: copyFileInChunks(source, target, done, total, progress); break;
      default: break;  // sockets, pipes and devices are no part of a show
    }
    done = std::min(before + item.bytes, total);
    if (progress && !progress(done, total)) throw ShowStoreCancelled();
  }
}

}  // namespace

void ShowStore::removeLeftovers() const {
  HeldFolder::sweep(root_, [](const std::string& name) { return name.starts_with(kIncoming); });
  // A deck embedding cut short: a show left without its deck gets the earlier one back.
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->path().filename().string().starts_with(".") || !it->is_directory(typeError) || it->is_symlink(typeError))
      continue;
    const fs::path show = it->path();
    HeldFolder::sweep(
        show,
        [](const std::string& name) { return name.starts_with(kEmbedding) || name.starts_with(kOldOutgoing); },
        [&show](const fs::path& left) {
          std::error_code ignored;
          if (fs::exists(fs::symlink_status(show / "deck", ignored))) return;
          const fs::path earlier =
              left.filename().string().starts_with(kOldOutgoing) ? left : left / std::string(kOutgoing);
          if (fs::is_directory(fs::symlink_status(earlier, ignored))) fs::rename(earlier, show / "deck", ignored);
        });
  }
}

StageShow ShowStore::duplicate(const StageShow& show, const std::string& name, bool asTemplate, Instant now,
                               const CopyProgress& progress) const {
  flushWrites();
  StageShow copy = show;
  copy.id = Uuid::random();
  copy.name = name;
  copy.isTemplate = asTemplate;
  copy.createdAt = wholeSecond(now);
  const fs::path from = folder(show);
  const fs::path to = folder(copy);
  // The copy is made whole in a hidden sibling and named last, so a failure never leaves a
  // second folder holding the source's document (and id) in the library. The sibling is held
  // while it is made: quit removes it at once, and a launch after a kill (removeLeftovers).
  makeFolders(root_);
  std::optional<HeldFolder> incoming;
  try {
    incoming.emplace(root_ / (std::string(kIncoming) + copy.id.string()));
  } catch (const Err& e) {
    throw ShowStoreError("Could not create the folder \u201C" + (root_ / (std::string(kIncoming) + copy.id.string())).string() +
                         "\u201D: " + reasonAfterPath(e.what()));
  }
  std::error_code ec;
  if (fs::is_directory(from, ec)) copyFolder(from, incoming->path(), progress);
  StageShow saved = copy;
  saved.updatedAt = wholeSecond(now);
  if (auto reason = writeFileAtomically(
          QString::fromStdString((incoming->path() / std::string(StageShow::manifestName)).string()),
          encodeShowDocument(saved))) {
    throw ShowStoreError("Could not write \u201C" + (to / std::string(StageShow::manifestName)).string() + "\u201D: " +
                         *reason + ".");
  }
  // A copied backup belongs to the source's document, not to this one.
  fs::remove(incoming->path() / std::string(backupName), ec);
  try {
    incoming->keepAs(to);
  } catch (const Err& e) {
    throw ShowStoreError("Could not name the copied show folder \u201C" + to.string() + "\u201D: " + reasonAfterPath(e.what()));
  }
  return saved;
}

}  // namespace qv
