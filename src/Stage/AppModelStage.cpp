// The application model's side of the stage: the inputs the stage clock reads, the commands cue
// rules raise, slide stepping for the phone remote, and the controller made on first use.

#include <QPointer>

#include "App/AppModel.h"
#include "Captions/CaptionPipeline.h"
#include "Polls/PollDraft.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Stage/RuleEngine.h"
#include "Slides/DeckModel.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace {

// Built on the first call, so setStageFactory() works at any point of start-up, even while other
// globals are still being initialised. The one factory serves every AppModel of the process.
StageFactory& stageFactory() {
  static StageFactory factory;
  return factory;
}

// A cue rule's poll: the show's prepared poll with that id (a fresh draft, not recorded among the
// opened drafts), else, while no poll is open, the next prepared poll of the settings.
void openStagePoll(AppModel& model, const std::optional<Uuid>& id) {
  // Asking for the stage can create the controller. An id that the show does not know falls
  // through to the settings' polls below.
  StageControl* stage = model.stage();
  if (id && stage) {
    if (auto poll = stage->showPoll(*id)) {
      PollDraft draft;
      draft.kind = poll->kind;
      draft.question = poll->question;
      draft.options = poll->options;
      draft.maxChoices = poll->maxChoices;
      draft.duration = poll->duration;
      model.polls().open(std::move(draft));
      return;
    }
  }
  // A poll that is still opening counts too, so a second command arriving in that gap does not
  // start another one.
  if (model.polls().isOpen() || model.polls().isOpening()) return;
  for (const auto& draft : model.config().polls) {
    if (draft.isValid() && !model.polls().openedDrafts().count(draft.id)) {
      model.openPoll(draft);
      return;
    }
  }
}

}  // namespace

// A model that already has its controller keeps it; a new factory matters only to a stage() call
// that finds none.
void AppModel::setStageFactory(StageFactory factory) { stageFactory() = std::move(factory); }

// Gives null while no factory is set or when the factory returns nothing, and the next call then
// tries again, so callers test the result. Code that must not create a controller just by asking
// reads stage_ directly, as stageRunning() and stopStage() do.
StageControl* AppModel::stage() {
  if (!stage_ && stageFactory()) stage_ = stageFactory()(*this);
  return stage_.get();
}

bool AppModel::stageRunning() const { return stage_ && stage_->running(); }

void AppModel::startProgram() {
  if (StageControl* s = stage()) s->startProgram();
}

void AppModel::stopStage() {
  if (stage_) stage_->stop();
}

StageInputs AppModel::stageInputs() const {
  StageInputs in;
  if (deck_) {
    in.deck = deck_->deck();
    in.deckFolder = deck_->folder();
    in.position = deck_->position();
  }
  const std::string presenter = Lang::fromSpeechLocale(config_.presenterLocale);
  in.presenterLang = presenter;
  const auto& all = lines();
  const std::size_t first = all.size() > 6 ? all.size() - 6 : 0;
  for (std::size_t i = first; i < all.size(); ++i) {
    in.captions.push_back(StageCaption{all[i].id, all[i].text, all[i].translations, all[i].final});
  }
  in.questions = sortedQuestions();
  const PollModel& p = polls();
  in.poll = p.active();
  in.tally = p.tally();
  in.pollHidden = p.hidden();
  in.presenterWords = p.presenterWords();
  in.pollOpen = p.isOpen();
  in.pollRemaining = p.remaining(systemNow());
  in.joinURL = joinURL();
  in.attendees = attendees();
  in.timer = timer();
  in.presenterName = config_.presenterName;
  in.talkTitle = config_.title;
  // The presenter's language leads, and a target equal to it is skipped: presenter "en" with
  // targets "de", "en", "fr" gives "en", "de", "fr".
  in.roomLanguages.push_back(presenter);
  for (const auto& code : config_.targetLangs) {
    if (code != presenter) in.roomLanguages.push_back(code);
  }
  in.appLook = StageInputs::currentAppLook;
  return in;
}

