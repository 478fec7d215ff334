#pragma once

#include <string>

namespace qv {

// One recognition result. A volatile event replaces the previous volatile text of the open
// segment (it may be empty); a final event settles the segment, and the next volatile event
// opens a new one.
struct TranscriptEvent {
  enum class Kind { Volatile, Final };

  Kind kind = Kind::Volatile;
  std::string text;

  static TranscriptEvent makeVolatile(std::string text) { return {Kind::Volatile, std::move(text)}; }
  static TranscriptEvent makeFinal(std::string text) { return {Kind::Final, std::move(text)}; }

  bool isFinal() const { return kind == Kind::Final; }
  bool operator==(const TranscriptEvent&) const = default;
};

}  // namespace qv
