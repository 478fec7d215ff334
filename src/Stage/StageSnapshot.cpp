/*
 * Puts together sample frames for the stage canvas and turns canvas images into PNG files. frame()
 * gathers the content common to the pictures, catalogueFrame() starts from it and adds what suits
 * one layout, and writeCanvas() renders a frame and hands the image to writePNG(). Failures travel
 * only as writePNG()'s result, which writeCanvas() drops, so a caller learns nothing of them
 * there.
 */
#include "Stage/StageSnapshot.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include "Shared/Stage/SeriesBranding.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageImages.h"
#include "Stage/StageSampleLogo.h"
#include "UI/Style/SnapshotPNG.h"

namespace qv::StageSnapshot {

std::vector<StageImage> sampleSponsors() {
  std::vector<StageImage> logos;
  if (StageImage a = StageSample::logo("NORTHWIND", Qt::white)) logos.push_back(std::move(a));
  if (StageImage b = StageSample::logo("Kitebyte", QColor::fromRgbF(0.27f, 0.76f, 0.98f, 1.f)))
    logos.push_back(std::move(b));
  return logos;
}

StageFrame frame(const StageShow& show, const std::optional<StageSample::SampleDeck>& deck, Instant now) {
  StageFrame f;
  f.seq = 1;
  f.time = now;
  f.show = show;
  // Slide 1 everywhere, so the slide picture and the slide-related elements agree.
  f.inputs = StageSample::inputs(deck, 1, now);
  f.slide = StageSlideContent::None{};
  // Index 1 is the second slide, so a deck with fewer than two leaves the content at None.
  if (deck && deck->deck.slides.size() >= 2) {
    const Slide& second = deck->deck.slides[1];
    // Only a picture inside the deck folder: a stored path that is absolute or climbs out shows nothing.
    const auto inside = second.frames.empty() ? std::nullopt : showRelativePath(second.frames.front().path);
    if (inside && !inside->starts_with('/')) {
      if (StageImage image = StageImages::load(deck->folder / *inside, 1920)) {
        f.slide = StageSlideContent::Image{std::move(image)};
      }
    }
  }
  // The QR code and the join card show the same link.
  if (f.inputs.joinURL) f.qr = StageImages::qr(*f.inputs.joinURL, 1024);
  f.sponsors = sampleSponsors();
  return f;
}

StageFrame catalogueFrame(const StageShow& show, const StageLayout& layout,
                          const std::optional<StageSample::SampleDeck>& deck, Instant now) {
  StageFrame f = frame(show, deck, now);
  const std::string id = layout.templateKey.value_or("");
  if (id == "poll-focus") {
    auto [poll, tally] = StageSample::choicePoll();
    f.inputs.poll = poll;
    f.inputs.tally = tally;
  } else if (id != "qa-focus" && id != "slide-rail") {
    // The two times lie 2 s before and 6 s after the frame's own time, so the frame falls between
    // them. A layout without a template key has an empty id and comes through here too.
    f.runtime.blurb = StageBlurb{"q2", addSeconds(f.time, -2), addSeconds(f.time, 6)};
  }
  f.runtime.visibility[StageElement::joinQR] = true;
  f.runtime.flashes[StageElement::timer] = addSeconds(f.time, 60);
  return f;
}

bool writePNG(const QImage& image, const std::filesystem::path& file) {
  if (image.isNull()) return false;
  QByteArray data;
  {
    // The block ends the writer and the buffer before `data` is read.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // PNG is lossless: Qt turns this quality into compression effort, not into picture loss.
    writer.setQuality(style::snapshotPNGQuality);
    if (!writer.write(image)) return false;
  }
  if (data.isEmpty()) return false;
  // Written beside the target and renamed over it: a failed write leaves no partial picture.
  QSaveFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly)) return false;
  // A short count is a failure as well; cancelling makes QSaveFile discard its temporary file, so
  // an existing target keeps its content.
  if (out.write(data) != data.size()) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

void writeCanvas(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                 const SafeArea& safe, bool showGuides, const std::filesystem::path& file) {
  const QImage image = StageCanvas::render(frame, layout, size, purpose, safe, showGuides);
  writePNG(image, file);
}

}  // namespace qv::StageSnapshot
