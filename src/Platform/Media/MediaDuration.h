#pragma once

// The running time of a media file, read with FFmpeg's libavformat: the container's duration
// after its stream information is read. Blocking; callers run it off the main thread.

#include <filesystem>
#include <optional>

namespace qv::MediaDuration {

// Seconds; none when the file can't be opened or read, or its duration is unknown or not finite.
std::optional<double> seconds(const std::filesystem::path& file);

}  // namespace qv::MediaDuration
