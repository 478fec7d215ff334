#pragma once

// Pictures for phones: small JPEGs of slide frame images (made once per file and kept), slide
// pictures for the mirror, and the check that a phone's camera JPEG decodes within bounds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Shared/Slides/SlideDeck.h"
#include "Stage/SlideThumbnails.h"

class QImage;

namespace qv {

class AppModel;

class CompanionThumbs {
 public:
  static constexpr double maxSide = 640;
  static constexpr double quality = 0.6;
  static constexpr std::size_t cacheLimit = 64;  // emptied whole past this

  static CompanionThumbs& shared();

  // The JPEG of the image file, from the cache or made now; none for no file or an unreadable one.
  std::optional<std::string> jpeg(const std::optional<std::filesystem::path>& file);
  // Upright, scaled down from the file's own decoder so the longer side is at most `side`.
  static std::optional<std::string> make(const std::filesystem::path& file, double side, double quality);

  std::size_t cached() const { return cache_.size(); }
  void clear() { cache_.clear(); }

 private:
  std::map<std::filesystem::path, std::string> cache_;
};

namespace CompanionPictures {

// Phones' camera pictures past this many pixels a side are not decoded.
inline constexpr int maxCameraSide = 4096;

// JPEG bytes of an image at a compression factor 0 to 1; none when encoding fails.
std::optional<std::string> encodeJPEG(const QImage& image, double quality);

// The decoded camera picture, or none when it is not a JPEG within bounds.
std::optional<QImage> decodeCamera(const std::string& jpeg);

// The picture phones are sent of a slide at a build step: a structured slide drawn in the look
// at 640 wide, else its frame file inside the deck folder (the last frame past the end).
std::optional<std::string> slide(const Slide& slide, std::int64_t frame,
                                 const std::optional<std::filesystem::path>& folder, const SlideThumbnails::Look& look);

// The host's picture decoding and slide pictures, for the model's one host.
void install(AppModel& model);

// Scripted runs: the sample deck built in the folder QUORVELLA_E2E_SAMPLE_DECK names, loaded.
void loadSampleDeck(AppModel& model);

}  // namespace CompanionPictures

}  // namespace qv
