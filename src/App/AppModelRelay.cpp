// The relay's messages: the model's own live state first, then the Q&A, chat and recap e-mail
// handlers, always in this order; questions translated into the room's languages.

#include <QPointer>
#include <algorithm>

#include "AppModel.h"
#include "App/AppModelLink.h"
#include "Chat/ChatModel.h"
#include "Shared/Foundation/Log.h"
#include "App/HealthMonitor.h"
#include "Platform/Translation/Translator.h"
#include "Shared/PollModel.h"
#include "Recap/RecapWiring.h"
#include "Platform/Audio/SystemSound.h"
#include "QA/QnaWiring.h"
#include "Translate/LanguageWiring.h"
#include "Chat/ChatWiring.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Overloaded.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"
#include "QA/QuestionAlert.h"

namespace qv {

// A problem alert with the text unless one is shown.
void AppModel::problemOnce(const std::string& text) { health_->problemOnce(text); }

// Takes one of three ways: straight to the relay client, into the repair's hold queue, or, with
// neither present, nowhere and without a report. A ping is never held, as it says nothing useful
// once the link is back. Callers that need to know check canReachRoom() first.
void AppModel::send(const PresenterMessage& message) {
  if (RelayClient* client = life_->relay) {
    client->send(message);
  } else if (life_->repair && !message.as<PresenterMessage::Ping>()) {
    // The link is being made again: the message waits for the new connection.
    life_->repair->hold.push(QString(), message);
  }
}

// True during a repair as well, because send() then holds the message for the new connection.
bool AppModel::canReachRoom() const { return life_->relay || life_->repair; }

// Polls and chat learn of their own lost messages, so each can react to the item concerned. All
// other kinds share a single log line, since undeliveredSaid_ stays set here after the first.
void AppModel::undelivered(const PresenterMessage& message) {
  if (const auto* poll = message.as<PresenterMessage::PollOpen>()) {
    polls().undelivered(poll->poll.id);
  } else if (const auto* said = message.as<PresenterMessage::Chat>()) {
    chat().undelivered(said->command);
  } else if (!undeliveredSaid_) {
    undeliveredSaid_ = true;
    log("relay: presenter messages could not be sent: the connection stayed down");
  }
}

void AppModel::handle(const RelayMessage& message) {
  // Kinds without a branch of their own fall to the generic last lambda, which does nothing. A
  // newly added kind therefore compiles without a branch here and is ignored by this step.
  std::visit(
      Overloaded{
          [&](const RelayMessage::Welcome& m) {
            assignIfChanged(room_, std::optional<RoomInfo>(m.room), this, &AppModel::roomChanged);
            // The list is replaced whole, so questions the room no longer has disappear. This
            // bypasses upsertQuestion(), so a welcome after a reconnect does not raise the
            // question count again.
            assignIfChanged(questions_, m.questions, this, &AppModel::questionsChanged);
            for (const QuestionFull& q : m.questions) translateIfNeeded(q);
            for (const IcebreakerJob& job : m.pendingJobs) icebreakers_->enqueueJob(job);
            polls().openNextE2E();
          },
          [&](const RelayMessage::RoomUpdate& m) {
            assignIfChanged(room_, std::optional<RoomInfo>(m.room), this, &AppModel::roomChanged);
          },
          [&](const RelayMessage::QuestionNew& m) {
            // Stored first, so that the steps after it, the alert included, find the question in
            // the model.
            upsertQuestion(m.question);
            translateIfNeeded(m.question);
            recapWiring_->questionArrivedE2E(m.question);
            SystemSound::playNotification();
            postQuestionAlert(*this, clock_);
          },
          [&](const RelayMessage::QuestionState& m) { upsertQuestion(m.question); },
          [&](const RelayMessage::QuestionRemove& m) {
            // Edits a copy so that assignIfChanged can compare it with the current list. The
            // running question count in aggregates_ is not lowered by a removal.
            std::vector<QuestionFull> kept = questions_;
            std::erase_if(kept, [&](const QuestionFull& q) { return q.id == m.id; });
            assignIfChanged(questions_, std::move(kept), this, &AppModel::questionsChanged);
          },
          [&](const RelayMessage::IcebreakersNeeded& m) { icebreakers_->enqueueJob(m.job); },
          [&](const RelayMessage::Stats& m) {
            assignIfChanged(attendees_, m.attendees, this, &AppModel::attendeesChanged);
            assignIfChanged(byLang_, m.byLang, this, &AppModel::byLangChanged);
            if (m.attendees >= 150 && linkKind_ == LinkKind::quick) {
              problemOnce("Near the ~200-viewer limit of quick links");
            }
            // With >= an equal count also refreshes the languages: at a peak of 40, another report
            // of 40 replaces byLang, while one of 39 leaves both as they are.
            if (m.attendees >= aggregates_.peakAttendees) {
              aggregates_.peakAttendees = m.attendees;
              aggregates_.byLang = m.byLang;
            }
          },
          [&](const RelayMessage::PollTally& m) { polls().apply(m.tally); },
          [&](const RelayMessage::PollRestore& m) { polls().restore(m.poll, m.tally); },
          [&](const RelayMessage::Error& m) { setLastError(m.message); },
          [&](const auto&) {},
      },
      message.value);

  // These three get every message, also the kinds ignored above, and run after the model's own
  // state is up to date.
  qnaWiring_->handle(message);
  chatWiring_->handle(message);
  recapWiring_->emailHandle(message);
}

// A known id is replaced in place, keeping its position; only a new id is appended and counted.
// The same question arriving twice thus counts once, but while a session is open it is logged both
// times.
void AppModel::upsertQuestion(const QuestionFull& question) {
  std::vector<QuestionFull> next = questions_;
  auto it = std::find_if(next.begin(), next.end(), [&](const QuestionFull& q) { return q.id == question.id; });
  if (it == next.end()) {
    next.push_back(question);
    ++aggregates_.questions;
  } else {
    *it = question;
  }
  assignIfChanged(questions_, std::move(next), this, &AppModel::questionsChanged);
  if (sessionOpen_) logQuestion(question);
}

// Asks only for what is lacking: with room languages en, de and fr, an English original and a
// French text already there, only de is requested. Questions that come back complete cost nothing.
void AppModel::translateIfNeeded(const QuestionFull& question) {
  std::vector<std::string> missing;
  for (const std::string& lang : roomLangs()) {
    if (lang != question.originalLang && question.texts.count(lang) == 0) missing.push_back(lang);
  }
  if (missing.empty()) return;
  translateQuestion(question, std::move(missing));
}

// Parameters are taken by value because the coroutine runs on after the caller has returned, when
// references to its message would be dead.
QCoro::Task<> AppModel::translateQuestion(QuestionFull question, std::vector<std::string> missing) {
  QPointer<AppModel> self(this);
  std::map<std::string, std::string> translations =
      co_await translator_->translateAll(question.original, question.originalLang, missing);
  // The model may have been destroyed during the wait, so this check must follow every co_await
  // before any member is touched.
  if (!self) co_return;

  std::vector<std::string> stillMissing;
  for (const std::string& lang : missing)
    if (translations.count(lang) == 0) stillMissing.push_back(lang);

  // A second pass from the presenter's language, when the direct translation into it worked.
  if (!stillMissing.empty()) {
    const std::string presenterLang = Lang::fromSpeechLocale(config_.presenterLocale);
    // Example: a Japanese question lacks de and fr, the presenter speaks German, and only de
    // succeeded; fr is then made from the German text. If the presenter's language is the original
    // one, it was never among the missing, so there is no second pass.
    if (auto pivot = translations.find(presenterLang); pivot != translations.end()) {
      const std::string pivotText = pivot->second;
      for (const std::string& lang : stillMissing) {
        std::optional<std::string> text = co_await translator_->translate(pivotText, presenterLang, lang);
        if (!self) co_return;
        if (text) translations[lang] = *text;
      }
    }
  }

  // The link is checked only now, since it may have gone during the waits. Partial results are
  // sent; languages that failed twice are simply absent.
  if (translations.empty() || !canReachRoom()) co_return;
  send(PresenterMessage{PresenterMessage::QuestionTranslations{question.id, std::move(translations)}});
}

void AppModel::pushRoomConfig() {
  if (!canReachRoom()) return;
  PresenterMessage::RoomConfig message;
  message.title = config_.title;
  message.presenterName = config_.presenterName;
  message.presenterLang = Lang::fromSpeechLocale(config_.presenterLocale);
  message.languages = config_.targetLangs;
  message.llmEnabled = config_.llmProvider != LLMProvider::none;
  // Kept apart because the message is moved into send(), and roomGiven() must name the same list
  // that the message carried.
  const std::vector<std::string> given = config_.targetLangs;
  send(PresenterMessage{std::move(message)});
  // Its languages' word follows, once the room has them.
  languages().roomGiven(given);
}

// Sets only the ended flag; title, names and languages keep the values of a fresh RoomConfig.
void AppModel::announceEnded() {
  if (!canReachRoom()) return;
  PresenterMessage::RoomConfig message;
  message.ended = true;
  send(PresenterMessage{std::move(message)});
}

void AppModel::lockThreads() {
  if (!canReachRoom()) return;
  PresenterMessage::QaSettings message;
  message.threadsLocked = true;
  send(PresenterMessage{message});
}

}  // namespace qv
