/*
 * Makes 32-character keys from random bytes, checks the form of a key given as text, and turns a
 * join link into a browser-source link. The random source reaches make as a function pointer, and
 * when it is null or fails, the result is nullopt and no key exists.
 */
#include "Shared/Stage/StageStreamKey.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <climits>

namespace qv::StageStreamKey {

bool secureRandom(std::span<std::uint8_t> bytes) {
  // RAND_bytes takes its length as an int, so a larger span goes straight to getrandom.
  if (bytes.size() <= INT_MAX && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return true;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may give fewer bytes than asked, so the next call starts after those already
    // filled.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::string fromBytes(std::span<const std::uint8_t> bytes) {
  std::string key;
  key.reserve(bytes.size());
  for (std::uint8_t b : bytes) key.push_back(alphabet[b % alphabet.size()]);
  return key;
}

std::optional<std::string> make(RandomSource random) {
  std::array<std::uint8_t, length> bytes{};
  if (!random || !random(bytes)) return std::nullopt;
  return fromBytes(bytes);
}

bool isValid(std::string_view key) {
  if (key.size() < 16 || key.size() > 128) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> browserSourceURL(std::string_view joinURL, StreamMode mode, std::string_view key) {
  // The last "/m/" counts: "a/m/b/m/c" gives the base "a/m/b" and the room "c".
  const std::size_t at = joinURL.rfind("/m/");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view room = joinURL.substr(at + 3);
  if (room.empty()) return std::nullopt;
  std::string link(joinURL.substr(0, at));
  link += "/stage/";
  link += room;
  link += "/stream?mode=";
  link += rawText(mode);
  link += "&key=";
  link += key;
  return link;
}

}  // namespace qv::StageStreamKey
