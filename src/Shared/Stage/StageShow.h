#pragma once

// The show document ("show.json"): layouts, outputs, per-slide layout choices, prepared polls,
// the talk plan, cue rules, branding, media sources, look, overlays and scenes. A plain value:
// owners copy it, edit the copy and hand it to the show store to be saved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/SharedVector.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/PollRecords.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/SourceRecord.h"
#include "Shared/Stage/StageElement.h"
#include "Shared/Stage/StageLayout.h"
#include "Shared/Stage/StageOutput.h"
#include "Shared/Stage/StageRules.h"
#include "Shared/Stage/StageScenes.h"
#include "Shared/TalkTimer.h"

namespace qv {

// A poll prepared in the show; read strictly.
struct ShowPoll {
  Uuid id = Uuid::random();
  PollKind kind = PollKind::single;
  std::string question;
  std::vector<std::string> options;
  std::optional<std::int64_t> maxChoices;
  std::int64_t duration = 0;
  std::optional<std::int64_t> slide;  // zero-based; the stage opens the poll there by itself
  bool operator==(const ShowPoll&) const = default;
};

// One per-slide layout choice; read strictly.
struct SlideLayoutOverride {
  std::optional<Uuid> slideID;
  std::int64_t slideIndex = 0;
  Uuid layoutID;
  bool operator==(const SlideLayoutOverride&) const = default;
};

struct StageShow {
  static constexpr std::string_view manifestName = "show.json";

  class EditError : public Err {
   public:
    enum class Kind { cameraOnProjector, unknownLayout };
    explicit EditError(Kind kind);
    Kind kind() const { return kind_; }

   private:
    Kind kind_;
  };

  std::int64_t schemaVersion = 1;
  Uuid id = Uuid::random();
  std::string name = "Show";
  Instant createdAt;
  Instant updatedAt;
  bool isTemplate = false;
  std::optional<std::string> deckPath;  // "deck" once embedded; absolute when it begins with "/"
  std::optional<Uuid> deckID;
  SharedVector<StageLayout> layouts;
  std::optional<Uuid> defaultLayoutID;
  std::optional<Uuid> defaultStreamLayoutID;
  std::vector<SlideLayoutOverride> slideLayouts;
  std::vector<StageOutputConfig> outputs;
  std::vector<ShowPoll> polls;
  std::vector<TalkTimer::Section> sections;
  double qaMinutes = 10;
  SharedVector<StageRule> rules;
  SeriesBranding branding;
  SharedVector<SourceRecord> sources;
  // Source records this version can't read (an unknown kind), written back unchanged after
  // the readable ones.
  std::vector<json::Json> unreadSources;
  std::optional<std::string> language;
  bool publicTimer = false;
  StageLook look = StageLook::classic;
  StageOverlays overlays;
  StageScenesConfig scenes;

  StageShow() = default;
  // A new empty show, made at `now` (kept to the whole second).
  StageShow(std::string name, Instant now);

  // Reads a document leniently key by key; fails only when it is not an object. `now` stands
  // in for a missing creation time. A source record without a readable id gets a new one,
  // noted as a repair (showread::noteRepair) so the store saves it once.
  static StageShow read(const json::Json& document, Instant now);
  json::Json write() const;

  const StageLayout* defaultLayout() const;
  const StageLayout* defaultStreamLayout() const;
  const StageLayout* layout(const std::optional<Uuid>& id) const;
  const SourceRecord* source(const std::optional<Uuid>& id) const;
  std::optional<SlideLayoutOverride> overrideFor(const std::optional<Uuid>& slideID, std::int64_t index) const;

  // The layout an output shows: for an output that follows the program, the switched layout,
  // then the current slide's choice, each only when it suits the output's purpose (a
  // recording without a layout of its own counts as a projector); otherwise, and always for
  // an output that does not follow, its own layout, else the show's default for its purpose.
  const StageLayout* layoutFor(const StageOutputConfig& output, const std::optional<Uuid>& switchedLayout,
                               const std::optional<Uuid>& slideID, std::int64_t slideIndex) const;

  // Edits; on an error the show is unchanged.
  void upsert(const StageZone& zone, const Uuid& layoutID);
  void upsert(const StageLayout& layout);
  void assign(const std::optional<Uuid>& layoutID, const Uuid& outputID);

  // The rules the stage engine runs: the show's own, then one per poll tied to a slide
  // ("Poll on slide N" opening it there). The generated rules are not stored.
  std::vector<StageRule> effectiveRules() const;

  // The problems the pre-flight check reports.
  std::vector<std::string> issues() const;

  bool operator==(const StageShow&) const = default;
};

QV_JSON_DECLARE(ShowPoll);
QV_JSON_DECLARE(SlideLayoutOverride);

// The document text as the store writes it, through the shared document encoder of decks and
// shows (indented, keys sorted, "/" not escaped). Dates are whole-second ISO 8601 in UTC.
std::string encodeShowDocument(const StageShow& show);

}  // namespace qv
