#pragma once

// What the test NDI runtime was handed, copied out under its lock.

#include <cstdint>
#include <string>
#include <vector>

#include "Stage/Stream/NDILibrary.h"

struct FakeNDISnapshot {
  int creates = 0;
  int destroys = 0;
  std::string name;
  qv::ndi::VideoFrameV2 lastVideo{};
  std::vector<std::uint8_t> lastPixels;
  int videoFrames = 0;
  qv::ndi::AudioFrameV2 lastAudio{};
  std::vector<float> lastSamples;
  int audioFrames = 0;
  int connections = 0;
};

using FakeNDIRead = void (*)(FakeNDISnapshot* out);
using FakeNDISetConnections = void (*)(int n);
