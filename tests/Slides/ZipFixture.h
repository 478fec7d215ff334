#pragma once

// Zip archives written with libzip for tests: any names, Unix modes (links), stored or deflated.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

namespace qv::test {

struct ZipEntry {
  std::string name;
  std::string data;
  std::optional<unsigned> mode;  // Unix mode with its type bits, e.g. S_IFLNK | 0777
};

inline void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open");
  for (const ZipEntry& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/' && e.data.empty()) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // zip_source_buffer doesn't copy: the entries outlive zip_close.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add ") + zip_strerror(z));
    if (e.mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(*e.mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

}  // namespace qv::test
