#pragma once

// An insertion-ordered map keyed by text: lookups by key through a hash table, and a separate key
// list that gives views a stable order. A replaced value keeps its place.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::relay {

struct ERTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class T>
class EROrdered {
 public:
  // The value under the key, or null.
  const T* get(std::string_view key) const {
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
  }
  T* get(std::string_view key) {
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return dict_.find(key) != dict_.end(); }

  // Stores the value; a new key goes to the end, a present one keeps its place.
  T& set(const std::string& key, T value) {
    auto it = dict_.find(key);
    if (it != dict_.end()) {
      it->second = std::move(value);
      return it->second;
    }
    keys_.push_back(key);
    return dict_.emplace(key, std::move(value)).first->second;
  }

  void remove(std::string_view key) {
    auto it = dict_.find(key);
    if (it == dict_.end()) return;
    dict_.erase(it);
    keys_.erase(std::find(keys_.begin(), keys_.end(), key));
  }

  void clear() {
    keys_.clear();
    dict_.clear();
  }

  const std::vector<std::string>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  // The values in key order (pointers into the map, valid until it changes).
  std::vector<T*> values() {
    std::vector<T*> out;
    out.reserve(keys_.size());
    for (const auto& k : keys_) out.push_back(&dict_.find(k)->second);
    return out;
  }
  std::vector<const T*> values() const {
    std::vector<const T*> out;
    out.reserve(keys_.size());
    for (const auto& k : keys_) out.push_back(&dict_.find(k)->second);
    return out;
  }

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, T, ERTextHash, std::equal_to<>> dict_;
};

}  // namespace qv::relay
