#pragma once

// Enumerations of the deck documents are coded as their text values; an unknown text fails
// the whole document.

#include <cstddef>
#include <string>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

template <class E>
struct EnumName {
  E value;
  const char* text;
};

template <class E, std::size_t N>
const char* enumText(const EnumName<E> (&names)[N], E value) {
  for (const auto& n : names)
    if (n.value == value) return n.text;
  return "";
}

template <class E, std::size_t N>
E enumFromJson(const EnumName<E> (&names)[N], const json::Json& j) {
  if (!j.is_string()) json::detail::typeMismatch(j, "a string");
  const auto& text = j.get_ref<const std::string&>();
  for (const auto& n : names)
    if (text == n.text) return n.value;
  throw json::DecodingError("", "holds the unknown value \"" + text + "\"");
}

}  // namespace qv
