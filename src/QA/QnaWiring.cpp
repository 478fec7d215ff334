// The application model's side of Q&A: the Q&A model's closures, the Q&A branch of the relay
// messages, held questions, the moderation switch, the agent's hints, the companion's "pin the
// next question" and the scripted end-to-end hook.

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "UI/Panels/PanelWiring.h"
#include "App/TimerWiring.h"
#include "MCP/MCPWiring.h"
#include "QA/QnaWiring.h"
#include "Platform/Audio/SystemSound.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QnaModel.h"
#include "QA/QuestionAlert.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Glossary.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"

namespace qv {

QnaWiring::QnaWiring(AppModel& model) : FeatureWiring(model) {}

// Defined here, where QnaModel is a complete type: the header only declares it forward, and the
// unique_ptr could not delete it there.
QnaWiring::~QnaWiring() = default;

QnaModel& AppModel::qna() const { return qnaWiring_->qna(); }

// Must run before the Q&A model is used, since qna() dereferences the pointer made here. The
// closures that capture self hold the application model through a QPointer, so a call after its
// end finds null and gives a fallback.
void QnaWiring::wire() {
  qna_ = std::make_unique<QnaModel>();
  QPointer<AppModel> self(&m_);
  qna_->send = [self](const PresenterMessage& message) {
    if (self) self->send(message);
  };
  qna_->translate = [self](std::string text, std::string from,
                           std::string to) -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->translator_->translate(std::move(text), std::move(from), std::move(to));
  };
  qna_->langs = [self] {
    QnaModel::Langs langs{"en", {}};
    if (self) langs.presenter = Lang::fromSpeechLocale(self->config_.presenterLocale);
    if (self) langs.room = self->roomLangs();
    return langs;
  };
  // The model owns the Q&A model, so its list outlives every read.
  qna_->questions = [this]() -> const std::vector<QuestionFull>& { return m_.questions_; };
  qna_->threshold = [self] { return self ? self->config_.mergeThreshold : 0.82; };
  qna_->aiAvailable = [self] { return self && self->config_.llmProvider != LLMProvider::none; };
  qna_->trace = [self](const std::string& text) {
    if (self) AppModel::trace(text);
  };
  // Ends in one of three ways: nullopt when the application model is gone, the agent's text, or a
  // text beginning with "error: " when the runner throws. A caller has to look for that prefix to
  // tell a failure from an answer.
  qna_->runAgent = [self](std::string prompt, std::string workName) -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    const AgentRunner runner = self->agents().agentRunner();
    try {
      std::string out = co_await runner.runTask(std::move(prompt), workName, 140);
      co_return std::optional<std::string>(std::move(out));
    } catch (const std::exception& e) {
      const std::string why = e.what();
      AppModel::trace("agent task " + workName + " failed: " + why);
      co_return std::optional<std::string>("error: " + why);
    }
  };
  m_.translator_->glossary = m_.config_.glossary;
}

void QnaWiring::setSegment(bool open) { qna_->setSegment(open); }

void QnaWiring::showStagePanel() {
  if (m_.panelWiring_->panels()) m_.panelWiring_->panels()->show(QAPanelSpecs::stage());
}

std::optional<std::map<std::string, std::int64_t>> QnaWiring::reactionTotals() const {
  if (qna_->reactionTotals().empty()) return std::nullopt;
  return qna_->reactionTotals();
}

void QnaWiring::handle(const RelayMessage& message) {
  if (const auto* m = message.as<RelayMessage::Welcome>()) {
    // The room decides whether the segment is open. The two switches below go the other way: the
    // saved settings win and are sent when the room differs. A missing value counts as false.
    qna_->adoptSegment(m->room.qaOpen.value_or(false));
    if (m_.config_.qaModeration != m->room.moderation.value_or(false)) {
      PresenterMessage::QaSettings s;
      s.moderation = m_.config_.qaModeration;
      m_.send(PresenterMessage{s});
    }
    // The two flags have opposite senses, so equal values mean a mismatch: with anonymous
    // questions allowed and anonymousOff true, the setting is sent; with anonymousOff false or
    // missing, both sides agree.
    if (m_.config_.allowAnonymous == m->room.anonymousOff.value_or(false)) {
      PresenterMessage::QaSettings s;
      s.anonymous = m_.config_.allowAnonymous;
      m_.send(PresenterMessage{s});
    }
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::RoomUpdate>()) {
    qna_->adoptSegment(m->room.qaOpen.value_or(false));
  } else if (message.is<RelayMessage::QuestionNew>() || message.is<RelayMessage::QuestionState>() ||
             message.is<RelayMessage::QuestionRemove>()) {
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::QuestionPending>()) {
    // The list is updated before the alert and the change notice, so whatever they set off finds
    // the question in it.
    upsertPending(m->question);
    if (!m->replyId) translatePending(m->question);
    postQuestionAlert(m_, m_.clock_);
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::ReactionBurst>()) {
    qna_->onBurst(m->burst, m_.clock_());
  }
}

