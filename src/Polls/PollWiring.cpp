// The poll model's closures, bound once to this model; the one operation that opens drafts; the
// "poll" entry of the live session's log. Each closure holds the model weakly and falls back
// when the model is gone.

#include <QPointer>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "UI/Panels/PanelWiring.h"
#include "Polls/PollWiring.h"
#include "Polls/PollPanels.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"

namespace qv {

namespace {

QCoro::Task<std::optional<std::string>> translateThrough(QPointer<AppModel> model, std::string text, std::string from,
                                                         std::string to) {
  if (!model) co_return std::nullopt;
  co_return co_await model->translator().translate(std::move(text), std::move(from), std::move(to));
}

}  // namespace

PollWiring::PollWiring(AppModel& model) : FeatureWiring(model), polls_(std::make_unique<PollModel>()) {}

PollWiring::~PollWiring() = default;

PollModel& AppModel::polls() { return pollWiring_->polls(); }
const PollModel& AppModel::polls() const { return pollWiring_->polls(); }

void PollWiring::wire() {
  QPointer<AppModel> self(&m_);
  PollModel& p = *polls_;
  p.send = [self](const PresenterMessage& message) {
    if (self) self->send(message);
  };
  p.translate = [self](std::string text, std::string from, std::string to) {
    return translateThrough(self, std::move(text), std::move(from), std::move(to));
  };
  p.langs = [self] {
    PollModel::Langs l;
    l.presenter = self ? Lang::fromSpeechLocale(self->config_.presenterLocale) : "en";
    if (self) l.room = self->roomLangs();
    return l;
  };
  p.attendees = [self] { return self ? self->attendees_ : std::int64_t{0}; };
  p.ready = [self] { return self && !self->translationLangs_.empty(); };
  p.trace = [self](const std::string& text) {
    if (self) AppModel::trace(text);
  };
  p.onMilestone = [self](const std::string& text) {
    if (!self) return;
    AlertCenter next = self->alerts_;
    next.post(AlertCenter::Alert::make(AlertCenter::Kind::pollMilestone, text, self->clock_()));
    self->alerts_ = std::move(next);
    emit self->alertsChanged();
  };
  p.onClosed = [self](const PollRecord& record) {
    if (self) self->pollWiring().closed(record);
  };
  p.environment = [self](const std::string& name) -> std::optional<std::string> {
    if (!self) return std::nullopt;
    return variable(self->environment_, name);
  };

  if (auto it = m_.environment_.find("QUORVELLA_E2E_POLL"); it != m_.environment_.end()) p.queueE2E(it->second);
}

void PollWiring::closed(const PollRecord& record) {
  // Only the live session's polls belong in its log; the poll model's history keeps the rest.
  if (m_.isLive()) m_.logPoll(record);
}

void PollWiring::openPoll(const PollDraft& draft) {
  polls_->markOpened(draft.id);
  polls_->open(draft);
  if (!m_.stageRunning() && m_.panelWiring_->panels()) m_.panelWiring_->panels()->show(PollPanels::control());
}

void PollWiring::openPollComposer() {
  // Showing the composer gives it the keyboard.
  if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->show(PollPanels::composer());
}

void PollWiring::togglePollStage() {
  if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->toggle(PollPanels::stage());
}

}  // namespace qv
