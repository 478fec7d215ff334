/*
 * Sets up what a snapshot run stands on and holds no state of its own, apart from the controller's
 * headless switch. A renderer calls outputFolder() and sampleDeck() first, passes the deck to
 * sampleController(), and then gives that controller to openSample(), which needs its store.
 */
#include "Stage/StageSnapshotParts.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckIngest.h"
#include "Slides/SampleDeck.h"

namespace qv::StageSnapshot {

std::filesystem::path outputFolder(const QString& dir, std::string_view name) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::absolute(std::filesystem::path(dir.toStdString()), ec);
  // Without an absolute form the path is used as given. The error code also keeps
  // create_directories() from throwing below.
  if (ec) base = std::filesystem::path(dir.toStdString());
  const std::filesystem::path folder = (base / std::string(name)).lexically_normal();
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::optional<StageSample::SampleDeck> sampleDeck(const std::filesystem::path& folder) {
  auto made = SampleDeck::make(folder, &importDeckFile);
  if (!made) return std::nullopt;
  return StageSample::SampleDeck{std::move(made->deck), std::move(made->folder)};
}

StageShow sampleShow(double aspect, Instant now) {
  StageShow show = StageTemplates::newShow(sampleShowName, aspect, now);
  show.branding.seriesName = sampleMeetup;
  show.publicTimer = true;
  show.look = StageLook::classic;
  return show;
}

std::unique_ptr<StageController> sampleController(const std::filesystem::path& shows,
                                                  const std::optional<StageSample::SampleDeck>& deck) {
  // Set before the controller is made, so that its constructor already sees it.
  StageController::headless = true;
  auto stage = std::make_unique<StageController>(ShowStore(shows));
  stage->media().passive = true;
  // A show without its embedded deck looks in the sample's own library, never the presenter's.
  stage->hooks.decksRoot = deck ? deck->folder.parent_path() : shows / "Decks";
  // The lambda keeps its own copy of the deck, so the caller's may go before the controller does.
  stage->hooks.inputs = [deck] { return StageSample::inputs(deck, 1); };
  return stage;
}

void openSample(StageController& stage, StageShow show, const std::optional<StageSample::SampleDeck>& deck,
                bool save) {
  if (deck) {
    try {
      // Embedding comes before open() and save(), so both get the show as embedding left it.
      stage.store().embedDeck(deck->folder, show);
    } catch (const std::exception&) {
      // The show goes on without its own copy of the deck.
    }
  }
  stage.open(show, stage.store().root() / show.id.string());
  if (save) {
    try {
      stage.store().save(show, systemNow());
    } catch (const std::exception&) {
    }
  }
  stage.tick(systemNow());
}

void printResult(std::string_view what, const std::filesystem::path& folder) {
  const std::string line = std::string(what) + " snapshots \u2192 " + folder.string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Returns a copy, which stays valid after the layout changes or goes. With two zones for the same
// element the earlier one in the layout's list wins.
std::optional<StageZone> firstZone(const StageLayout& layout, StageElement element) {
  for (const StageZone& zone : layout.zones) {
    if (zone.element == element) return zone;
  }
  return std::nullopt;
}

}  // namespace qv::StageSnapshot
