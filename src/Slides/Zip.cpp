/*
 * Reads zip archives through libzip. Opening an Archive indexes its names; each access then goes
 * through entry(), which collects an entry's metadata, and check(), which holds it against the
 * limits. inflate() counts the real bytes again, since the metadata is only the archive's claim.
 * Failures inside are reworded so that callers see one message per operation. The free functions
 * at the end open an Archive for a single call.
 */
#include "Slides/Zip.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <zip.h>

#include "Slides/IngestError.h"

namespace fs = std::filesystem;

namespace qv::Zip {

// Fields keep these defaults when libzip reports nothing. An unreported size stays 0, and
// inflate() then fails on the first byte that arrives.
struct Archive::Entry {
  zip_uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  bool folder = false;
  bool regular = true;  // a file or folder, not a link, device or pipe
  bool encrypted = false;
};

namespace {

// Closes the entry on each of inflate()'s early returns.
struct ZipFile {
  zip_file_t* f = nullptr;
  ~ZipFile() {
    if (f) zip_fclose(f);
  }
};

// Splits at both kinds of slash, so "a\..\b" also yields a ".." part. A trailing slash yields an
// empty last part.
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// Copies the entry's inflated bytes to sink in chunks, never more than limit (nor more than the
// entry claims to hold). False on any failure.
template <class Sink>
bool inflate(zip* archive, zip_uint64_t index, std::uint64_t declared, std::uint64_t limit, Sink&& sink) {
  ZipFile file{zip_fopen_index(archive, index, 0)};
  if (!file.f) return false;
  char buffer[64 * 1024];
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.f, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Tested before the sink gets the chunk, so no byte beyond either bound is stored.
    if (total > limit || total > declared) return false;
    if (!sink(buffer, static_cast<std::size_t>(n))) return false;
  }
  // Ending short of the declared size is a failure too.
  return total == declared;
}

// Inflates the entry into the open file and closes it; false when either fails.
bool inflateInto(zip* archive, zip_uint64_t index, std::uint64_t declared, std::uint64_t limit,
                 std::ofstream& out) {
  const bool ok = inflate(archive, index, declared, limit, [&](const char* p, std::size_t n) {
    out.write(p, static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
  });
  // Closing flushes the stream's buffer, so a full disk may show only now; hence the second look
  // at the stream.
  out.close();
  return ok && static_cast<bool>(out);
}

}  // namespace

// Only a whole ".." component is refused: "a/../b" fails, "a..b/c" passes.
bool safeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  for (const std::string& part : components(name))
    if (part == "..") return false;
  return true;
}

Archive::Archive(const fs::path& file) : file_(file) {
  int error = 0;
  archive_ = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!archive_) throw IngestError("Couldn't read " + file.filename().string() + " (not a zip archive).");
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    // Skipped entries make positions in names_ differ from libzip's indexes, which is why index_
    // stores the latter.
    if (!name) continue;
    names_.emplace_back(name);
    index_.emplace(names_.back(), static_cast<std::uint64_t>(i));  // the first of duplicates
  }
}

Archive::~Archive() {
  // Closes the archive without writing anything back.
  if (archive_) zip_discard(archive_);
}

Archive::Entry Archive::entry(const std::string& name) const {
  Entry e;
  const auto it = index_.find(name);
  if (it == index_.end()) throw IngestError("Couldn't read " + name + " from " + file_.filename().string() + ".");
  e.index = it->second;
  e.name = name;
  e.folder = !name.empty() && name.back() == '/';
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, e.index, 0, &st) == 0) {
    if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) e.compressed = st.comp_size;
    if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) e.encrypted = st.encryption_method != ZIP_EM_NONE;
  }
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, e.index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // For Unix entries the upper 16 bits hold the file mode: 0xA1FF0000 gives 0120777, a symbolic
    // link, so regular becomes false. A mode without type bits is accepted.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) e.regular = false;
    if (type == S_IFDIR) e.folder = true;
  }
  return e;
}

void Archive::check(const Entry& e, const Limits& limits) const {
  const std::string why = "Couldn't extract " + e.name + ".";
  if (!e.regular || e.encrypted || e.size > limits.entryMax) throw IngestError(why);
  // With the default limits, 10 MiB packed into 30,000 bytes is refused, as 250 times that is 7.5
  // million; packed into 50,000 bytes it passes. Entries up to the floor skip the test, since tiny
  // repetitive files compress extremely well.
  if (e.size > limits.ratioFloor && static_cast<double>(e.size) > limits.ratioMax * static_cast<double>(e.compressed))
    throw IngestError(why);
}

