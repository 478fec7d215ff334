#pragma once

// Turns a chosen file or folder into a source record, finds a record's file again, and copies a
// source into the show's "cache/" folder so the show runs without the network. No state: the
// record carries the cache's fields.

#include <filesystem>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Err.h"
#include "Shared/Stage/SourceRecord.h"

namespace qv {

namespace SourceCache {

class Failure : public Err {
 public:
  enum class Kind { notFound, timedOut };
  Failure(Kind kind, const std::string& name);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A new record for a chosen file or folder: kind folder, cloud (a path in a cloud drive's
// folder) or file; `ref` relative when the file lies inside the show folder.
SourceRecord record(const std::filesystem::path& chosen, const std::filesystem::path& showFolder);

// The source's own file (never the cached copy); an empty path for a relative `ref` that
// climbs out of the show folder. Nothing need exist there.
std::filesystem::path resolve(const SourceRecord& source, const std::filesystem::path& showFolder);

// Copies the source into "cache/<ID>.<ext>" on a worker thread and gives the record with the
// cache fields filled in. The copy is made under a temporary name and renamed over the entry
// once complete, so a failed copy leaves the older entry in place. Throws Failure or Err.
QCoro::Task<SourceRecord> prefetch(SourceRecord source, std::filesystem::path showFolder, double timeout);
// The same work on the calling thread.
SourceRecord prefetchNow(const SourceRecord& source, const std::filesystem::path& showFolder, double timeout);

// Lower-case hexadecimal SHA-256 of a file's bytes; "" for a folder or nothing at the path.
// Throws Err when reading fails part-way.
std::string sha256(const std::filesystem::path& file);

}  // namespace SourceCache

}  // namespace qv
