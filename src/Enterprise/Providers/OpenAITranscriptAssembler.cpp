/*
 * Holds the two halves of the OpenAI message format: the assembler, which gathers deltas per
 * conversation item into volatile captions and replaces them with a final one on completion, and
 * the builder of the session settings. Messages of any other type give no events.
 */
#include "Enterprise/Providers/OpenAITranscriptAssembler.h"

#include <nlohmann/json.hpp>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

// A missing or non-string field reads as empty, so a malformed message does not throw.
std::string stringAt(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<TranscriptEvent> OpenAITranscriptAssembler::handle(const nlohmann::json& o) {
  if (!o.is_object()) return {};
  const std::string type = stringAt(o, "type");
  const std::string item = stringAt(o, "item_id");
  if (type == "conversation.item.input_audio_transcription.delta") {
    // The first delta of an item creates its entry; keeping items apart lets their deltas
    // interleave without mixing.
    std::string& text = partial[item];
    text += stringAt(o, "delta");
    // Only the shown copy is trimmed. The stored text keeps its spaces, so "Hello " followed by
    // "world" reads "Hello world".
    std::string shown = trimmedWhitespaceAndNewlines(text);
    if (shown.empty()) return {};
    return {TranscriptEvent::makeVolatile(std::move(shown))};
  }
  if (type == "conversation.item.input_audio_transcription.completed") {
    // Dropped even when the transcript turns out empty. The final text comes from this message,
    // not from the gathered deltas.
    partial.erase(item);
    std::string text = trimmedWhitespaceAndNewlines(stringAt(o, "transcript"));
    if (text.empty()) return {};
    return {TranscriptEvent::makeFinal(std::move(text))};
  }
  return {};
}

std::string openAISessionUpdate(const std::string& model, const std::string& language, const std::string& prompt) {
  const bool live = model.find("live") != std::string::npos;
  nlohmann::json transcription = {{"model", model}};
  if (live) {
    // Live models get a list of languages and no prompt; the others get a single language and the
    // prompt, if there is one.
    transcription["languages"] = nlohmann::json::array({language});
  } else {
    transcription["language"] = language;
    if (!prompt.empty()) transcription["prompt"] = prompt;
  }
  // The rate must equal OpenAIRealtimeSpeechProvider::sampleRate, the rate at which the samples
  // arrive.
  nlohmann::json input = {{"format", {{"type", "audio/pcm"}, {"rate", 24000}}},
                          {"transcription", transcription},
                          {"noise_reduction", {{"type", "near_field"}}}};
  // An explicit null switches turn detection off, leaving the commits to the provider's timer.
  input["turn_detection"] = live ? nlohmann::json(nullptr)
                                 : nlohmann::json{{"type", "server_vad"},
                                                  {"threshold", 0.5},
                                                  {"prefix_padding_ms", 300},
                                                  {"silence_duration_ms", 500}};
  nlohmann::json message = {{"type", "session.update"}, {"session", {{"type", "transcription"}, {"audio", {{"input", input}}}}}};
  // nlohmann's object keeps its keys sorted; dump writes it compact.
  return json::dump(message);
}

}  // namespace qv
