#pragma once

// The body shared by a message that is exactly one of several cases: the variant `Case` held
// in `value`, `is<T>()` and `as<T>()` to look at it, and equality. Written inside the message's
// struct after its case structs, so the message stays an aggregate: `Message{Message::Ping{}}`.

#include <variant>

#define QV_MESSAGE_CASES(Self, ...)          \
  using Case = std::variant<__VA_ARGS__>;    \
  Case value;                                \
  template <class T>                         \
  bool is() const {                          \
    return std::holds_alternative<T>(value); \
  }                                          \
  template <class T>                         \
  const T* as() const {                      \
    return std::get_if<T>(&value);           \
  }                                          \
  bool operator==(const Self&) const = default