void AppModel::performStage(const StageCommand& command) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The branch is picked at compile time for each command type. A type without a branch
        // compiles to nothing and is silently ignored, so a new command needs its own branch here.
        if constexpr (std::is_same_v<T, StageCommand::PinTopQuestion>) {
          companionPinNextQuestion();
        } else if constexpr (std::is_same_v<T, StageCommand::StartQASegment>) {
          startQA();
        } else if constexpr (std::is_same_v<T, StageCommand::StartTimer>) {
          // A running timer is left alone, so a rule that fires again does not start it a second
          // time.
          if (!timer().isRunning()) startTimer();
        } else if constexpr (std::is_same_v<T, StageCommand::OpenPoll>) {
          openStagePoll(*this, c.id);
        }
      },
      command.value);
}

// Positions count from zero, the label from one: slide 2, frame 0 in a deck of 10, on a slide with
// 3 steps, gives "Slide 3/10 · build 1/3".
std::optional<std::string> AppModel::deckPositionLabel() const {
  if (!deck_ || !deck_->deck() || deck_->deck()->slides.empty()) return std::nullopt;
  const SlideDeck& deck = *deck_->deck();
  const SlidePosition at = deck_->position();
  std::string label = "Slide " + std::to_string(at.slide + 1) + "/" + std::to_string(deck.slides.size());
  // The position is checked before it indexes the slides; outside the deck the label keeps only
  // its slide part.
  if (at.slide >= 0 && at.slide < static_cast<std::int64_t>(deck.slides.size())) {
    const std::int64_t steps = deck.slides[static_cast<std::size_t>(at.slide)].stepCount();
    if (steps >= 2) label += " \u00B7 build " + std::to_string(at.frame + 1) + "/" + std::to_string(steps);
  }
  return label;
}

// Positive steps go forward and negative ones back. An empty result means there was neither a deck
// nor a captured slideshow to step.
std::optional<std::string> AppModel::companionStepSlide(std::int64_t steps) {
  StageControl* s = stage();
  const bool hasDeck = deck_ && deck_->deck();
  if (!hasDeck && !(s && s->hasCapturedSlideshow())) return std::nullopt;
  if (s) {
    s->step(steps);
  } else if (deck_) {
    // At most one of the two loops runs: for -2 the first ends at once and the second calls
    // previous() twice.
    for (std::int64_t i = 0; i < steps; ++i) deck_->next();
    for (std::int64_t i = 0; i > steps; --i) deck_->previous();
  }
  // A captured slideshow without a deck has no position to name, so the caller gets a fixed text
  // instead of an empty result.
  return deckPositionLabel().value_or("Sent to the slideshow");
}

}  // namespace qv

// ---- live program actions and desk keys ----------------------------------------------------------

