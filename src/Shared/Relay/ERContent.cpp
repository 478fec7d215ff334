/*
 * Draws random ids and readable room slugs, and checks the form of slugs, uids, colours and
 * secrets. All randomness comes from OpenSSL through one helper that throws on failure, so no id
 * is ever built from unfilled bytes. The checks are pure functions of their input and compare
 * ASCII ranges, so the locale plays no part.
 */
#include "Shared/Relay/ERContent.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace qv::relay {

namespace {

constexpr std::array<std::string_view, 30> adjectives = {
    "cosmic", "sunny", "brave",  "curious", "gentle", "lucky", "mellow", "nimble", "quiet",    "rapid",
    "snappy", "witty", "zesty",  "bold",    "breezy", "clever", "dapper", "fuzzy", "jolly",    "plucky",
    "shiny",  "spicy", "swift",  "tidy",    "vivid",  "wild",  "cozy",   "electric", "golden", "misty"};
constexpr std::array<std::string_view, 30> nouns = {
    "otter",  "falcon", "panda",  "lynx",   "koala",   "badger",  "heron",  "gecko",   "walrus", "yak",
    "comet",  "nebula", "pixel",  "quasar", "maple",   "cactus",  "pebble", "harbor",  "summit", "meadow",
    "octopus", "narwhal", "puffin", "raccoon", "tapir", "wombat", "orca",   "moth",    "bison",  "fox"};

void fillRandom(unsigned char* bytes, std::size_t n) {
  if (RAND_bytes(bytes, static_cast<int>(n)) != 1) throw std::runtime_error("secure random source failed");
}

// A uniform number below bound (at most 256): bytes at or above the largest multiple of bound
// are drawn again, so no value is favoured.
std::size_t uniformBelow(std::size_t bound) {
  // For the 30-word lists limit is 240: byte 95 gives 5, byte 245 is drawn again. A bound above
  // 256 would make limit 0 and the loop endless, so neither list may outgrow 256 words.
  const std::size_t limit = 256 - 256 % bound;
  for (;;) {
    unsigned char b = 0;
    fillRandom(&b, 1);
    if (b < limit) return b % bound;
  }
}

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string ERContent::rid(std::size_t n) {
  constexpr std::size_t size = ridAlphabet.size();
  constexpr unsigned limit = 256 - 256 % size;  // 228
  std::string out;
  out.reserve(n);
  std::array<unsigned char, 64> pool{};
  while (out.size() < n) {
    fillRandom(pool.data(), pool.size());
    for (unsigned char b : pool) {
      // Taking the remainder of these top bytes would favour the first characters of the alphabet.
      if (b >= limit) continue;
      out.push_back(ridAlphabet[b % size]);
      if (out.size() == n) break;
    }
  }
  return out;
}

std::string ERContent::randomSlug() {
  std::string slug(adjectives[uniformBelow(adjectives.size())]);
  slug += '-';
  slug += nouns[uniformBelow(nouns.size())];
  slug += '-';
  // Always two digits, 10 to 99, which gives 30 * 30 * 90 = 81,000 slugs; nothing here checks
  // whether one is already in use.
  slug += std::to_string(10 + uniformBelow(90));
  return slug;
}

bool isSlug(std::string_view s) {
  // The length test comes first, so s[0] exists when it is read.
  if (s.size() < 3 || s.size() > 40 || !isLowerOrDigit(s[0])) return false;
  for (char c : s.substr(1))
    if (!isLowerOrDigit(c) && c != '-') return false;
  return true;
}

bool isUid(std::string_view s) {
  // The empty uid that stands for the presenter in chats fails here.
  if (s.size() < 8 || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool isHexColor(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool erSecretEquals(std::string_view a, std::string_view b) {
  // The length is not secret; the contents are compared without an early exit.
  if (a.size() != b.size()) return false;
  // Two empty strings match without their pointers, which may be null, reaching CRYPTO_memcmp.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qv::relay
