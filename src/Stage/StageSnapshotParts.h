#pragma once

// What the three stage snapshot renderers share: their output folder, the sample deck and show,
// the private headless stage controller over a show library inside the output folder, and the
// one result line.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "Stage/StageController.h"
#include "Stage/StageSample.h"

namespace qv::StageSnapshot {

inline constexpr double wideAspect = 16.0 / 9.0;
inline constexpr const char* sampleShowName = "On-device ML";
inline constexpr const char* sampleMeetup = "Bangkok Swift Meetup";
inline constexpr const char* samplePresenter = "Mara Lindqvist";

// `name` inside the snapshot folder, absolute; created with its parents (a failure is left to
// the writes, which then write nothing).
std::filesystem::path outputFolder(const QString& dir, std::string_view name);

// The built-in sample deck made afresh in `folder`; none when it can't be made.
std::optional<StageSample::SampleDeck> sampleDeck(const std::filesystem::path& folder);

// A new show from the templates named "On-device ML" for the aspect, with the sample meetup's
// series name, the public timer on and the classic look.
StageShow sampleShow(double aspect, Instant now = systemNow());

// A headless controller that never plays video or loads web slides, keeps its shows in
// `shows` and reads the sample inputs at slide 1 of the deck on every tick. Sets the
// process-wide headless switch, which stays set.
std::unique_ptr<StageController> sampleController(const std::filesystem::path& shows,
                                                  const std::optional<StageSample::SampleDeck>& deck);

// Embeds the deck into the show through the controller's store (a failure keeps the show
// without one), opens it from its folder in the library, saves it there when asked (a failure
// is ignored) and composes one frame now. The clock is never started.
void openSample(StageController& stage, StageShow show, const std::optional<StageSample::SampleDeck>& deck,
                bool save = false);

// "<what> snapshots → <folder>" on standard output.
void printResult(std::string_view what, const std::filesystem::path& folder);

// The first zone of the layout showing the element.
std::optional<StageZone> firstZone(const StageLayout& layout, StageElement element);

}  // namespace qv::StageSnapshot
