#pragma once

// One captured buffer into mono buffers of the selected channels, with their level figures.

#include <functional>
#include <set>

#include "Platform/Audio/PcmBuffer.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

struct ChannelStats {
  float level = 0;  // 0 at -55 dBFS RMS or below, 1 at -5 dBFS or above, linear in dB between
  float peak = 0;   // largest absolute sample, 1 = full scale
  Instant at;
  bool operator==(const ChannelStats&) const = default;
};

using ChannelSink = std::function<void(int channel, const audio::PcmBufferPtr& mono, const ChannelStats& stats)>;

namespace ChannelSplit {

// None when the index is not one of the buffer's channels.
audio::PcmBufferPtr extract(int channel, const audio::PcmBuffer& buffer);
ChannelStats stats(const audio::PcmBuffer& mono, Instant at);
// Channels in ascending order; those the buffer lacks are skipped.
void split(const audio::PcmBuffer& buffer, const std::set<int>& channels, Instant at, const ChannelSink& sink);

}  // namespace ChannelSplit

}  // namespace qv
