#pragma once

// The demo snapshot: one fictional evening meetup talk walked through in thirty images per style
// variant ("--snapshot <folder>" with QUORVELLA_SNAPSHOT_ONLY=demo). The sample content (the
// talk's settings, shows, deck and past session, and the moments of its live talk) is drawing
// without widgets, so the demo recording reaches it too; the walk itself hosts the views.
//
// Everything the run makes stays out of the presenter's stores: the model of a scripted run keeps
// its session store in memory and never saves its settings, the appearance settings stop
// persisting for the run, and the shows and deck live in the run's own folder.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Shared/RoomRecords.h"
#include "Shared/Slides/SlideDeck.h"
#include "App/Modes/Snapshots/DemoSnapshotRules.h"

namespace qv {

class AppModel;
class EventStore;
class Session;
class StageController;
struct StageShow;
namespace style {
struct AppStyle;
}

struct DemoSnapshot {
  // The sample people, places and links, the same wherever they show.
  static constexpr const char* title = "Building for Southeast Asia";
  static constexpr const char* presenterName = "Ploy Wongsakul";
  static constexpr const char* presenterGivenName = "Ploy";
  static constexpr const char* meetup = "Mekong Makers";
  static constexpr const char* city = "Bangkok";
  static constexpr const char* slug = "mekong-makers";
  static constexpr const char* joinURL = "https://mekong-makers.quorvella.link";
  static constexpr const char* pairingCode = "482913";
  static constexpr const char* sourceName = "Building for Southeast Asia.key";

  // The whole mode, synchronous: the sample talk once, then every variant of
  // QUORVELLA_DEMO_VARIANTS into "demo/<variant>" under the folder, and "DEMO SNAPSHOT <path>".
  static void render(AppModel& model, const QString& folder);

  // Languages, settings, three shows, the demo deck and the past session with its recap.
  static void setUp(AppModel& model, const std::filesystem::path& demoDir);
  // The languages this computer offers in the sample talk: ten to translate into, three spoken.
  static void sampleLanguages(AppModel& model);
  // One moment of the live talk; the same step always gives the same state (times aside).
  static void live(AppModel& model, const demo::LiveStep& step);
  // The Thai question at the centre of the talk's Q&A.
  static QuestionFull thaiQuestion(std::int64_t likes, bool answered, bool pinned);
  // Three more attendee questions whose like counts grow with the factor.
  static std::vector<QuestionFull> otherQuestions(double factor);

  // The run's show library at "<dir>/shows" (emptied first) holding `shows`, the first with the
  // model's poll drafts and opened; each saved at `savedAt` (none: when it is saved), one that
  // can't be saved still drawn from memory. Nothing more without a stage.
  static void openShows(AppModel& model, StageController* stage, const std::filesystem::path& dir,
                        std::vector<StageShow> shows, std::optional<Instant> savedAt);

  // The demo deck made afresh in the folder (removed first): QUORVELLA_DEMO_DECK imported and
  // regrouped by QUORVELLA_DEMO_DECK_BUILDS, else the built-in six slides drawn as a PDF and
  // imported. None when no deck could be made.
  static std::optional<std::pair<SlideDeck, std::filesystem::path>> deck(const std::filesystem::path& folder);
  // The built-in deck's PDF written to the file; false when it could not be.
  static bool writeSamplePDF(const std::filesystem::path& file);

  // The talk as it ended two hours ago, with its log, statistics and draft recap; throws the
  // store's errors.
  static std::shared_ptr<Session> recap(EventStore& store);

  // The thirty images of one variant into its folder.
  static void sequence(const style::AppStyle& style, AppModel& model, bool dark, const std::filesystem::path& dir);
};

}  // namespace qv
