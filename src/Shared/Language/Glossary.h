#pragma once

// The never-translate glossary: masking terms behind numbered placeholders before a text goes
// to a translation engine and restoring them after, and proposing terms from slides and
// captions. Pure functions; texts are UTF-8, measured in user-perceived characters.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace qv::Glossary {

struct MaskResult {
  std::string text;                // the masked text
  std::vector<std::string> slotTexts;  // slot i: the exact source text placeholder i stands for
  bool operator==(const MaskResult&) const = default;
};

// The working list: trimmed, blanks, duplicates and terms over 60 characters dropped, longest
// first, equal lengths in code point order of their composed forms.
std::vector<std::string> normalize(const std::vector<std::string>& terms);

// True when the term is written in a script without spaces between words.
bool noSpaces(std::string_view term);

// The placeholder of slot `index`: "ZJX<index>Z".
std::string placeholder(std::size_t index);

// Replaces every accepted occurrence of a term by its placeholder, numbered by position.
MaskResult mask(std::string_view text, const std::vector<std::string>& terms);

// Puts the slotTexts back; nothing when the placeholders found do not account for every slot.
std::optional<std::string> restore(std::string_view text, const std::vector<std::string>& slotTexts);

// True when the masked text still holds a letter once the placeholders are taken out, that is
// when an engine has anything to translate.
bool needsTranslation(std::string_view maskedText);

// The one compiled placeholder pattern, shared by every caller.
const re2::RE2& slotPattern();

// ---- suggestions ---------------------------------------------------------------------------

// Product-like tokens: 'iPhone', 'GPT4', 'API', 'Node.js'.
bool productLike(std::string_view word);

// Lower-case English words never proposed.
const std::set<std::string>& common();

// At most `limit` candidates for the glossary, best first, drawn from running texts and slide
// titles, leaving out known and ignored terms (exact comparison).
std::vector<std::string> suggestions(const std::vector<std::string>& texts, const std::vector<std::string>& titles,
                                     const std::set<std::string>& known, const std::set<std::string>& ignored,
                                     std::size_t limit);

}  // namespace qv::Glossary