// A question with a known id replaces the old one in its place, so a repeated message neither
// doubles it nor moves it; a new id goes to the end. The edit is made on a copy, which leaves the
// old list intact for assignIfChanged.
void QnaWiring::upsertPending(const QuestionFull& question) {
  std::vector<QuestionFull> next = m_.questions_;
  auto it = std::find_if(next.begin(), next.end(), [&](const QuestionFull& q) { return q.id == question.id; });
  if (it == next.end()) {
    next.push_back(question);
  } else {
    *it = question;
  }
  assignIfChanged(m_.questions_, std::move(next), &m_, &AppModel::questionsChanged);
}

void QnaWiring::translatePending(const QuestionFull& question) {
  std::vector<std::string> missing;
  // With room languages en, de and fr, an original in de and a text already there in en, only fr
  // is missing.
  for (const std::string& lang : m_.roomLangs())
    if (lang != question.originalLang && question.texts.count(lang) == 0) missing.push_back(lang);
  if (missing.empty()) return;
  QPointer<AppModel> self(&m_);
  // Everything comes in as a parameter, not a capture: the lambda is a temporary that ends with
  // this statement, while parameters by value live in the coroutine until it finishes. Nobody
  // awaits the task.
  [](QPointer<AppModel> self, QuestionFull q, std::vector<std::string> langs) -> QCoro::Task<> {
    std::map<std::string, std::string> texts = co_await self->qna().translateAll(q.original, q.originalLang, langs);
    // Translating takes time, so the model and the connection are checked again afterwards.
    if (!self || texts.empty() || !self->canReachRoom()) co_return;
    self->send(PresenterMessage{PresenterMessage::QuestionTranslations{q.id, std::move(texts)}});
  }(self, question, std::move(missing));
}

void QnaWiring::setModeration(bool on) {
  // Saved before the connection is checked: a choice made offline is compared with the room at the
  // next Welcome, and handle() sends it if they differ.
  m_.updateConfig([&](Config& c) { c.qaModeration = on; });
  if (!m_.canReachRoom()) return;
  PresenterMessage::QaSettings s;
  s.moderation = on;
  m_.send(PresenterMessage{s});
}

bool QnaWiring::moderate(const std::string& id, std::optional<bool> answered, std::optional<bool> pinned,
                         std::optional<bool> hidden) {
  if (!m_.canReachRoom()) {
    log("questions: moderation of " + id + " not sent: not connected to the room");
    return false;
  }
  m_.send(PresenterMessage{PresenterMessage::QuestionModerate{id, answered, pinned, hidden}});
  return true;
}

std::optional<std::string> QnaWiring::companionPinNextQuestion() {
  const std::optional<QuestionFull> pinned = m_.pinnedQuestion();
  const std::vector<QuestionFull> sorted = m_.sortedQuestions();
  // Searched before anything is sent, so the pinned question stays pinned when no open one is
  // left. With A pinned and B and C open in that order, A becomes answered and unpinned, then B is
  // pinned.
  auto next = std::find_if(sorted.begin(), sorted.end(), [](const QuestionFull& q) { return !q.answered && !q.pinned; });
  if (next == sorted.end()) return std::nullopt;
  if (pinned) moderate(pinned->id, true, false, std::nullopt);
  moderate(next->id, std::nullopt, true, std::nullopt);
  return m_.presenterLangText(*next);
}

