#pragma once

// The NDI runtime, found at run time and never linked: its published C entry points and the
// three structures the sender passes, written from the runtime's documented ABI.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

namespace ndi {

constexpr std::int32_t fourCC(char a, char b, char c, char d) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
                                   (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24));
}
inline constexpr std::int32_t fourCC_UYVY = fourCC('U', 'Y', 'V', 'Y');
inline constexpr std::int32_t fourCC_BGRA = fourCC('B', 'G', 'R', 'A');
inline constexpr std::int32_t progressive = 1;
inline constexpr std::int64_t synthesizeTimecode = INT64_MAX;

struct SendCreate {
  const char* name;
  const char* groups;
  bool clockVideo;
  bool clockAudio;
};

struct VideoFrameV2 {
  std::int32_t xres;
  std::int32_t yres;
  std::int32_t fourCC;
  std::int32_t frameRateN;
  std::int32_t frameRateD;
  float pictureAspectRatio;
  std::int32_t frameFormatType;
  std::int64_t timecode;
  std::uint8_t* data;
  std::int32_t lineStrideInBytes;
  const char* metadata;
  std::int64_t timestamp;
};

struct AudioFrameV2 {
  std::int32_t sampleRate;
  std::int32_t channels;
  std::int32_t samples;
  std::int64_t timecode;
  float* data;
  std::int32_t channelStrideInBytes;
  const char* metadata;
  std::int64_t timestamp;
};

}  // namespace ndi

struct NDILibrary {
  std::string path;
  bool (*initialize)() = nullptr;
  void* (*sendCreate)(const ndi::SendCreate*) = nullptr;
  void (*sendDestroy)(void*) = nullptr;
  void (*sendVideo)(void*, const ndi::VideoFrameV2*) = nullptr;
  void (*sendAudio)(void*, const ndi::AudioFrameV2*) = nullptr;        // optional
  std::int32_t (*connections)(void*, std::uint32_t) = nullptr;         // optional
  const char* (*version)() = nullptr;                                  // optional

  static constexpr const char* notInstalled =
      "NDI isn't installed on this computer. Install the free NDI Tools (https://ndi.video/tools/), then turn NDI on "
      "again.";

  // "libndi.so.6" in NDI_RUNTIME_DIR_V6, "libndi.so.5" in NDI_RUNTIME_DIR_V5 (absolute folders
  // only), then both in /usr/lib and /usr/local/lib.
  static std::vector<std::string> candidates(const std::map<std::string, std::string>& env);
  // The first candidate that exists, opens and has the four required entry points; else none
  // and the not-installed message. A loaded runtime stays loaded for the process.
  static std::pair<std::optional<NDILibrary>, std::string> load(const std::vector<std::string>& candidates);
};

}  // namespace qv
