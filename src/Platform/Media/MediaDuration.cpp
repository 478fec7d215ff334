/*
 * Opens a file with libavformat, takes the container's duration in seconds and closes the file
 * again.
 */
#include "Platform/Media/MediaDuration.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qv::MediaDuration {

std::optional<double> seconds(const std::filesystem::path& file) {
  AVFormatContext* context = nullptr;
  // A failed open frees the context itself, so nothing is left to close here.
  if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) != 0) return std::nullopt;
  std::optional<double> out;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE) {
    // The duration counts microseconds: 2500000 gives 2.5.
    const double value = static_cast<double>(context->duration) / AV_TIME_BASE;
    if (std::isfinite(value) && value >= 0) out = value;
  }
  avformat_close_input(&context);
  return out;
}

}  // namespace qv::MediaDuration
