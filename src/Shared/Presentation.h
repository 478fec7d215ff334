#pragma once

// The plain-text form of the loaded deck or slide file: the words on the slides and the
// speaker notes, for recognizer hints and for what agents read of the talk.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

struct Presentation {
  std::string fileName;             // the source's name: a stored deck's source name or the file's
  std::vector<std::string> slides;  // one text per slide, in slide order; may hold empty texts
  std::vector<std::string> notes;   // the speaker notes that are not empty, in slide order

  // How much of one slide text or one speaker note agents are given.
  static constexpr std::size_t agentTextLimit = 1500;

  // One object per slide, in order, empty slides included: "slide" (from 1) and "text" (cut
  // to agentTextLimit characters).
  json::Json mcpSlides() const;

  // The plain-text form of a stored deck: its slide texts (empty ones too) and its non-empty notes.
  static Presentation fromDeck(const SlideDeck& deck);

  // Up to `limit` hint words for speech recognition: words longer than two characters with a
  // capital letter or a number, not in the small stop set, most frequent first.
  static std::vector<std::string> keywords(std::string_view text, std::size_t limit);

  // How many hint words the recognizer is given at its start.
  static constexpr std::size_t hintLimit = 60;
  // The recognizer's hints: the keywords of the slide texts followed by the notes, one line feed
  // between every two, at most hintLimit. What the speech engine starts with and what the deck
  // page counts.
  std::vector<std::string> recognizerHints() const;

  bool operator==(const Presentation&) const = default;
};

// The first `limit` characters of a UTF-8 text, counted as user-perceived characters (grapheme
// clusters), so no character and no UTF-8 sequence is ever split. A shorter text comes back
// unchanged.
std::string cutToCharacters(std::string_view text, std::size_t limit);

// Keys "fileName", "slides", "notes"; all required when decoding.
QV_JSON_DECLARE(Presentation);

}  // namespace qv