namespace qv {

namespace {

PanelSpec qrPanel(bool wifi) { return PanelSpec{"qr", QSizeF(wifi ? 500 : 280, 360), QSizeF(200, 250), PanelCorner::topRight}; }
PanelSpec captionsPanel() { return PanelSpec{"captions", QSizeF(1000, 190), QSizeF(360, 100), PanelCorner::bottomCenter}; }
// The panel layer opens these at their standard size and corner.
PanelSpec namedPanel(const char* id) { return PanelSpec{id, QSizeF(), QSizeF(), PanelCorner::centered}; }

}  // namespace

void AppModel::openOverlayPanels() {
  if (!panels_) return;
  const GoLiveSettings& g = config_.goLive;
  const bool full = g.scope == GoLiveSettings::Scope::full;
  // Full scope shows the QR panel whatever its switch says and leaves the captions panel out;
  // otherwise each panel follows its own switch.
  if (full || g.isOn(StageElement::joinQR)) panels_->show(qrPanel(joinWifiPayload().has_value()));
  if (!full && g.isOn(StageElement::captions)) panels_->show(captionsPanel());
}

void AppModel::chooseGoLiveMode(GoLiveSettings::Mode mode) {
  updateConfig([&](Config& c) { c.goLive.choose(mode); });
  // Reads the visibility from the settings just updated above, so the order matters. Choosing
  // overlay leaves a running program as it is.
  if (mode != GoLiveSettings::Mode::overlay && stageRunning()) stage_->setProgram(config_.goLive.visibility());
}

void AppModel::setGoLiveElement(StageElement element, bool on) {
  updateConfig([&](Config& c) { c.goLive.set(element, on); });
  if (stageRunning()) stage_->setProgram(element, on);
}

// Picks in this order: the question with the given id, the pinned one, the first unanswered one in
// sorted order. An unknown id falls through to the pinned question. Without a running stage the
// Q&A panel is toggled, and id and seconds go unused.
void AppModel::popUpQuestion(const std::optional<std::string>& id, double seconds) {
  if (!stageRunning()) {
    if (panels_) panels_->toggle(namedPanel("qa"));
    return;
  }
  std::optional<QuestionFull> chosen;
  if (id) {
    for (const auto& q : questions()) {
      if (q.id == *id) {
        chosen = q;
        break;
      }
    }
    // A hidden, pending or merged question is not for the audience: nothing pops up.
    if (chosen && (chosen->hidden || chosen->pending.value_or(false) || chosen->mergedInto)) {
      trace("stage: no question to pop up");
      return;
    }
  }
  if (!chosen) chosen = pinnedQuestion();
  if (!chosen) {
    for (const auto& q : sortedQuestions()) {
      if (!q.answered) {
        chosen = q;
        break;
      }
    }
  }
  if (!chosen) {
    trace("stage: no question to pop up");
    return;
  }
  // The pop-up needs its element on the program first. This goes through the settings, so the
  // element stays switched on afterwards.
  if (!stage_->isOnProgram(StageElement::qaBlurb)) setGoLiveElement(StageElement::qaBlurb, true);
  stage_->popUp(chosen->id, seconds);
  trace("stage: Q&A pop-up " + chosen->id);
}

void AppModel::toggleQR() {
  if (!stageRunning()) {
    if (panels_) panels_->toggle(qrPanel(joinWifiPayload().has_value()));
    return;
  }
  // Flips what the program shows now, not what the settings say, so the key does what the
  // presenter sees even where the two differ.
  setGoLiveElement(StageElement::joinQR, !stage_->isOnProgram(StageElement::joinQR));
}

void AppModel::toggleCaptions() {
  if (!stageRunning()) {
    if (panels_) panels_->toggle(captionsPanel());
    return;
  }
  setGoLiveElement(StageElement::captions, !stage_->isOnProgram(StageElement::captions));
}

void AppModel::toggleTimerOutput() {
  if (!stageRunning()) {
    if (panels_) panels_->toggle(namedPanel("timer"));
    return;
  }
  if (timer().isRunning()) {
    setGoLiveElement(StageElement::timer, !stage_->isOnProgram(StageElement::timer));
  } else {
    // A stopped timer is started and shown in one press, whatever the element's state was; hiding
    // it takes a second press.
    startTimer();
    setGoLiveElement(StageElement::timer, true);
  }
}

void AppModel::togglePoll() {
  PollModel& p = polls();
  if (p.isOpen() && p.active()) {
    if (p.send) p.send(PresenterMessage{PresenterMessage::PollClose{p.active()->id}});
    trace("stage: poll closed");
    return;
  }
  for (const auto& prepared : config_.polls) {
    if (p.openedDrafts().count(prepared.id)) continue;
    const PollDraft draft = prepared;  // switching the element rewrites the settings
    if (stageRunning() && !stage_->isOnProgram(StageElement::poll)) setGoLiveElement(StageElement::poll, true);
    openPoll(draft);
    // Leaving at once also keeps the loop from advancing over config_.polls after the settings
    // were rewritten.
    return;
  }
  trace("stage: no prepared poll left");
}

// True means the key belongs to the desk, even when it had no effect, as "b" and the digits have
// none without a running stage. Keys match exactly, so "B" gives false.
bool AppModel::deskKey(const std::string& key) {
  if (key == "b") {
    if (stageRunning()) stage_->setBlackout(!stage_->blackout());
  } else if (key == "q") {
    toggleQR();
  } else if (key == "a") {
    popUpQuestion(std::nullopt, 12);
  } else if (key == "p") {
    togglePoll();
  } else if (key == "c") {
    toggleCaptions();
  } else if (key == "t") {
    toggleTimerOutput();
  } else if (key == "1" || key == "2" || key == "3" || key == "4") {
    if (stageRunning()) {
      static constexpr StageScene scenes[] = {StageScene::slides, StageScene::join, StageScene::qa, StageScene::end};
      // The digit's distance from '1' is the index: "3" gives 2, the Q&A scene. The condition
      // above keeps it within the four entries.
      stage_->setScene(scenes[key[0] - '1']);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace qv
