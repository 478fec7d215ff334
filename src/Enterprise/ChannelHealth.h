#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Enterprise/Audio/RecognizerState.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

// The health row of one caption channel, as the technician sees it.
struct ChannelHealth {
  std::string id;
  std::string label;   // "Presenter" for a local channel without a label
  std::string lang;
  std::string origin;  // "Ch 1"…, or "node"
  float level = 0;
  float peakHold = 0;  // decays by 0.9 a buffer, lifted by each buffer's peak
  std::optional<Instant> clipAt;
  std::optional<Instant> lastDataAt;
  RecognizerState recognizer;
  bool isNode = false;
  bool operator==(const ChannelHealth&) const = default;
};

// One final line of the labelled log of every channel.
struct LabeledLine {
  std::int64_t id = 0;
  Instant at;
  std::string label;
  std::string lang;
  std::string text;
  std::string channel;
  bool operator==(const LabeledLine&) const = default;
};

}  // namespace qv
