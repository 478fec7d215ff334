// The application model's side of the stage: the controller made on first use, the inputs the
// stage clock reads, the commands cue rules raise, slide stepping for the phone remote, and the
// live program actions and desk keys.

#include <QPointer>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "App/TimerWiring.h"
#include "Captions/CaptionPipeline.h"
#include "Polls/PollWiring.h"
#include "QA/QnaWiring.h"
#include "Stage/StageWiring.h"
#include "Shared/PollDraft.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Stage/RuleEngine.h"
#include "Slides/DeckModel.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace {

// One factory for the whole process, shared by every StageWiring and made on the first call. It
// stays empty until setStageFactory installs one.
StageFactory& stageFactory() {
  static StageFactory factory;
  return factory;
}

// A cue rule's poll: the show's prepared poll with that id (a fresh draft, not recorded among the
// opened drafts), else, while no poll is open, the next prepared poll of the settings.
void openStagePoll(AppModel& model, const std::optional<Uuid>& id) {
  StageControl* stage = model.stage();
  if (id && stage) {
    if (auto poll = stage->showPoll(*id)) {
      // Reached even while another poll is open: the open check further down guards only the
      // prepared polls of the settings. An id the show doesn't know falls through to those as
      // well.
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
  // A poll still on its way to opening counts as open here, so two rules firing close together
  // don't open two prepared polls.
  if (model.polls().isOpen() || model.polls().isOpening()) return;
  for (const auto& draft : model.config().polls) {
    // The settings' order decides. With A already opened, B not valid and C untouched, C is the
    // one that opens.
    if (draft.isValid() && !model.polls().openedDrafts().count(draft.id)) {
      model.pollWiring().openPoll(draft);
      return;
    }
  }
}

}  // namespace

StageWiring::StageWiring(AppModel& model) : FeatureWiring(model) {}

StageWiring::~StageWiring() = default;

void StageWiring::setStageFactory(StageFactory factory) { stageFactory() = std::move(factory); }

// The installed factory stays, so a later call to stage() would make a new controller.
void StageWiring::release() { stage_.reset(); }

StageControl* AppModel::stage() { return stageWiring_->stage(); }

bool AppModel::stageRunning() const { return stageWiring_->running(); }

StageControl* StageWiring::stage() {
  // Without a factory this gives null, and the next call tries again, so a factory installed late
  // still takes effect. Callers have to check for null.
  if (!stage_ && stageFactory()) stage_ = stageFactory()(m_);
  return stage_.get();
}

// Asks the existing controller and never makes one. Methods below use stage_ directly after
// running() is true, which is what proves it is not null.
bool StageWiring::running() const { return stage_ && stage_->running(); }

void StageWiring::startProgram() {
  if (StageControl* s = stage()) s->startProgram();
}

void StageWiring::stop() {
  // Goes to stage_ and not stage(), so stopping doesn't make a controller just to stop it.
  if (stage_) stage_->stop();
}

StageInputs StageWiring::stageInputs() const {
  StageInputs in;
  // Without a deck model these three fields keep their defaults.
  if (m_.deck_) {
    in.deck = m_.deck_->deck();
    in.deckFolder = m_.deck_->folder();
    in.position = m_.deck_->position();
  }
  const std::string presenter = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  in.presenterLang = presenter;
  const auto& all = m_.lines();
  const std::size_t first = all.size() > 6 ? all.size() - 6 : 0;
  for (std::size_t i = first; i < all.size(); ++i) {
    in.captions.push_back(StageCaption{all[i].id, all[i].text, all[i].translations, all[i].final});
  }
  in.questions = m_.sortedQuestions();
  const PollModel& p = m_.polls();
  in.poll = p.active();
  in.tally = p.tally();
  in.pollHidden = p.hidden();
  in.presenterWords = p.presenterWords();
  in.pollOpen = p.isOpen();
  in.pollRemaining = p.remaining(systemNow());
  in.joinURL = m_.joinURL();
  in.attendees = m_.attendees();
  in.timer = m_.timer();
  in.presenterName = m_.config_.presenterName;
  in.talkTitle = m_.config_.title;
  // The presenter's language leads the list, and the loop leaves it out of the targets so it isn't
  // there twice: "en" with targets "en", "fr", "de" gives en, fr, de.
  in.roomLanguages.push_back(presenter);
  for (const auto& code : m_.config_.targetLangs) {
    if (code != presenter) in.roomLanguages.push_back(code);
  }
  in.appLook = StageInputs::currentAppLook;
  return in;
}

void StageWiring::performStage(const StageCommand& command) {
  // Chooses the branch by the command's type at compile time. A command type with no branch here
  // still compiles and does nothing, so a new one needs its own branch.
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, StageCommand::PinTopQuestion>) {
          m_.qnaWiring_->companionPinNextQuestion();
        } else if constexpr (std::is_same_v<T, StageCommand::StartQASegment>) {
          m_.timerWiring().startQA();
        } else if constexpr (std::is_same_v<T, StageCommand::StartTimer>) {
          // A running timer is left alone, so a rule raised again doesn't start it over.
          if (!m_.timer().isRunning()) m_.timerWiring().startTimer();
        } else if constexpr (std::is_same_v<T, StageCommand::OpenPoll>) {
          openStagePoll(m_, c.id);
        }
      },
      command.value);
}

