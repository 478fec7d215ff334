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
  EROrdered() = default;
  // A copy points at its own nodes; a move keeps the nodes, and so the pointers.
  EROrdered(const EROrdered& other) : keys_(other.keys_), dict_(other.dict_) { relink(); }
  EROrdered& operator=(const EROrdered& other) {
    if (this != &other) {
      keys_ = other.keys_;
      dict_ = other.dict_;
      relink();
    }
    return *this;
  }
  EROrdered(EROrdered&&) noexcept = default;
  EROrdered& operator=(EROrdered&&) noexcept = default;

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
    T& stored = dict_.emplace(key, std::move(value)).first->second;
    order_.push_back(&stored);
    return stored;
  }

  void remove(std::string_view key) {
    auto it = dict_.find(key);
    if (it == dict_.end()) return;
    dict_.erase(it);
    const auto at = std::find(keys_.begin(), keys_.end(), key);
    order_.erase(order_.begin() + (at - keys_.begin()));
    keys_.erase(at);
  }

  void clear() {
    keys_.clear();
    order_.clear();
    dict_.clear();
  }

  const std::vector<std::string>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  // The values in key order (pointers into the map, valid until it changes).
  std::vector<T*> values() { return order_; }
  std::vector<const T*> values() const { return std::vector<const T*>(order_.begin(), order_.end()); }

 private:
  std::vector<std::string> keys_;
  // The values in key order: the map's nodes do not move when it grows, so no lookup is needed
  // to walk them (a room walks its attendees for every welcome and broadcast).
  std::vector<T*> order_;
  std::unordered_map<std::string, T, ERTextHash, std::equal_to<>> dict_;

  void relink() {
    order_.clear();
    order_.reserve(keys_.size());
    for (const auto& k : keys_) order_.push_back(&dict_.find(k)->second);
  }
};

}  // namespace qv::relay
