#pragma once

#include <string>
#include <vector>

namespace qv::test {

// Speaks each sentence with festival's HTS voice and writes them into one mono WAV file, each
// followed by `pauseSeconds` of silence, so every sentence is an utterance of its own.
// Returns the file's duration in seconds; throws std::runtime_error when festival fails.
double speakSentences(const std::vector<std::string>& sentences, const std::string& wavPath, double pauseSeconds);

// Word error rate of a hypothesis against a reference: word-level edit distance over the
// reference's word count, case and punctuation ignored.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);

}  // namespace qv::test