std::optional<std::string> StageWiring::deckPositionLabel() const {
  if (!m_.deck_ || !m_.deck_->deck() || m_.deck_->deck()->slides.empty()) return std::nullopt;
  const SlideDeck& deck = *m_.deck_->deck();
  const SlidePosition at = m_.deck_->position();
  std::string label = "Slide " + std::to_string(at.slide + 1) + "/" + std::to_string(deck.slides.size());
  // Slide and frame count from 0, the label from 1. The range test protects the step lookup below:
  // a position outside the deck still gets its slide number, without the build part.
  if (at.slide >= 0 && at.slide < static_cast<std::int64_t>(deck.slides.size())) {
    const std::int64_t steps = deck.slides[static_cast<std::size_t>(at.slide)].stepCount();
    if (steps >= 2) label += " \u00B7 build " + std::to_string(at.frame + 1) + "/" + std::to_string(steps);
  }
  return label;
}

std::optional<std::string> StageWiring::companionStepSlide(std::int64_t steps) {
  StageControl* s = stage();
  const bool hasDeck = m_.deck_ && m_.deck_->deck();
  // A step needs something to move: a loaded deck, or a slideshow captured by the stage. With
  // neither, the remote gets no label and nothing is stepped.
  if (!hasDeck && !(s && s->hasCapturedSlideshow())) return std::nullopt;
  // A controller takes the whole step when there is one; the deck is moved directly only without
  // it. Of the two loops at most one runs: 2 calls next() twice, -1 calls previous() once, 0 calls
  // neither.
  if (s) {
    s->step(steps);
  } else if (m_.deck_) {
    for (std::int64_t i = 0; i < steps; ++i) m_.deck_->next();
    for (std::int64_t i = 0; i > steps; --i) m_.deck_->previous();
  }
  // Read after the step, so the label carries the new position. A captured slideshow without a
  // deck has no label and gets the fixed text.
  return deckPositionLabel().value_or("Sent to the slideshow");
}

}  // namespace qv

// ---- live program actions and desk keys ----------------------------------------------------------

