/*
 * Maps between chosen paths, source records and copies in the show's cache. record() stores a path
 * in ref, relative when it lies inside the show folder; resolve() turns ref back into a path;
 * prefetchNow() resolves, copies to a temporary name, hashes, then renames into place and returns
 * an updated record. prefetch() runs that same work on a worker thread. The input record is left
 * unchanged, so the caller has to keep the returned one.
 */
#include "Stage/SourceCache.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <optional>

#include "Platform/Crypto/Crypto.h"
#include "Platform/OffMain.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string failureText(SourceCache::Failure::Kind kind, const std::string& name) {
  if (kind == SourceCache::Failure::Kind::notFound) return "Can't find " + name + ".";
  return name + " didn't finish downloading. Check the network and try again.";
}

// The slash test stops "/shows/talk2/a.mp4" from counting as inside "/shows/talk"; the length test
// asks for at least one character after the slash.
bool startsWithFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string withoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

SourceCache::Failure::Failure(Kind kind, const std::string& name) : Err(failureText(kind, name)), kind_(kind) {}

SourceRecord SourceCache::record(const fs::path& chosen, const fs::path& showFolder) {
  std::error_code ec;
  const bool directory = fs::is_directory(chosen, ec);
  const std::string path = chosen.string();
  const bool cloud = path.find("/Library/CloudStorage/") != std::string::npos ||
                     path.find("/Library/Mobile Documents/") != std::string::npos;
  SourceRecord s;
  s.kind = directory ? SourceRecord::Kind::folder : cloud ? SourceRecord::Kind::cloud : SourceRecord::Kind::file;
  const std::string file = withoutTrailingSlash(chosen.lexically_normal().string());
  const std::string folder = withoutTrailingSlash(showFolder.lexically_normal().string());
  // The comparison uses normalised paths, but a file outside the folder keeps the path as chosen.
  // With "/shows/talk/" as the folder, "/shows/talk/x/../a.mp4" gives "a.mp4".
  s.ref = startsWithFolder(file, folder) ? file.substr(folder.size() + 1) : path;
  s.name = withoutTrailingSlash(path);
  if (auto slash = s.name.rfind('/'); slash != std::string::npos && s.name.size() > 1) s.name = s.name.substr(slash + 1);
  return s;
}

fs::path SourceCache::resolve(const SourceRecord& source, const fs::path& showFolder) {
  return storedPath(source.ref, showFolder).value_or(fs::path());
}

std::string SourceCache::sha256(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec) || fs::is_directory(file, ec)) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw Err("Couldn't compute a checksum.");
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::string chunk(1 << 20, '\0');
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // The last read usually comes up short and sets the fail bit, yet gcount still holds its
      // bytes: 2.5 MiB arrives as 1, 1 and 0.5 MiB.
      const auto got = in.gcount();
      if (got > 0) EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(got));
      if (in.bad()) throw Err("Couldn't read \u201C" + file.string() + "\u201D.");
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return crypto::toHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

SourceRecord SourceCache::prefetchNow(const SourceRecord& source, const fs::path& showFolder, double) {
  // Nothing here is a cloud placeholder: every file is on disk, so there is no download to
  // wait for and the time-out never runs out.
  const fs::path file = resolve(source, showFolder);
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) throw Failure(Failure::Kind::notFound, source.name);
  const bool directory = fs::is_directory(file, ec);
  const std::string ext = directory ? std::string() : file.extension().string();
  const std::string entry = "cache/" + source.id.string() + ext;
  const fs::path cacheFolder = showFolder / "cache";
  const fs::path dest = showFolder / entry;
  const auto fail = [&](const std::string& what, const std::error_code& e) {
    return Err("Couldn't " + what + " " + source.name + " in the show's cache: " + e.message() + ".");
  };
  fs::create_directories(cacheFolder, ec);
  if (ec) throw fail("make room for", ec);

  // Sits in the cache folder itself so the rename needs no second copy across file systems; the
  // random part keeps two fetches of one source apart.
  const fs::path temp = cacheFolder / ("." + source.id.string() + "." + crypto::toHex(crypto::randomBytes(4)) + ".part");
  const auto removeTemp = [&] {
    // A separate code, because ec is still needed for the message thrown after the clean-up.
    std::error_code ignored;
    fs::remove_all(temp, ignored);
  };
  fs::copy(file, temp, directory ? fs::copy_options::recursive : fs::copy_options::none, ec);
  if (ec) {
    removeTemp();
    throw fail("copy", ec);
  }
  SourceRecord out = source;
  try {
    // Hashes the copy rather than the source, so the checksum matches what is stored. A failure
    // only clears the field and doesn't fail the fetch; a folder gets an empty string.
    out.checksum = sha256(temp);
  } catch (const Err&) {
    out.checksum.reset();
  }
  if (!directory) {
    const auto size = fs::file_size(temp, ec);
    if (!ec) out.byteCount = static_cast<std::int64_t>(size);
  }
  // A folder can't be renamed over a folder that has entries: the old one goes first, once
  // the new copy is complete.
  if (directory) fs::remove_all(dest, ec);
  fs::rename(temp, dest, ec);
  if (ec) {
    removeTemp();
    throw fail("store", ec);
  }
  // Set only after the rename, so a returned record names a finished entry; the path is relative
  // to the show folder.
  out.cachedPath = entry;
  out.fetchedAt = systemNow();
  return out;
}

// Source and folder are taken by value because the coroutine can outlive the caller's arguments,
// and the worker refers to these copies. result is empty until prefetchNow returns, so it is read
// only after the wait.
QCoro::Task<SourceRecord> SourceCache::prefetch(SourceRecord source, fs::path showFolder, double timeout) {
  std::optional<SourceRecord> result;
  WorkerThread worker([&] { result = prefetchNow(source, showFolder, timeout); });
  co_await worker.finished();
  co_return *result;
}

}  // namespace qv
