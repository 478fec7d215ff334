#pragma once

// The sample content of the scene snapshots: a show with four end-screen links, the frame
// dressed with a presenter, a talk title and a fifth question in Thai, and the drawn end image.

#include <QSizeF>

#include <optional>

#include "Stage/StageFrame.h"
#include "Stage/StageSample.h"

namespace qv::StageSnapshot {

// The sample show ("On-device ML", 16:9, classic look) with its four end-screen links.
StageShow sampleSceneShow(Instant now = systemNow());

// The sample frame for the show with the sample presenter, the talk title and question "q5".
StageFrame dressedFrame(const StageShow& show, const std::optional<StageSample::SampleDeck>& deck,
                        Instant now = systemNow());

// A picture of `size` points for the end screen's image mode: a warm-to-violet gradient with
// "See you at the next meetup" in two heavy white lines; none when it can't be made.
StageImage sampleEndImage(QSizeF size);

}  // namespace qv::StageSnapshot