std::string Archive::read(const std::string& name, std::uint64_t limit) const {
  const std::string why = "Couldn't read " + name + " from " + file_.filename().string() + ".";
  const Entry e = entry(name);
  Limits limits;
  // The caller's limit replaces only the entry cap; the ratio test keeps its defaults.
  limits.entryMax = limit;
  try {
    check(e, limits);
  } catch (const IngestError&) {
    throw IngestError(why);
  }
  if (e.folder) return {};
  std::string bytes;
  // Reserving after check() keeps a claimed size from asking for more memory than the limit.
  bytes.reserve(static_cast<std::size_t>(e.size));
  if (!inflate(archive_, e.index, e.size, limit, [&](const char* p, std::size_t n) {
        bytes.append(p, n);
        return true;
      }))
    throw IngestError(why);
  return bytes;
}

void Archive::extract(const std::string& name, const fs::path& dest, const Limits& limits) const {
  const std::string why = "Couldn't extract " + name + ".";
  Entry e;
  try {
    e = entry(name);
  } catch (const IngestError&) {
    throw IngestError(why);
  }
  check(e, limits);
  if (e.folder) throw IngestError(why);
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path());  // throws the file system's error
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (!out) throw fs::filesystem_error("Couldn't open the file", dest, std::make_error_code(std::errc::io_error));
  if (!inflateInto(archive_, e.index, e.size, limits.entryMax, out)) throw IngestError(why);
}

void Archive::unpack(const fs::path& dest, const Limits& limits) const {
  const IngestError refused("Couldn't unpack " + file_.filename().string() + ".");
  if (names_.size() > limits.entriesMax) throw refused;
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  // A duplicated name comes up twice here, and both times it resolves to the first such entry and
  // counts towards the total.
  for (const std::string& name : names_) {
    if (!safeName(name)) throw refused;
    Entry e = entry(name);
    try {
      check(e, limits);
    } catch (const IngestError&) {
      throw refused;
    }
    total += e.size;
    if (total > limits.totalMax) throw refused;
    entries.push_back(std::move(e));
  }
  fs::create_directories(dest);
  // Resolved once the folder exists, so links in the destination's own path are followed before
  // targets are compared with it.
  const fs::path root = fs::weakly_canonical(dest);
  for (const Entry& e : entries) {
    const fs::path target = (root / fs::path(e.name)).lexically_normal();
    // No entry is a link and every name is relative without "..", so this only guards
    // against a destination that held links before.
    const fs::path parent = fs::weakly_canonical(target.parent_path());
    // Compares whole path components: for root /a/b, a parent /a/bc is refused, though a plain
    // string prefix test would accept it.
    const auto [end, _] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
    if (end != root.end()) throw refused;
    std::error_code ec;
    if (e.folder) {
      fs::create_directories(target, ec);
      if (ec) throw refused;
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    // Opening an existing link for writing would write to the file it points to, so a link at the
    // target is refused.
    if (ec || fs::is_symlink(fs::symlink_status(target))) throw refused;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw refused;
    if (!inflateInto(archive_, e.index, e.size, limits.entryMax, out)) throw refused;
  }
}

// The names are copied into the result before the temporary Archive is destroyed.
std::vector<std::string> list(const fs::path& archive) { return Archive(archive).names(); }

std::string read(const fs::path& archive, const std::string& entry, std::uint64_t limit) {
  return Archive(archive).read(entry, limit);
}

void extract(const fs::path& archive, const std::string& entry, const fs::path& dest) {
  Archive(archive).extract(entry, dest);
}

void unpack(const fs::path& archive, const fs::path& dest, const Limits& limits) {
  // Archive can't be copied, so a pointer lets it be built inside the try and used after it.
  // Errors from unpacking itself pass through unchanged.
  std::unique_ptr<Archive> a;
  try {
    a = std::make_unique<Archive>(archive);
  } catch (const IngestError&) {
    throw IngestError("Couldn't unpack " + archive.filename().string() + ".");
  }
  a->unpack(dest, limits);
}

}  // namespace qv::Zip
