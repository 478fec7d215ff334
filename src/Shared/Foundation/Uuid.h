#pragma once

// A 128-bit identifier in the standard textual form: 36 characters, hexadecimal groups of
// 8, 4, 4, 4 and 12 digits joined by hyphens. Written in upper case, read in either case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

class Uuid {
 public:
  // The nil identifier (all zero); use random() for a fresh one.
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A fresh random (version 4) identifier from the system's random source.
  static Uuid random();
  // None unless text is exactly the 36-character form.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;  // upper case
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// Strict: anything but a string in the textual form fails.
QV_JSON_DECLARE(Uuid);

}  // namespace qv
