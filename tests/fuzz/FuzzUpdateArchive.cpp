// libFuzzer target: unpacking an update archive (tar, gzip or not) into a fresh staging folder.
// It is unpacked whole or refused with an UpdateError and the folder removed; an unpacked folder
// holds only folders, files and links, and no link leads out of it. An input whose first byte is
// 1 is a list of entries (kind, mode, name, link target, contents) written as a tar first, so
// the checks of names and links see well-formed archives, not only what the tar reader refuses.

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Update/UpdateArchive.h"
#include "Update/UpdateFeed.h"

using namespace qv::update;
namespace fs = std::filesystem;

namespace {

// This process's folder in memory (or the temporary folder), removed again when the run ends.
struct Scratch {
  fs::path path;
  Scratch() {
    std::error_code ec;
    const fs::path base = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("quorvella-fuzz-archive-" + std::to_string(getpid()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    path = fs::canonical(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& scratch() {
  static const Scratch s;
  return s.path;
}

bool inside(const fs::path& root, const fs::path& p) {
  const auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// A tar of the entries the bytes describe: per entry a kind byte, a mode byte, then the name,
// the link target and the contents, each a length byte and its bytes.
std::string tarOf(const std::uint8_t* data, std::size_t size) {
  std::string out(size * 8 + 65536, '\0');
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  std::size_t at = 0;
  const auto piece = [&]() -> std::string {
    if (at >= size) return {};
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    std::string p(reinterpret_cast<const char*>(data) + at + 1, n);
    at += 1 + n;
    return p;
  };
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at] % 5, mode = data[at + 1];
    at += 2;
    const std::string name = piece(), target = piece(), contents = piece();
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    static const mode_t kinds[] = {AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFREG, AE_IFIFO};
    archive_entry_set_filetype(e, kinds[kind]);
    archive_entry_set_perm(e, (static_cast<mode_t>(mode) << 4) | 0600);
    if (kind == 2) archive_entry_set_symlink(e, target.c_str());
    if (kind == 3) archive_entry_set_hardlink(e, target.c_str());
    if (kind == 0) archive_entry_set_size(e, static_cast<la_int64_t>(contents.size()));
    if (archive_write_header(a, e) == ARCHIVE_OK && kind == 0) archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path staging = scratch() / "staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  const std::string archive = size > 0 && data[0] == 1 ? tarOf(data + 1, size - 1)
                                                         : std::string(reinterpret_cast<const char*>(data), size);
  bool unpacked = true;
  try {
    extractArchive(archive, staging);
  } catch (const UpdateError&) {
    unpacked = false;
  }
  if (!unpacked) {
    if (fs::exists(fs::symlink_status(staging, ec))) std::abort();  // a refused archive leaves nothing
  } else {
    const fs::path root = fs::canonical(staging);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const fs::file_status s = it->symlink_status();
      if (fs::is_symlink(s)) {
        const fs::path target = fs::read_symlink(it->path());
        if (target.is_absolute() || !inside(root, (it->path().parent_path() / target).lexically_normal())) std::abort();
      } else if (!fs::is_regular_file(s) && !fs::is_directory(s)) {
        std::abort();
      }
      if (!fs::is_symlink(s) && (s.permissions() & (fs::perms::set_uid | fs::perms::set_gid)) != fs::perms::none)
        std::abort();
    }
  }
  fs::remove_all(staging, ec);
  return 0;
}
