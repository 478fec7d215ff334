#pragma once

// The file-backed sources of the live show as one image per source for each stage frame: a
// picture is decoded, an image folder becomes a slideshow that follows the wall clock, a movie
// plays muted in a loop and gives its newest frame. Only sources some zone of the show names
// are served; a movie's decoder ends on the first frame that no longer uses it. Main thread.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Stage/StageShow.h"
#include "Stage/StageFrame.h"
#include "Stage/StageImages.h"

namespace qv {

namespace media {
class MovieDecoder;
struct VideoFrame;
}  // namespace media

class StageFileSources {
 public:
  enum class Media { image, video, folder, other };

  StageFileSources();
  ~StageFileSources();

  int maxPixel = 1920;
  double folderInterval = 8;
  // No movie is played (snapshot and recording tool modes): movies show their poster, and
  // pictures are decoded in place so each frame shows what its inputs name.
  bool passive = false;
  // Where pictures and posters are decoded while the stage runs; none: in place.
  StageImages::Post post;

  // Images by source id for the frame at `now`; no entry for a source with nothing to show.
  std::map<Uuid, StageImage> frames(const StageShow& show, const std::optional<std::filesystem::path>& folder,
                                    Instant now);
  void stopAll();
  std::size_t players() const { return players_.size(); }

  // The sources some zone of the show names: the only ones served.
  static std::set<Uuid> namedSources(const StageShow& show);
  static Media media(const std::filesystem::path& file);
  // The folder's pictures (hidden files, folders and movies left out) in the file browser's
  // order, numbers by value; listings are kept 10 s.
  std::vector<std::filesystem::path> images(const std::filesystem::path& folder, Instant now);
  // A movie's first frame, kept for the process by path and pixel limit.
  static StageImage poster(const std::filesystem::path& movie, int maxPixel);

 private:
  struct Player {
    std::filesystem::path file;
    std::unique_ptr<media::MovieDecoder> decoder;
    Instant startedAt;
  };
  struct Listing {
    Instant at;
    std::vector<std::filesystem::path> files;
  };
  std::filesystem::path locate(const SourceRecord& source, const std::filesystem::path& folder) const;
  StageImage picture(const Uuid& id, const std::filesystem::path& file);
  void play(const Uuid& id, const std::filesystem::path& file, Instant now);
  StageImage pull(const Uuid& id, Instant now);
  void stop(const Uuid& id);

  std::map<Uuid, Player> players_;
  std::map<Uuid, StageImage> lastVideoFrame_;
  std::map<Uuid, StageImage> lastPicture_;
  std::map<std::filesystem::path, Listing> folderListing_;
};

// A decoded frame as a stage image.
StageImage stageImage(const media::VideoFrame& frame);

}  // namespace qv
