#pragma once

// Free-text checks shared by polls, questions and replies: the canonical form of a word-cloud
// answer and the built-in profanity test. The term tables are built once, on first use.

#include <string>
#include <string_view>

namespace qv::relay::ERPollText {

// Canonical composition, then lower case (the form the profanity test expects).
std::string composedLower(std::string_view s);

// Lower case without locale rules, as JavaScript's toLowerCase gives it.
std::string lowerCase(std::string_view s);

// A free-text answer in its stored form: composed and lower-cased, white-space runs as one
// space, punctuation and spaces stripped from both ends, at most 40 UTF-16 units.
std::string normalize(std::string_view s);

// True when the text (composed and lower-cased) holds a listed term: Latin-script terms as
// whole words, terms of scripts written without spaces anywhere in the text.
bool isProfane(std::string_view t);

// True when the text has a character of a script written without spaces between words.
bool noSpaces(std::string_view s);

}  // namespace qv::relay::ERPollText