namespace qv {

namespace {

// The Wi-Fi variant is wider, 500 against 280; height, minimum size and corner are the same for
// both.
PanelSpec qrPanel(bool wifi) { return PanelSpec{"qr", QSizeF(wifi ? 500 : 280, 360), QSizeF(200, 250), PanelCorner::topRight}; }
// The panel layer fills in the captions panel's standard size and minimum.
PanelSpec captionsPanel() { return PanelSpec{"captions", {}, {}, PanelCorner::bottomCenter}; }
// The panel layer opens these at their standard size and corner.
PanelSpec namedPanel(const char* id) { return PanelSpec{id, QSizeF(), QSizeF(), PanelCorner::centered}; }

}  // namespace

void StageWiring::openOverlayPanels() {
  if (!m_.panelWiring_->panels()) return;
  const GoLiveSettings& g = m_.config_.goLive;
  // Full scope shows the QR panel whatever its switch says, and leaves the captions panel out. In
  // the other scopes each panel follows its own switch.
  const bool full = g.scope == GoLiveSettings::Scope::full;
  if (full || g.isOn(StageElement::joinQR)) m_.panelWiring_->panels()->show(qrPanel(m_.joinWifiWanted()));
  if (!full && g.isOn(StageElement::captions)) m_.panelWiring_->panels()->show(captionsPanel());
}

void StageWiring::chooseGoLiveMode(GoLiveSettings::Mode mode) {
  // The settings change first because the program's visibility is then read back from them.
  // Choosing overlay leaves a running program as it is.
  m_.updateConfig([&](Config& c) { c.goLive.choose(mode); });
  if (mode != GoLiveSettings::Mode::overlay && running()) stage_->setProgram(m_.config_.goLive.visibility());
}

void StageWiring::setGoLiveElement(StageElement element, bool on) {
  // The switch is kept in the settings even while nothing runs; a running program is then told of
  // this one element only.
  m_.updateConfig([&](Config& c) { c.goLive.set(element, on); });
  if (running()) stage_->setProgram(element, on);
}

void StageWiring::popUpQuestion(const std::optional<std::string>& id, double seconds) {
  if (!running()) {
    if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->toggle(namedPanel("qa"));
    return;
  }
  std::optional<QuestionFull> chosen;
  if (id) {
    for (const auto& q : m_.questions()) {
      if (q.id == *id) {
        chosen = q;
        break;
      }
    }
    // A hidden, pending or merged question is not for the audience: nothing pops up.
    if (chosen && (chosen->hidden || chosen->pending.value_or(false) || chosen->mergedInto)) {
      m_.trace("stage: no question to pop up");
      return;
    }
  }
  // Reached without an id, or with one that matches no question. The pinned question comes first,
  // then the first unanswered one in sorted order.
  if (!chosen) chosen = m_.pinnedQuestion();
  if (!chosen) {
    for (const auto& q : m_.sortedQuestions()) {
      if (!q.answered) {
        chosen = q;
        break;
      }
    }
  }
  if (!chosen) {
    m_.trace("stage: no question to pop up");
    return;
  }
  // The element is switched on, in the settings too, before the pop-up is asked for. Nothing here
  // switches it off again when the seconds are over.
  if (!stage_->isOnProgram(StageElement::qaBlurb)) setGoLiveElement(StageElement::qaBlurb, true);
  stage_->popUp(chosen->id, seconds);
  m_.trace("stage: Q&A pop-up " + chosen->id);
}

void StageWiring::toggleQR() {
  if (!running()) {
    if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->toggle(qrPanel(m_.joinWifiWanted()));
    return;
  }
  // The new state is the opposite of what the program shows now, not of what the settings say;
  // setGoLiveElement then writes it to both.
  setGoLiveElement(StageElement::joinQR, !stage_->isOnProgram(StageElement::joinQR));
}

void StageWiring::toggleCaptions() {
  if (!running()) {
    if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->toggle(captionsPanel());
    return;
  }
  setGoLiveElement(StageElement::captions, !stage_->isOnProgram(StageElement::captions));
}

void StageWiring::toggleTimerOutput() {
  if (!running()) {
    if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->toggle(namedPanel("timer"));
    return;
  }
  // A running timer has its display switched on or off and keeps counting. Otherwise the timer is
  // started and always shown, so the press that starts it can't hide it.
  if (m_.timer().isRunning()) {
    setGoLiveElement(StageElement::timer, !stage_->isOnProgram(StageElement::timer));
  } else {
    m_.timerWiring().startTimer();
    setGoLiveElement(StageElement::timer, true);
  }
}

void StageWiring::togglePoll() {
  PollModel& p = m_.polls();
  if (p.isOpen() && p.active()) {
    // Closing is a message sent out; the poll model isn't changed here.
    if (p.send) p.send(PresenterMessage{PresenterMessage::PollClose{p.active()->id}});
    m_.trace("stage: poll closed");
    return;
  }
  for (const auto& prepared : m_.config_.polls) {
    if (p.openedDrafts().count(prepared.id)) continue;
    const PollDraft draft = prepared;  // switching the element rewrites the settings
    if (running() && !stage_->isOnProgram(StageElement::poll)) setGoLiveElement(StageElement::poll, true);
    m_.pollWiring_->openPoll(draft);
    return;
  }
  m_.trace("stage: no prepared poll left");
}

bool StageWiring::deskKey(const std::string& key) {
  if (key == "b") {
    // While no program runs, this key and the scene keys do nothing but still count as desk keys,
    // so the method returns true for them.
    if (running()) stage_->setBlackout(!stage_->blackout());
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
    if (running()) {
      static constexpr StageScene scenes[] = {StageScene::slides, StageScene::join, StageScene::qa, StageScene::end};
      // The digit's distance from '1' is the index: "3" gives 2, the Q&A scene. The test above
      // keeps it within 0 to 3, so the array must hold one scene for each accepted digit.
      stage_->setScene(scenes[key[0] - '1']);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace qv
