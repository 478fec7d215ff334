#include "Shared/Foundation/Uuid.h"
#include "Shared/Foundation/HexDigit.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include <sys/random.h>
#include <unistd.h>

namespace qv {

namespace {

bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
  // Bytes of the kernel's random source, fetched a page at a time: documents make ids by the
  // hundred when they are read, and one system call per id made reading a show library slow.
  // The buffer is per thread and refilled after a fork, so no two processes share bytes.
  struct Pool {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t used = sizeof(bytes);
    pid_t owner = 0;
  };
  static thread_local Pool pool;
  if (pool.used + 16 > pool.bytes.size() || pool.owner != getpid()) {
    std::size_t filled = 0;
    while (filled < pool.bytes.size()) {
      ssize_t n = getrandom(pool.bytes.data() + filled, pool.bytes.size() - filled, 0);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        // No getrandom: libstdc++'s random_device reads the same kernel source.
        static thread_local std::random_device source;
        for (; filled < pool.bytes.size(); ++filled) pool.bytes[filled] = static_cast<std::uint8_t>(source());
      }
    }
    pool.used = 0;
    pool.owner = getpid();
  }
  std::array<std::uint8_t, 16> b{};
  std::copy_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), b.size(), b.begin());
  // Used bytes are not kept.
  std::fill_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), b.size(), std::uint8_t{0});
  pool.used += b.size();
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> b{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenAt(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hexDigitValue(text[i]);
    int lo = hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0 || isHyphenAt(i + 1)) return std::nullopt;
    b[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return Uuid(b);
}

std::string Uuid::string() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(digits[bytes_[i] >> 4]);
    s.push_back(digits[bytes_[i] & 0x0F]);
  }
  return s;
}

bool Uuid::isNil() const {
  for (auto byte : bytes_) {
    if (byte != 0) return false;
  }
  return true;
}

void from_json(const json::Json& j, Uuid& v) {
  std::string text;
  json::decode(j, text);
  auto parsed = Uuid::parse(text);
  if (!parsed) throw json::DecodingError("", "is not a UUID");
  v = *parsed;
}

void to_json(json::Json& j, const Uuid& v) { j = v.string(); }

}  // namespace qv
