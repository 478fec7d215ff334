#pragma once

// Field-by-field equality of the plan records: texts under canonical equivalence, numbers by
// value, lists element by element in order, an absent field equal only to an absent field.
// A record takes part by offering fields(), a tuple of references to its fields.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Prep/PlanText.h"

namespace qv::plan {

template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(std::declval<const T&>().fields())>> : std::true_type {};

template <class T>
bool same(const T& a, const T& b);

template <class Tuple, std::size_t... I>
bool sameTuple(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
  return (same(std::get<I>(a), std::get<I>(b)) && ...);
}

template <class T>
bool sameOne(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

template <class T>
bool sameOne(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

template <class... T>
bool sameOne(const std::tuple<T...>& a, const std::tuple<T...>& b) {
  return sameTuple(a, b, std::index_sequence_for<T...>{});
}

inline bool sameOne(const std::string& a, const std::string& b) { return textEqual(a, b); }

template <class T>
bool sameOne(const T& a, const T& b) {
  if constexpr (HasFields<T>::value) {
    return same(a.fields(), b.fields());
  } else {
    return a == b;
  }
}

template <class T>
bool same(const T& a, const T& b) {
  return sameOne(a, b);
}

}  // namespace qv::plan
