#pragma once

#include "Platform/Audio/PcmBuffer.h"

namespace qv::audio {

// The level meter's value of a buffer: the rms of its first channel in dB full scale, mapped
// linearly from -55 dB (0) to -5 dB (1) and limited to 0...1. No frames gives 0.
float audioLevel(const PcmBuffer& buffer);

}  // namespace qv::audio
