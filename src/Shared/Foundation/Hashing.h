/*
 * Folds the hashes of several values, including optionals and maps, into one order-dependent seed.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qv {

// Folds the hash of one more value into a running seed.
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
  std::size_t h;
  if constexpr (requires {
                  value.has_value();
                  *value;
                }) {
    // The + 1 separates an engaged value that hashes to 0 from an empty optional.
    h = value ? std::hash<std::remove_cvref_t<decltype(*value)>>{}(*value) + 1 : 0;
  } else if constexpr (requires {
                         value.begin()->first;
                         value.begin()->second;
                       }) {
    // Entries are folded in iteration order, so equal maps hash alike only if they iterate alike,
    // as std::map does.
    h = value.size();
    for (const auto& [k, v] : value) {
      hashCombine(h, k);
      hashCombine(h, v);
    }
  } else {
    h = std::hash<T>{}(value);
  }
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class... Ts>
std::size_t hashAll(const Ts&... values) {
  std::size_t seed = 0;
  (hashCombine(seed, values), ...);
  return seed;
}

}  // namespace qv