std::vector<std::string> QnaWiring::glossarySuggestions() const {
  std::vector<std::string> titles, texts;
  const std::string p = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  for (const QuestionFull& q : m_.questions_) {
    auto en = q.texts.find(p);
    // A German question is read in its presenter-language text when the presenter's language is
    // not German and that text exists; otherwise the original is used.
    const bool german = Lang::base(q.originalLang) == "de" && Lang::base(p) != "de";
    texts.push_back(german && en != q.texts.end() ? en->second : q.original);
  }
  const auto& all = m_.lines();
  // Only the last 80 lines count. The test comes before the subtraction because the sizes are
  // unsigned: 200 lines start at 120, 50 lines at 0.
  for (std::size_t i = all.size() > 80 ? all.size() - 80 : 0; i < all.size(); ++i) texts.push_back(all[i].text);
  if (m_.presentation_) {
    for (const std::string& slide : m_.presentation_->slides) {
      // The first line with text serves as the slide's title; a slide without one adds no title.
      for (const QString& line : QString::fromStdString(slide).split('\n', Qt::SkipEmptyParts)) {
        titles.push_back(line.toStdString());
        break;
      }
      texts.push_back(slide);
    }
  }
  const std::set<std::string> known(m_.config_.glossary.begin(), m_.config_.glossary.end());
  const std::set<std::string> ignored(m_.config_.glossaryIgnored.begin(), m_.config_.glossaryIgnored.end());
  return Glossary::suggestions(texts, titles, known, ignored, 12);
}

// ---- scripted end-to-end hook -----------------------------------------------------------------

std::optional<double> QnaWiring::e2eQnaDelay(const std::string& text) {
  // strtod would skip leading white space, so it is refused here.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The number must reach the end of the text, so "5s" is refused; ERANGE catches values such as
  // "1e999". errno is cleared first because strtod does not reset it on success.
  if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
  // A delay the timer can wait for: finite, not negative, within its range of milliseconds.
  if (!std::isfinite(value) || value < 0 || value * 1000.0 > double(INT_MAX)) return std::nullopt;
  return value;
}

void QnaWiring::runE2EHooks() {
  auto it = m_.environment_.find("QUORVELLA_E2E_QNA");
  if (it == m_.environment_.end()) return;
  const std::optional<double> delay = e2eQnaDelay(it->second);
  if (!delay) return;
  qnaE2E(*delay);
}

QCoro::Task<> QnaWiring::qnaE2E(double delay) {
  using std::chrono::milliseconds;
  QPointer<AppModel> self(&m_);
  // Reads the clock through self without a check, so it may be called only where self has just
  // been tested.
  auto stamp = [self] { return std::to_string(static_cast<long long>(secondsSince1970(self->clock_()) * 1000.0)); };
  co_await QCoro::sleepFor(milliseconds(static_cast<long long>(delay * 1000.0)));
  if (!self) co_return;
  m_.timerWiring().startQA();
  m_.trace("e2e: segment open at " + stamp());
  std::optional<std::string> target;
  // Looks every 300 ms until one group has been merged or the talk is no longer live. Groups of
  // two are passed over; it takes at least three questions.
  while (self && self->isLive() && !target) {
    co_await QCoro::sleepFor(milliseconds(300));
    if (!self) co_return;
    const auto& groups = qna_->suggestions();
    auto group = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() > 2; });
    if (group == groups.end()) continue;
    // Copied, because merging can change the suggestions that the group refers to.
    const std::vector<std::string> ids = *group;
    const std::optional<QuestionFull> t = qna_->mergeTarget(ids);
    if (!t) continue;
    qna_->merge(ids);
    std::string merged;
    for (const std::string& id : ids)
      if (id != t->id) merged += (merged.empty() ? "" : ",") + id;
    m_.trace("e2e: merged " + merged + " into " + t->id + " at " + stamp());
    target = t->id;
  }
  co_await QCoro::sleepFor(milliseconds(1500));
  if (!self || !target) co_return;
  // The target may have left the list during the wait; then nothing is answered.
  if (std::none_of(m_.questions_.begin(), m_.questions_.end(), [&](const QuestionFull& q) { return q.id == *target; }))
    co_return;
  m_.send(PresenterMessage{PresenterMessage::QuestionModerate{*target, true, std::nullopt, std::nullopt}});
  m_.trace("e2e: answered " + *target + " at " + stamp());
}

}  // namespace qv
