/*
 * Folds Deepgram messages into caption events. An interim result is shown after the finals
 * collected so far but not stored, while a final result joins them, and the collected text leaves
 * as one final event when the utterance ends or grows too long. That text is the only state, so
 * one instance must see one stream's messages in order.
 */
#include "Enterprise/Providers/DeepgramAssembler.h"

#include <nlohmann/json.hpp>

#include "Shared/Foundation/Text.h"


namespace qv {

namespace {

std::size_t characterCount(const std::string& s) {
  std::size_t count = 0;
  // UTF-8 continuation bytes look like 10xxxxxx; skipping them counts code points, so "é" (two
  // bytes) counts as 1.
  for (unsigned char c : s) count += (c & 0xC0) != 0x80;
  return count;
}

bool flag(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::string transcriptOf(const nlohmann::json& o) {
  auto channel = o.find("channel");
  if (channel == o.end() || !channel->is_object()) return {};
  auto alternatives = channel->find("alternatives");
  if (alternatives == channel->end() || !alternatives->is_array() || alternatives->empty()) return {};
  const auto& first = (*alternatives)[0];
  if (!first.is_object()) return {};
  auto transcript = first.find("transcript");
  if (transcript == first.end() || !transcript->is_string()) return {};
  return std::string(trimHorizontalSpace(transcript->get_ref<const std::string&>()));
}

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

}  // namespace

std::vector<TranscriptEvent> DeepgramAssembler::flush() {
  std::vector<TranscriptEvent> out;
  // With nothing collected there is no event, so an UtteranceEnd right after a speech_final does
  // not emit a second final.
  if (!committed.empty()) out.push_back(TranscriptEvent::makeFinal(committed));
  committed.clear();
  return out;
}

std::vector<TranscriptEvent> DeepgramAssembler::handle(const nlohmann::json& o) {
  if (!o.is_object()) return {};
  if (auto type = o.find("type"); type != o.end() && type->is_string()) {
    const auto& t = type->get_ref<const std::string&>();
    if (t == "UtteranceEnd") return flush();
    if (t != "Results") return {};
  }
  std::string transcript = transcriptOf(o);
  if (!flag(o, "is_final")) {
    std::string text = joined(committed, transcript);
    if (text.empty()) return {};
    return {TranscriptEvent::makeVolatile(text)};
  }
  committed = joined(committed, transcript);
  // The limit is exclusive: 160 characters stay volatile, 161 are flushed.
  if (flag(o, "speech_final") || characterCount(committed) > maxCommitted) return flush();
  if (committed.empty()) return {};
  return {TranscriptEvent::makeVolatile(committed)};
}

}  // namespace qv
