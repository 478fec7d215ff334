#pragma once

// Deepgram's interim and final results become caption text: finals of one utterance collect in
// `committed` until the speaker pauses, the service ends the utterance, or 160 characters pass.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

struct DeepgramAssembler {
  static constexpr std::size_t maxCommitted = 160;
  std::string committed;

  std::vector<TranscriptEvent> handle(const nlohmann::json& object);

 private:
  std::vector<TranscriptEvent> flush();
};

}  // namespace qv
