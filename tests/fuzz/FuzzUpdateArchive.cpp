// libFuzzer target: unpacking an update archive (tar, gzip or not) into a fresh staging folder.
// It is unpacked whole or refused with an UpdateError and the folder removed; an unpacked folder
// holds only folders, files and links, and no link leads out of it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Update/UpdateArchive.h"
#include "Update/UpdateFeed.h"

using namespace qv::update;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path p = [] {
    std::error_code ec;
    fs::path base = fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = base / ("quorvella-fuzz-archive-" + std::to_string(getpid()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return fs::canonical(dir);
  }();
  return p;
}

bool inside(const fs::path& root, const fs::path& p) {
  const auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path staging = scratch() / "staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  bool unpacked = true;
  try {
    extractArchive(std::string_view(reinterpret_cast<const char*>(data), size), staging);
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
