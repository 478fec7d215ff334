#pragma once

// The values of one kind among recorded messages: every element answering `as<T>()` with a
// value, in the order recorded.

#include <vector>

namespace qv::test {

template <class T, class List>
std::vector<T> ofKind(const List& recorded) {
  std::vector<T> out;
  for (const auto& m : recorded)
    if (const T* v = m.template as<T>()) out.push_back(*v);
  return out;
}

}  // namespace qv::test
