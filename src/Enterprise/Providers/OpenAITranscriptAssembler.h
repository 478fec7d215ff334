#pragma once

// OpenAI's transcription deltas and completions per conversation item become caption text.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

struct OpenAITranscriptAssembler {
  std::map<std::string, std::string> partial;  // by item id, until the item completes

  std::vector<TranscriptEvent> handle(const nlohmann::json& object);
};

// The session-update message: sorted keys, compact.
std::string openAISessionUpdate(const std::string& model, const std::string& language, const std::string& prompt);

}  // namespace qv
