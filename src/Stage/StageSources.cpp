/*
 * Runs the live sources of a show and merges their images for each frame. Captures and cameras
 * push new images into the map in the shared StageMedia, while file sources are asked each time
 * frames() is called. start() follows the choice made by toStart(), and stop() ends everything and
 * empties the map. The StageMedia is held by reference and must outlive this object.
 */
#include "Stage/StageSources.h"

#include <set>

#include "Platform/ServiceThread.h"
#include "Stage/LinuxSourceProbe.h"
#include "Stage/StageController.h"
#include "Stage/StageMedia.h"

namespace qv {

StageSources::StageSources(StageMedia& media, QObject* parent) : QObject(parent), media_(media) {
  probe = [] { return std::make_unique<LinuxSourceProbe>(); };
  // Captures and cameras share one map by source id, and each new image replaces the last. The
  // callback holds `this`, so the destructor stops both while it is still valid.
  const auto keep = [this](const Uuid& id, const StageImage& image) { media_.sourceFrames[id] = image; };
  capture.onFrame = keep;
  cameras.onFrame = keep;
  // Folder photos, pictures and posters are decoded beside the tick, not in it.
  files.post = [](std::function<void()> work) { StageController::worker().post(std::move(work)); };
}

StageSources::~StageSources() { stop(); }

std::vector<const SourceRecord*> StageSources::toStart(const StageShow& show) {
  const std::set<Uuid> named = StageFileSources::namedSources(show);
  // A camera only runs for what goes out on a stream: a projector never shows one, and a
  // running camera lights the presenter's webcam.
  std::set<Uuid> streamed;
  for (const auto& layout : show.layouts) {
    if (layout.purpose != StagePurpose::stream) continue;
    for (const auto& zone : layout.zones) {
      if (zone.sourceID) streamed.insert(*zone.sourceID);
    }
  }
  // The pointers lead into `show.sources`, so they are good only while that show lives unchanged.
  std::vector<const SourceRecord*> out;
  for (const auto& s : show.sources) {
    if (!named.count(s.id)) continue;
    // A capture named only by a projector layout is started; a camera named only there is not.
    if (SourceRecord::isCapture(s.kind) || (s.kind == SourceRecord::Kind::camera && streamed.count(s.id))) {
      out.push_back(&s);
    }
  }
  return out;
}

void StageSources::start(const StageShow& show) {
  for (const SourceRecord* s : toStart(show)) {
    if (SourceRecord::isCapture(s->kind)) capture.start(*s);
    else cameras.start(*s);
  }
}

void StageSources::stop() {
  capture.stopAll();
  cameras.stopAll();
  files.stopAll();
  // Cleared after the sources have stopped, so that no late image can fill the map again.
  media_.sourceFrames.clear();
  media_.stopVideo();
  media_.unloadWeb();
}

std::map<Uuid, StageImage> StageSources::frames(const StageShow& show, const std::optional<std::filesystem::path>& folder,
                                                Instant now, int maxPixel, bool passive) {
  files.maxPixel = maxPixel;
  files.passive = passive;
  std::map<Uuid, StageImage> out = media_.sourceFrames;
  // The file images go in last and win over a pushed image with the same id.
  for (auto& [id, image] : files.frames(show, folder, now)) out[id] = image;
  return out;
}

std::optional<SourceRecord> StageSources::capturedSlideshow(const StageShow& show, const StageLayout* layout) const {
  if (!layout) return std::nullopt;
  for (const auto& zone : layout->zones) {
    const SourceRecord* s = show.source(zone.sourceID);
    if (!s || (s->kind != SourceRecord::Kind::keynote && s->kind != SourceRecord::Kind::powerpoint)) continue;
    // The first matching zone in the layout's order wins; a slide show that isn't being captured
    // is passed over.
    if (capture.capturing(s->id)) return *s;
  }
  return std::nullopt;
}

PreflightReport StageSources::check(const StageShow& show, const std::filesystem::path& folder,
                                    const std::optional<std::filesystem::path>& deckFolder, Instant now) const {
  const auto answers = probe();
  return Preflight::run(show, folder, deckFolder, *answers, now);
}

}  // namespace qv
