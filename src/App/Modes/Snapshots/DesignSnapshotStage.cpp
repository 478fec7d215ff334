// The three stage frames of a style: what the projector would show with the style's look, drawn
// by the stage canvas at full HD straight into PNG files (no window, no settle).

#include <QDir>

#include "App/AppModel.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckModel.h"
#include "Stage/StageSample.h"
#include "Stage/StageSnapshot.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"

namespace qv::DesignSnapshot {

namespace {

// The aspect passed here, 16.0 / 9.0, is the ratio of the 1920 x 1080 canvas renderStage draws on.
StageShow sampleShow() {
  StageShow show = StageTemplates::newShow("On-device ML", 16.0 / 9.0, systemNow());
  show.branding.seriesName = "Mekong Developer Summit";
  show.publicTimer = true;
  show.look = StageLook::matchApp;
  show.overlays.liveTally = true;
  show.overlays.lowerThird = true;
  for (StageLayout& layout : show.layouts) {
    for (StageZone& zone : layout.zones) {
      // These codes are the keys of the translations in sampleCaptions, so a language added here
      // needs its text there too.
      if (zone.element == StageElement::captions) zone.style.alsoLanguages = {"th", "es"};
    }
  }
  return show;
}

std::vector<StageCaption> sampleCaptions() {
  return {
      {1,
       "Six hundred and eighty million people, eleven countries,",
       {{"th", "\u0E1C\u0E39\u0E49\u0E04\u0E19\u0E2B\u0E01\u0E23\u0E49\u0E2D\u0E22\u0E41\u0E1B\u0E14\u0E2A\u0E34\u0E1A\u0E25\u0E49\u0E32\u0E19\u0E04\u0E19 "
               "\u0E2A\u0E34\u0E1A\u0E40\u0E2D\u0E47\u0E14\u0E1B\u0E23\u0E30\u0E40\u0E17\u0E28"},
        {"es", "Seiscientos ochenta millones de personas, once pa\u00EDses,"}},
       true},
      {2,
       "and more than a thousand languages. Oh, a question.",
       {{"th", "\u0E41\u0E25\u0E30\u0E21\u0E32\u0E01\u0E01\u0E27\u0E48\u0E32\u0E2B\u0E19\u0E36\u0E48\u0E07\u0E1E\u0E31\u0E19\u0E20\u0E32\u0E29\u0E32 "
               "\u0E42\u0E2D\u0E49 \u0E21\u0E35\u0E04\u0E33\u0E16\u0E32\u0E21\u0E40\u0E02\u0E49\u0E32\u0E21\u0E32"},
        {"es", "y m\u00E1s de mil idiomas. Ah, una pregunta."}},
       false},
  };
}

// The result points into the show's own layouts, so it holds only while that show lives and its
// list is unchanged; null when no layout has the key.
const StageLayout* firstWithTemplate(const StageShow& show, const std::string& id) {
  for (const StageLayout& l : show.layouts) {
    if (l.templateKey == id) return &l;
  }
  return nullptr;
}

}  // namespace

// Writes at most one PNG per template name, and none at all when the filter turns the style's
// group down.
void renderStage(const style::AppStyle& style, AppModel& model, const QString& dirText) {
  const std::string group = std::string(style::rawValue(style.id)) + "-stage";
  if (!wanted(group)) return;
  const StageShow show = sampleShow();
  // Stays empty unless the model has a deck model with both a deck and its folder.
  std::optional<StageSample::SampleDeck> deck;
  if (DeckModel* live = model.deckModel(); live && live->deck() && live->folder())
    deck = StageSample::SampleDeck{*live->deck(), *live->folder()};
  const std::filesystem::path dir(dirText.toStdString());
  const SafeArea safe = SafeArea::uniform(0.05);

  for (const std::string name : {"slide-captions", "qa-focus", "poll-focus"}) {
    const StageLayout* found = firstWithTemplate(show, name);
    // A template the sample show lacks is passed over silently, with no file for it.
    if (!found) continue;
    StageLayout layout = *found;
    // Built anew on each pass, so the blurb or poll of one picture does not carry into the next.
    StageFrame f = StageSnapshot::frame(show, deck);
    f.inputs.captions = sampleCaptions();
    f.inputs.presenterName = presenterName;
    f.inputs.talkTitle = "Building for Southeast Asia";
    f.runtime.visibility[StageElement::joinQR] = true;
    f.runtime.flashes[StageElement::timer] = addSeconds(f.time, 60);
    if (name == "slide-captions") {
      // Times are relative to the frame's own: it falls two seconds into an eight-second span,
      // from -2 to +6.
      f.runtime.blurb = StageBlurb{"q3", addSeconds(f.time, -2), addSeconds(f.time, 6)};
      f.lowerThird = StageLowerThird{addSeconds(f.time, -2), addSeconds(f.time, 6)};
    } else if (name == "poll-focus") {
      StageSample::openChoicePoll(f.inputs, 42);
      // The poll drawn as bars, in a copy of the show the frame carries.
      StageShow copy = show;
      // The show is const and shared by all passes, hence the copy. Only the first poll zone of
      // the layout with the matching id changes. The frame's show and the local layout are both
      // replaced after the edit, so the two agree on bars; without a poll zone both stay as they
      // were.
      for (StageLayout& l : copy.layouts) {
        if (l.id != layout.id) continue;
        for (StageZone& zone : l.zones) {
          if (zone.element != StageElement::poll) continue;
          zone.style.pollDisplay = ElementStyle::PollDisplay::bars;
          f.show = copy;
          layout = l;
          break;
        }
        break;
      }
    }
    // For the qa-focus template the name is the style's raw value followed by
    // "-stage-qa-focus.png".
    StageSnapshot::writeCanvas(f, layout, {1920, 1080}, layout.purpose, safe, false,
                               dir / (std::string(style::rawValue(style.id)) + "-stage-" + name + ".png"));
  }
}

}  // namespace qv::DesignSnapshot
