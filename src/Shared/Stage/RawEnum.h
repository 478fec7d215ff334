#pragma once

// Enumerations of the show document written as their raw texts. Each enumeration lists its
// raw texts once, in declaration order, by specialising RawTexts; the functions below give
// the text, the case for a text, the list of all cases and the JSON coding from that table.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

template <class E>
struct RawTexts;  // static constexpr std::array<std::string_view, N> texts; static constexpr const char* what;

template <class E>
concept RawEnum = requires { RawTexts<E>::texts; };

template <RawEnum E>
constexpr std::string_view rawText(E value) {
  return RawTexts<E>::texts[static_cast<std::size_t>(value)];
}

// None for a text that names no case; letter case counts.
template <RawEnum E>
constexpr std::optional<E> fromRawText(std::string_view text) {
  return json::findName<E>(RawTexts<E>::texts, text);
}

template <RawEnum E>
constexpr auto allCases() {
  std::array<E, RawTexts<E>::texts.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<E>(i);
  return cases;
}

template <RawEnum E>
void to_json(json::Json& j, E value) {
  j = std::string(rawText(value));
}

// Strict: anything but one of the raw texts fails.
template <RawEnum E>
void from_json(const json::Json& j, E& value) {
  const std::string problem = std::string("is not ") + RawTexts<E>::what;
  if (!j.is_string()) throw json::DecodingError("", problem);
  value = json::decodeName<E>(j, RawTexts<E>::texts, {problem, json::UnknownName::Quote::parenthesized});
}

}  // namespace qv
