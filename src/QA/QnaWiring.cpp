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
#include "Platform/Audio/SystemSound.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QnaModel.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Glossary.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"

namespace qv {

void AppModel::wireQna() {
  qna_ = std::make_unique<QnaModel>();
  QPointer<AppModel> self(this);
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
  qna_->questions = [this]() -> const std::vector<QuestionFull>& { return questions_; };
  qna_->threshold = [self] { return self ? self->config_.mergeThreshold : 0.82; };
  qna_->aiAvailable = [self] { return self && self->config_.llmProvider != LLMProvider::none; };
  qna_->trace = [self](const std::string& text) {
    if (self) trace(text);
  };
  qna_->runAgent = [self](std::string prompt, std::string workName) -> QCoro::Task<std::optional<std::string>> {
    if (!self) co_return std::nullopt;
    const AgentRunner runner = self->agentRunner();
    try {
      std::string out = co_await runner.runTask(std::move(prompt), workName, 140);
      co_return std::optional<std::string>(std::move(out));
    } catch (const std::exception& e) {
      const std::string why = e.what();
      trace("agent task " + workName + " failed: " + why);
      co_return std::optional<std::string>("error: " + why);
    }
  };
  translator_->glossary = config_.glossary;
}

void AppModel::qnaSetSegment(bool open) { qna_->setSegment(open); }

void AppModel::panelsShowQAStage() {
  if (panels_) panels_->show(QAPanelSpecs::stage());
}

std::optional<std::map<std::string, std::int64_t>> AppModel::qnaReactionTotals() const {
  if (qna_->reactionTotals().empty()) return std::nullopt;
  return qna_->reactionTotals();
}

void AppModel::playQuestionSound() { SystemSound::playNotification(); }

void AppModel::qnaHandle(const RelayMessage& message) {
  if (const auto* m = message.as<RelayMessage::Welcome>()) {
    qna_->adoptSegment(m->room.qaOpen.value_or(false));
    if (config_.qaModeration != m->room.moderation.value_or(false)) {
      PresenterMessage::QaSettings s;
      s.moderation = config_.qaModeration;
      send(PresenterMessage{s});
    }
    if (config_.allowAnonymous == m->room.anonymousOff.value_or(false)) {
      PresenterMessage::QaSettings s;
      s.anonymous = config_.allowAnonymous;
      send(PresenterMessage{s});
    }
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::RoomUpdate>()) {
    qna_->adoptSegment(m->room.qaOpen.value_or(false));
  } else if (message.is<RelayMessage::QuestionNew>() || message.is<RelayMessage::QuestionState>() ||
             message.is<RelayMessage::QuestionRemove>()) {
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::QuestionPending>()) {
    upsertPending(m->question);
    if (!m->replyId) translatePending(m->question);
    if (config_.questionAlerts) {
      const Instant at = clock_();
      AlertCenter next = alerts_;
      const bool posted = next.question(at).has_value();
      alerts_ = std::move(next);
      emit alertsChanged();
      if (posted) assignIfChanged(questionAlertAt_, std::optional<Instant>(at), this, &AppModel::questionAlertAtChanged);
    }
    qna_->changed();
  } else if (const auto* m = message.as<RelayMessage::ReactionBurst>()) {
    qna_->onBurst(m->burst, clock_());
  }
}

void AppModel::upsertPending(const QuestionFull& question) {
  std::vector<QuestionFull> next = questions_;
  auto it = std::find_if(next.begin(), next.end(), [&](const QuestionFull& q) { return q.id == question.id; });
  if (it == next.end()) {
    next.push_back(question);
  } else {
    *it = question;
  }
  assignIfChanged(questions_, std::move(next), this, &AppModel::questionsChanged);
}

void AppModel::translatePending(const QuestionFull& question) {
  std::vector<std::string> missing;
  for (const std::string& lang : roomLangs())
    if (lang != question.originalLang && question.texts.count(lang) == 0) missing.push_back(lang);
  if (missing.empty()) return;
  QPointer<AppModel> self(this);
  [](QPointer<AppModel> self, QuestionFull q, std::vector<std::string> langs) -> QCoro::Task<> {
    std::map<std::string, std::string> texts = co_await self->qna_->translateAll(q.original, q.originalLang, langs);
    if (!self || texts.empty() || !self->relay_) co_return;
    self->send(PresenterMessage{PresenterMessage::QuestionTranslations{q.id, std::move(texts)}});
  }(self, question, std::move(missing));
}

void AppModel::setModeration(bool on) {
  updateConfig([&](Config& c) { c.qaModeration = on; });
  if (!relay_) return;
  PresenterMessage::QaSettings s;
  s.moderation = on;
  send(PresenterMessage{s});
}

std::pair<std::string, bool> AppModel::mcpSubmitHint(const std::optional<std::string>& questionId,
                                                     const std::optional<std::string>& hint) {
  return qna_->submitHint(questionId, hint);
}

std::optional<std::string> AppModel::companionPinNextQuestion() {
  const std::optional<QuestionFull> pinned = pinnedQuestion();
  const std::vector<QuestionFull> sorted = sortedQuestions();
  auto next = std::find_if(sorted.begin(), sorted.end(), [](const QuestionFull& q) { return !q.answered && !q.pinned; });
  if (next == sorted.end()) return std::nullopt;
  if (pinned) send(PresenterMessage{PresenterMessage::QuestionModerate{pinned->id, true, false, std::nullopt}});
  send(PresenterMessage{PresenterMessage::QuestionModerate{next->id, std::nullopt, true, std::nullopt}});
  return presenterLangText(*next);
}

void AppModel::setQuestions(std::vector<QuestionFull> questions) {
  assignIfChanged(questions_, std::move(questions), this, &AppModel::questionsChanged);
}

void AppModel::setTimer(TalkTimer timer) { assignIfChanged(timer_, std::move(timer), this, &AppModel::timerChanged); }

void AppModel::setNow(Instant now) { assignIfChanged(now_, now, this, &AppModel::nowChanged); }

void AppModel::setQuestionAlertAt(std::optional<Instant> at) {
  assignIfChanged(questionAlertAt_, at, this, &AppModel::questionAlertAtChanged);
}

void AppModel::updateRoom(const std::function<void(RoomInfo&)>& change) {
  if (!room_) return;
  RoomInfo next = *room_;
  change(next);
  assignIfChanged(room_, std::optional<RoomInfo>(std::move(next)), this, &AppModel::roomChanged);
}

std::vector<std::string> AppModel::glossarySuggestions() const {
  std::vector<std::string> titles, texts;
  const std::string p = Lang::fromSpeechLocale(config_.presenterLocale);
  for (const QuestionFull& q : questions_) {
    auto en = q.texts.find(p);
    const bool german = Lang::base(q.originalLang) == "de" && Lang::base(p) != "de";
    texts.push_back(german && en != q.texts.end() ? en->second : q.original);
  }
  const auto& all = lines();
  for (std::size_t i = all.size() > 80 ? all.size() - 80 : 0; i < all.size(); ++i) texts.push_back(all[i].text);
  if (presentation_) {
    for (const std::string& slide : presentation_->slides) {
      for (const QString& line : QString::fromStdString(slide).split('\n', Qt::SkipEmptyParts)) {
        titles.push_back(line.toStdString());
        break;
      }
      texts.push_back(slide);
    }
  }
  const std::set<std::string> known(config_.glossary.begin(), config_.glossary.end());
  const std::set<std::string> ignored(config_.glossaryIgnored.begin(), config_.glossaryIgnored.end());
  return Glossary::suggestions(texts, titles, known, ignored, 12);
}

// ---- scripted end-to-end hook -----------------------------------------------------------------

std::optional<double> AppModel::e2eQnaDelay(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
  // A delay the timer can wait for: finite, not negative, within its range of milliseconds.
  if (!std::isfinite(value) || value < 0 || value * 1000.0 > double(INT_MAX)) return std::nullopt;
  return value;
}

void AppModel::runQnaE2EHooks() {
  auto it = environment_.find("QUORVELLA_E2E_QNA");
  if (it == environment_.end()) return;
  const std::optional<double> delay = e2eQnaDelay(it->second);
  if (!delay) return;
  qnaE2E(*delay);
}

QCoro::Task<> AppModel::qnaE2E(double delay) {
  using std::chrono::milliseconds;
  QPointer<AppModel> self(this);
  auto stamp = [self] { return std::to_string(static_cast<long long>(secondsSince1970(self->clock_()) * 1000.0)); };
  co_await QCoro::sleepFor(milliseconds(static_cast<long long>(delay * 1000.0)));
  if (!self) co_return;
  startQA();
  trace("e2e: segment open at " + stamp());
  std::optional<std::string> target;
  while (self && self->isLive() && !target) {
    co_await QCoro::sleepFor(milliseconds(300));
    if (!self) co_return;
    const auto& groups = qna_->suggestions();
    auto group = std::find_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() > 2; });
    if (group == groups.end()) continue;
    const std::vector<std::string> ids = *group;
    const std::optional<QuestionFull> t = qna_->mergeTarget(ids);
    if (!t) continue;
    qna_->merge(ids);
    std::string merged;
    for (const std::string& id : ids)
      if (id != t->id) merged += (merged.empty() ? "" : ",") + id;
    trace("e2e: merged " + merged + " into " + t->id + " at " + stamp());
    target = t->id;
  }
  co_await QCoro::sleepFor(milliseconds(1500));
  if (!self || !target) co_return;
  if (std::none_of(questions_.begin(), questions_.end(), [&](const QuestionFull& q) { return q.id == *target; }))
    co_return;
  send(PresenterMessage{PresenterMessage::QuestionModerate{*target, true, std::nullopt, std::nullopt}});
  trace("e2e: answered " + *target + " at " + stamp());
}

}  // namespace qv
