#pragma once

// Zip archives (PowerPoint packages, Keynote documents) read in place with libzip. Archives
// come from outside, so nothing is written outside the destination: absolute names, ".."
// components, links and other non-regular entries are refused, and entry sizes, the total and
// the compression ratio are capped before anything is inflated.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct zip;

namespace qv::Zip {

struct Limits {
  std::uint64_t entryMax = 2ull << 30;  // one entry (videos can be big)
  std::uint64_t totalMax = 4ull << 30;  // a whole unpacked package
  // An entry inflating to more than ratioFloor bytes may grow at most ratioMax times.
  double ratioMax = 250;
  std::uint64_t ratioFloor = 8ull << 20;
  std::size_t entriesMax = 50000;
};

// What one entry may hold when it is read into memory (XML parts).
inline constexpr std::uint64_t defaultReadLimit = 128ull << 20;

// A name that stays inside the folder it is unpacked into: relative, no ".." component.
bool safeName(const std::string& name);

class Archive {
 public:
  // Throws IngestError "Couldn't read <file name> (not a zip archive)."
  explicit Archive(const std::filesystem::path& file);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // Every entry name in archive order, folder entries (ending in "/") included.
  const std::vector<std::string>& names() const { return names_; }
  bool contains(const std::string& entry) const { return index_.count(entry) > 0; }

  // The entry's bytes. Throws IngestError "Couldn't read <entry> from <file name>." for a
  // missing, unsafe, encrypted, damaged or over-limit entry.
  std::string read(const std::string& entry, std::uint64_t limit = defaultReadLimit) const;
  // Streams the entry into dest (its folders made; the file replaced). Throws the file system's
  // error when dest can't be opened, IngestError "Couldn't extract <entry>." otherwise.
  void extract(const std::string& entry, const std::filesystem::path& dest, const Limits& limits = {}) const;
  // Every entry into the folder dest (made when missing). Checks the whole package before it
  // writes anything; throws IngestError "Couldn't unpack <file name>." for a hostile,
  // oversized or damaged package.
  void unpack(const std::filesystem::path& dest, const Limits& limits = {}) const;

 private:
  struct Entry;
  Entry entry(const std::string& name) const;
  void check(const Entry& e, const Limits& limits) const;

  std::filesystem::path file_;
  zip* archive_ = nullptr;
  std::vector<std::string> names_;
  std::map<std::string, std::uint64_t> index_;
};

std::vector<std::string> list(const std::filesystem::path& archive);
std::string read(const std::filesystem::path& archive, const std::string& entry,
                 std::uint64_t limit = defaultReadLimit);
void extract(const std::filesystem::path& archive, const std::string& entry, const std::filesystem::path& dest);
// A non-zip file fails with "Couldn't unpack <file name>." too.
void unpack(const std::filesystem::path& archive, const std::filesystem::path& dest, const Limits& limits = {});

}  // namespace qv::Zip
