/*
 * Checks an update's signature and unpacks its tar.gz into a new staging folder. verifyArchive()
 * has to come first, since extractArchive() doesn't look at the signature itself. Extraction reads
 * the archive from memory entry by entry, checks the name, kind and link target of each, and only
 * then hands it to libarchive's disk writer. The first entry that breaks a rule, or the first read
 * or write error, removes the whole staging folder and throws, so a caller gets either a complete
 * folder or an UpdateError.
 */
#include "Update/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "Platform/Crypto/Curve25519.h"
#include "Update/UpdateFeed.h"

namespace qv::update {

namespace fs = std::filesystem;

void verifyArchive(std::string_view archive, std::string_view signature, std::string_view publicKey) {
  // The length is tested first, so the verifier is only called with a key of 32 bytes.
  if (publicKey.size() != 32 || !crypto::ed25519Verify(publicKey, archive, signature))
    throw UpdateError("the update's signature does not match this program's update key");
}

namespace {

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The entry's path as plain relative components; none when it would leave the folder.
std::optional<fs::path> confined(std::string_view name) {
  // "./bin//app" becomes bin/app and "bin/" becomes bin. A ".." is refused wherever it stands,
  // even in "a/../b", which would end up inside.
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  for (const fs::path& part : fs::path(name)) {
    const std::string p = part.string();
    if (p.empty() || p == ".") continue;
    if (p == "..") return std::nullopt;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// libarchive's text of the last failure; it has none for some failures (a damaged block).
std::string errorText(archive* a) {
  const char* text = archive_error_string(a);
  return text && *text ? text : "damaged data";
}

// A link may point at its own folder or below it, never up or to an absolute place.
bool linkStaysInside(std::string_view target) {
  // "libx.so.1" and "sub/x" pass; "../lib/x" doesn't, even where it would still land inside
  // staging.
  if (target.empty() || target.front() == '/') return false;
  for (const fs::path& part : fs::path(target))
    if (part == "..") return false;
  return true;
}

}  // namespace

void extractArchive(std::string_view bytes, const fs::path& staging) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a dangling link at this place counts as in the way
  // too.
  if (fs::exists(fs::symlink_status(staging, ec))) throw UpdateError("the staging folder " + staging.string() + " is in the way");
  // The reader works on `bytes` in place, so the caller's buffer must stay alive until this
  // function returns.
  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw UpdateError("the update archive is not a tar.gz archive");
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  // Second line of defence behind the checks below.
  // (Entries are written at absolute paths inside the staging folder, whose own path holds no link.)
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  // create_directory returns false without an error when the folder already exists. Refusing that
  // too means refuse() only ever deletes a folder made here.
  if (!fs::create_directory(staging, ec) || ec)
    throw UpdateError("can't create " + staging.string() + ": " + ec.message());
  // The secure-symlinks option looks at the whole absolute path it writes to, so a link above the
  // staging folder would otherwise make entries fail.
  const fs::path root = fs::canonical(staging, ec);
  if (ec) throw UpdateError("can't open " + staging.string() + ": " + ec.message());
  // Always throws, which is why the code after a call may rely on the condition it tested. The
  // writer is freed before the folder is removed, because closing it can still set permissions and
  // times on what it wrote. The reason is built before the call, while the writer's error text
  // still exists.
  auto refuse = [&](const std::string& why) {
    out.reset();
    fs::remove_all(root, ec);
    throw UpdateError("the update archive was refused: " + why);
  };
  std::set<fs::path> links;
  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings count as failures here as well: anything but a clean header refuses the archive.
    if (r != ARCHIVE_OK) refuse("it can't be read (" + errorText(in.get()) + ")");
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    const std::optional<fs::path> path = confined(name);
    if (!path) {
      // Skipped entries aren't counted, so an archive holding nothing but "./" is refused as empty
      // at the end.
      if (fs::path(name).lexically_normal() == "." || name == "./") continue;  // the archive's own root
      refuse("the entry \"" + name + "\" points outside the update");
    }
    // For a/b/c this looks up a/b and then a among the links unpacked so far.
    for (fs::path up = path->parent_path(); !up.empty(); up = up.parent_path())
      if (links.count(up)) refuse("the entry \"" + name + "\" goes through a link");
    if (archive_entry_hardlink(entry)) refuse("the entry \"" + name + "\" is a hard link");
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !linkStaysInside(target)) refuse("the link \"" + name + "\" points outside its folder");
      links.insert(*path);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      refuse("the entry \"" + name + "\" is neither a file, a folder nor a link");
    }
    // Never set-id bits, never the archive's owners.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    // The writer gets an absolute path, so the process's working folder plays no part.
    archive_entry_set_pathname(entry, (root / *path).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      refuse("\"" + name + "\" can't be written (" + errorText(out.get()) + ")");
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int d;
      // Each block carries its own offset, so gaps in a sparse file are kept. Only a regular end
      // of data leaves the entry accepted; a truncated archive ends in another code.
      while ((d = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          refuse("\"" + name + "\" can't be written (" + errorText(out.get()) + ")");
      }
      if (d != ARCHIVE_EOF) refuse("it can't be read (" + errorText(in.get()) + ")");
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      refuse("\"" + name + "\" can't be written (" + errorText(out.get()) + ")");
    ++entries;
  }
  // Closing applies the folder permissions and times put off until then, so it can still fail
  // after the last entry went well.
  if (archive_write_close(out.get()) != ARCHIVE_OK) refuse("it can't be written (" + errorText(out.get()) + ")");
  if (entries == 0) refuse("it is empty");
}

}  // namespace qv::update
