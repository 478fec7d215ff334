/*
 * Turns a request path into a file below the web-app folder and loads its bytes. lookup decodes,
 * normalises and joins the path, then checks containment on the text and again on the resolved
 * path; a refusal after decoding leaves the default outcome, missing. read takes the path that
 * lookup stored in file.
 */
#include "Shared/Relay/ERStaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Shared/Relay/ERURL.h"

namespace qv::relay {

namespace fs = std::filesystem;

namespace ERStaticFiles {

ERStaticFile lookup(std::string_view staticDir, std::string_view pathname) {
  ERStaticFile result;
  const auto decoded = ERURL::decodeURIComponent(pathname);
  if (!decoded) {
    result.outcome = ERStaticFile::Outcome::malformed;
    return result;
  }
  // A NUL byte would cut the path short in the system's calls.
  if (decoded->find('\0') != std::string::npos) return result;
  std::string path = ERPath::normalize(*decoded);
  while (path.rfind("../", 0) == 0 || path.rfind("..\\", 0) == 0) path.erase(0, 3);
  if (path.empty() || path.back() == '/') return result;
  const std::string file = ERPath::join(staticDir, path);
  // isInside also accepts the folder itself, hence the second test.
  if (!ERPath::isInside(staticDir, file) || ERPath::normalize(file) == ERPath::normalize(staticDir)) return result;

  std::error_code ec;
  // The root is resolved as well, because a folder reached through a symlink would otherwise not
  // match its files' real paths.
  const fs::path realRoot = fs::canonical(fs::path(std::string(staticDir)), ec);
  if (ec) return result;
  const fs::path realFile = fs::canonical(fs::path(file), ec);
  if (ec) return result;
  if (!ERPath::isInside(realRoot.string(), realFile.string())) return result;
  if (!fs::is_regular_file(realFile, ec) || ec) return result;
  result.outcome = ERStaticFile::Outcome::found;
  result.file = file;
  return result;
}

std::optional<ERBytes> read(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ERBytes bytes;
  // The size only guides the allocation; the loop reads until end of file, whatever fstat
  // reported.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace ERStaticFiles

}  // namespace qv::relay
