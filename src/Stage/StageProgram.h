#pragma once

// Which layout each output shows in a frame and which elements are on the program: pure rules
// over the show, the frame and the engine's runtime.

#include <functional>
#include <optional>
#include <vector>

#include "Shared/Stage/StageOutput.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace StageProgram {

// Whether the canvas shows a zone in a frame for a purpose. The stage canvas supplies the real
// test; the default is the zone's own switches and the runtime's visibility.
using ZoneShown = std::function<bool(const StageZone&, const StageFrame&, StagePurpose)>;
bool defaultZoneShown(const StageZone& zone, const StageFrame& frame, StagePurpose purpose);

// The first projector output of the show, enabled or not.
const StageOutputConfig* mainProjector(const StageShow& show);

// The clock rate: the highest of the enabled outputs' rates (at least 1), 30 without any.
std::int64_t fps(const StageShow* show);

// The layout an output shows in a frame. `engine` is the engine's current runtime (its switched
// layout counts, not the frame's copy); `editPreview` replaces the stored layout of its id.
std::optional<StageLayout> layoutFor(const StageShow* show, const StageOutputConfig& output, const StageFrame& frame,
                                     const StageRuntime& engine, const std::optional<StageLayout>& editPreview);

// Projector for projector outputs and for recordings without their own layout; else the purpose
// of the output's layout, stream when it has none.
StagePurpose renderPurpose(const StageShow* show, const StageOutputConfig& output);

// The elements the audience sees on the main projector, in drawing order.
std::vector<StageElement> programElements(const StageShow* show, const StageFrame* frame, const StageRuntime& engine,
                                          const std::optional<StageLayout>& editPreview,
                                          const ZoneShown& shown = defaultZoneShown);

// Whether an element is on the program: the runtime's explicit choice, else a visible zone of
// the main projector's layout. `runtime` is the last frame's, or the engine's before one.
bool isOnProgram(StageElement element, const StageShow* show, const StageFrame* frame, const StageRuntime& runtime,
                 const StageRuntime& engine, const std::optional<StageLayout>& editPreview);

}  // namespace StageProgram

}  // namespace qv
