#pragma once

// A recap summary without a language model: the most representative sentences of a transcript
// (by how widely their content words recur), in the order they were said. Sentences and words
// come from ICU's boundary analysis; pure functions, any thread.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv::ExtractiveSummarizer {

// At most maxPoints sentences (a third of the distinct ones, rounded up, at least one), in
// transcript order; empty when the texts hold no sentence.
std::vector<std::string> summarize(const std::vector<std::string>& texts, const std::string& lang, int maxPoints);
// The trimmed, non-empty sentences of every text in order; never one across two texts.
std::vector<std::string> sentences(const std::vector<std::string>& texts, const std::string& lang);
// The content words of one sentence, lower-cased, in order, repeats kept.
std::vector<std::string> words(std::string_view sentence, const std::string& lang);
// "- point" lines joined by line feeds.
std::string markdown(const std::vector<std::string>& points);
// English, German, Spanish and French stop words, lower case.
const std::unordered_set<std::string>& stopwords();

}  // namespace qv::ExtractiveSummarizer
