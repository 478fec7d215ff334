/*
 * Translates between the application model and the phones. The read side copies model state into
 * companion records, with texts in the presenter's language and lengths and counts capped. The
 * write side enters through apply, which switches on the command kind and hands the work to the
 * timer, Q&A, stage and hosted parts of the model or to the poll and question functions above it.
 * Each command ends in an Outcome: a success flag and an optional note for the phone. Questions
 * and drafts are looked up again by id on every command, because the phone's list may be older
 * than the model's.
 */
#include "Companion/CompanionParity.h"

#include <algorithm>

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "Polls/PollWiring.h"
#include "QA/QnaWiring.h"
#include "Stage/StageWiring.h"
#include "Hosted/HostedModel.h"
#include "Shared/PollDraft.h"
#include "QA/QnaModel.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/Presentation.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayClient.h"
#include "Slides/DeckModel.h"

namespace qv::CompanionParity {

using companion::CompanionQuestionAction;
using companion::RemoteCommand;

namespace {

std::string presenterLang(const AppModel& model) { return Lang::fromSpeechLocale(model.config().presenterLocale); }

// A true result also means relay() is non-null, which moderate relies on when it sends through
// that pointer.
bool roomOpen(const AppModel& model) {
  return model.relay() && model.relayState() == RelayClient::State::connected;
}

std::string kindText(PollKind kind) {
  switch (kind) {
    case PollKind::single: return "Single choice";
    case PollKind::multi: return "Multiple choice";
    case PollKind::scale: return "Scale 1\u20135";
    case PollKind::wordcloud: return "Word cloud";
  }
  return "Single choice";
}

// The pointer refers to an element of the model's own list, so it must not be used once that list
// may have changed.
const QuestionFull* findQuestion(const AppModel& model, const std::string& id) {
  for (const QuestionFull& q : model.questions())
    if (q.id == id) return &q;
  return nullptr;
}

// Replies that are hidden or still pending are left out of the count: four replies with one hidden
// and one pending add two. Each presenter reply overwrites the one before, so the last in the list
// is the one the phone gets.
companion::CompanionQuestion record(const AppModel& model, const QuestionFull& q) {
  companion::CompanionQuestion c;
  c.id = q.id;
  c.text = cutToCharacters(presenterText(model, q), 400);
  c.author = q.anonymous.value_or(false) ? "Anonymous" : q.author.displayName();
  c.likes = q.likes;
  c.answered = q.answered;
  c.pinned = q.pinned;
  c.pending = q.pending.value_or(false);
  if (q.replies) {
    for (const ReplyFull& r : *q.replies) {
      if (!r.hidden && !r.pending.value_or(false)) ++c.replies;
      if (r.presenter.value_or(false)) c.presenterReply = cutToCharacters(r.original, 200);
    }
  }
  return c;
}

// Both the list sent to phones and the choice in openPoll pass through this filter, so a phone is
// offered the same drafts it can open. The results are copies in configuration order.
std::vector<PollDraft> validDrafts(const AppModel& model) {
  std::vector<PollDraft> out;
  for (const PollDraft& d : model.config().polls)
    if (d.isValid()) out.push_back(d);
  return out;
}

}  // namespace

// A question asked in the presenter's language is returned as written. Otherwise its translation
// is used, and the original text stands in while no translation for that language exists.
std::string presenterText(const AppModel& model, const QuestionFull& question) {
  const std::string lang = presenterLang(model);
  if (question.originalLang == lang) return question.original;
  const auto it = question.texts.find(lang);
  return it != question.texts.end() ? it->second : question.original;
}

// The sorted questions go first and the ones awaiting approval fill what is left of the limit.
// With 38 sorted and 5 waiting, the list ends with the 2 oldest waiting ones.
std::vector<companion::CompanionQuestion> questions(const AppModel& model) {
  std::vector<companion::CompanionQuestion> out;
  for (const QuestionFull* q : model.sortedQuestionsInPlace()) {
    if (out.size() == maxQuestions) return out;
    out.push_back(record(model, *q));
  }
  std::vector<const QuestionFull*> waiting;
  for (const QuestionFull& q : model.questions())
    if (q.pending.value_or(false) && !q.hidden) waiting.push_back(&q);
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const QuestionFull* a, const QuestionFull* b) { return a->createdAt < b->createdAt; });
  for (const QuestionFull* q : waiting) {
    if (out.size() == maxQuestions) break;
    out.push_back(record(model, *q));
  }
  return out;
}

std::vector<companion::CompanionPoll> preparedPolls(const AppModel& model) {
  std::vector<companion::CompanionPoll> out;
  for (const PollDraft& d : validDrafts(model))
    out.push_back({d.id.string(), trimmedWhitespaceAndNewlines(d.question), kindText(d.kind),
                   model.polls().openedDrafts().count(d.id) > 0});
  return out;
}

// Rows that are hidden or have no votes are dropped before ranking, and at most three remain.
// Counts of 5, 0, 9, 2 and 5 give 9, 5, 5, where the stable sort keeps the two equal rows in their
// original order.
std::optional<companion::CompanionLivePoll> livePoll(const AppModel& model) {
  const PollModel& polls = model.polls();
  if (!polls.active()) return std::nullopt;
  const std::string lang = presenterLang(model);
  std::vector<PollRow> rows;
  for (const PollRow& r : polls.rows(lang))
    if (!r.hidden && r.count > 0) rows.push_back(r);
  std::stable_sort(rows.begin(), rows.end(), [](const PollRow& a, const PollRow& b) { return a.count > b.count; });
  companion::CompanionLivePoll live;
  for (std::size_t i = 0; i < rows.size() && i < 3; ++i)
    live.leading.push_back(rows[i].label + " " + std::to_string(rows[i].percent) + "%");
  live.id = polls.active()->id;
  live.question = polls.active()->questionText(lang);
  live.open = polls.isOpen();
  live.votes = polls.tally() ? polls.tally()->total : 0;
  // The model's closing time is in milliseconds; dividing by 1000.0 keeps the fraction, so 1500
  // becomes 1.5 seconds. It is passed on only while the poll is open.
  if (live.open && polls.active()->closesAt) live.closesAt = instantFromSecondsSince1970(*polls.active()->closesAt / 1000.0);
  return live;
}

// The index counts from zero and is shown from one: index 1 of four sections named "Demo" starts
// "Demo (2/4), ". The range check guards the lookup, and an index outside the sections leaves the
// name empty.
std::string timerSummary(const AppModel& model) {
  const TalkTimer& t = model.timer();
  if (!t.isRunning()) return "Timer not started";
  std::string name;
  if (t.isQA()) {
    name = "Q&A";
  } else if (t.index >= 0 && t.index < std::int64_t(t.sections.size())) {
    name = t.sections[std::size_t(t.index)].name;
  }
  return name + " (" + std::to_string(t.index + 1) + "/" + std::to_string(t.sections.size()) + "), " +
         TalkTimer::format(t.remaining(model.now())) + " left";
}

std::optional<companion::SlideMirror> slideMirror(AppModel& model, const SlidePicture& picture) {
  const DeckModel& deck = model.deck();
  if (!deck.deck()) return std::nullopt;
  const SlideDeck& d = *deck.deck();
  const SlidePosition at = deck.position();
  // The position is checked against the deck before it is used as an index; a slide outside it
  // gives no mirror at all.
  if (at.slide < 0 || at.slide >= std::int64_t(d.slides.size())) return std::nullopt;
  const Slide& slide = d.slides[std::size_t(at.slide)];
  companion::SlideMirror m;
  m.label = model.stageWiring().deckPositionLabel().value_or("Slide " + std::to_string(at.slide + 1) + "/" +
                                                std::to_string(d.slides.size()));
  m.slide = at.slide;
  m.frame = at.frame;
  m.title = slide.title;
  m.notes = slide.notes;
  if (picture) m.current = picture(slide, at.frame);
  // At the end of the deck the step returns the same position, and the mirror goes out without a
  // next label or picture. Otherwise step is relied on to stay inside the deck, since its slide is
  // used directly as an index.
  const SlidePosition next = d.step(at, 1);
  if (next.slide == at.slide && next.frame == at.frame) return m;
  const Slide& n = d.slides[std::size_t(next.slide)];
  if (next.slide == at.slide) {
    // A step within the same slide is a build: next frame 1 of 3 steps reads "Build 2/3". Moving
    // to slide index 4 reads "Slide 5", followed by the title if it has one.
    m.nextLabel = "Build " + std::to_string(next.frame + 1) + "/" + std::to_string(slide.stepCount());
  } else {
    m.nextLabel = "Slide " + std::to_string(next.slide + 1) + (n.title.empty() ? "" : " \u00B7 " + n.title);
  }
  if (picture) m.next = picture(n, next.frame);
  return m;
}

// Opens the draft with the given id, or without an id the first one not opened before. If A of A,
// B and C was already opened, no id picks B, while the id of A picks A again. It refuses while
// another poll is still being opened. True means the draft was handed to the wiring, not that the
// room has confirmed it.
bool openPoll(AppModel& model, const std::optional<std::string>& id) {
  if (model.polls().isOpening()) return false;
  const std::vector<PollDraft> drafts = validDrafts(model);
  const PollDraft* chosen = nullptr;
  for (const PollDraft& d : drafts) {
    if (id ? d.id.string() == *id : model.polls().openedDrafts().count(d.id) == 0) {
      chosen = &d;
      break;
    }
  }
  if (!chosen || !chosen->isValid()) return false;
  model.pollWiring().openPoll(*chosen);
  return true;
}

// Sends a close request for the active poll and leaves the poll model itself untouched here.
bool closePoll(AppModel& model) {
  PollModel& polls = model.polls();
  if (!polls.isOpen()) return false;
  if (polls.active() && polls.send) polls.send(PresenterMessage{PresenterMessage::PollClose{polls.active()->id}});
  return true;
}

Outcome moderate(AppModel& model, const std::string& questionId, CompanionQuestionAction action) {
  const QuestionFull* q = findQuestion(model, questionId);
  if (!q) return {false, "That question is gone"};
  // The quote is taken before anything is sent, so the closing note does not have to read q again.
  const std::string quoted = cutToCharacters(presenterText(model, *q), 60);
  const bool pending = q->pending.value_or(false);
  std::optional<PresenterMessage> message;
  std::string label;
  using M = PresenterMessage::QuestionModerate;
  // The values after the id are answered, pinned and hidden, and nullopt marks one the action does
  // not set. Answering and hiding also send false for pinned, so a question does not stay pinned
  // after either.
  switch (action) {
    case CompanionQuestionAction::pin: message = PresenterMessage{M{q->id, std::nullopt, true, std::nullopt}}; label = "Pin question"; break;
    case CompanionQuestionAction::unpin: message = PresenterMessage{M{q->id, std::nullopt, false, std::nullopt}}; label = "Unpin question"; break;
    case CompanionQuestionAction::answer: message = PresenterMessage{M{q->id, true, false, std::nullopt}}; label = "Mark answered"; break;
    case CompanionQuestionAction::reopen: message = PresenterMessage{M{q->id, false, std::nullopt, std::nullopt}}; label = "Reopen question"; break;
    case CompanionQuestionAction::hide: message = PresenterMessage{M{q->id, std::nullopt, false, true}}; label = "Hide question"; break;
    case CompanionQuestionAction::approve:
    case CompanionQuestionAction::reject:
      // Approve and reject apply only to a question still pending, for instance when another
      // device has already dealt with it. They leave message empty, which selects the other
      // sending path below.
      if (!pending) return {false, "Already approved"};
      label = action == CompanionQuestionAction::approve ? "Approve question" : "Reject question";
      break;
  }
  // Telling the phone it worked when nothing reached the room would be a lie.
  if (!roomOpen(model)) return {false, "Not connected to the room"};
  if (message) {
    model.relay()->send(*message);
  } else if (model.qna().send) {
    if (action == CompanionQuestionAction::approve) {
      model.qna().send(PresenterMessage{PresenterMessage::QuestionApprove{q->id, std::nullopt}});
    } else {
      model.qna().send(PresenterMessage{PresenterMessage::QuestionReject{q->id, std::nullopt}});
    }
  }
  return {true, label + ": " + quoted};
}

Outcome reply(AppModel& model, const std::string& questionId, const std::string& text) {
  const QuestionFull* q = findQuestion(model, questionId);
  if (!q) return {false, "That question is gone"};
  const std::string trimmed = trimmedWhitespaceAndNewlines(text);
  if (trimmed.empty()) return {false, "Empty reply"};
  if (!roomOpen(model)) return {false, "Not connected to the room"};
  // The reply call may change the question list that q points into, and the note is built after
  // it, so both work on a copy.
  const QuestionFull copy = *q;
  model.qna().reply(copy, trimmed);
  return {true, "Replied to: " + cutToCharacters(presenterText(model, copy), 60)};
}

// Both parameters are references and the coroutine does not copy what they refer to, so the caller
// must keep them alive while the command runs. Timer commands report the summary read after the
// change.
QCoro::Task<Outcome> apply(const RemoteCommand& command, AppModel& model) {
  QPointer<AppModel> self(&model);
  using K = RemoteCommand::Kind;
  switch (command.kind) {
    case K::startTimer:
      // A start while the timer runs leaves it alone and still succeeds, so a repeated tap does
      // not restart the talk.
      if (!model.timer().isRunning()) model.timerWiring().startTimer();
      co_return Outcome{true, timerSummary(model)};
    case K::nextSection: model.timerWiring().nextSection(); co_return Outcome{true, timerSummary(model)};
    case K::previousSection: model.timerWiring().previousSection(); co_return Outcome{true, timerSummary(model)};
    case K::togglePause:
      if (model.timer().isRunning()) model.timerWiring().togglePause();
      co_return Outcome{true, timerSummary(model)};
    case K::startQA: model.timerWiring().startQA(); co_return Outcome{true, timerSummary(model)};
    case K::endQA: model.timerWiring().endQA(); co_return Outcome{true, timerSummary(model)};
    case K::pinNextQuestion:
      if (auto text = model.qnaWiring().companionPinNextQuestion()) co_return Outcome{true, "Pinned: " + *text};
      co_return Outcome{false, "No open question to pin"};
    case K::toggleMic: {
      if (model.isTranscribing()) {
        co_await model.stopTranscription();
        co_return Outcome{true, std::nullopt};
      }
      co_await model.startTranscription();
      // The model may have been destroyed during the wait, so this check must come before the next
      // use of it. The stop branch needs none because it does not touch the model afterwards.
      if (!self) co_return Outcome{false, std::nullopt};
      // Success is judged by the state after the wait, since starting can finish without
      // transcription running.
      if (!model.isTranscribing()) co_return Outcome{false, "Microphone didn't start"};
      co_return Outcome{true, std::nullopt};
    }
    case K::openPoll:
      if (openPoll(model, command.pollId)) co_return Outcome{true, "Poll opened"};
      co_return Outcome{false, "No prepared poll to open"};
    case K::nextSlide:
    case K::previousSlide:
      if (auto label = model.stageWiring().companionStepSlide(command.kind == K::nextSlide ? 1 : -1)) co_return Outcome{true, *label};
      co_return Outcome{false, "No deck loaded"};
    case K::checkIn: {
      const HostedModel::CheckInNote note = co_await model.hosted().checkIn(command.code);
      co_return Outcome{note.ok, note.text};
    }
    case K::question: co_return moderate(model, command.questionId, command.action);
    case K::reply: co_return reply(model, command.questionId, command.text);
    case K::closePoll:
      if (closePoll(model)) co_return Outcome{true, "Poll closed"};
      co_return Outcome{false, "No poll is open"};
  }
  // Reached only by a kind the switch does not handle; it fails without a note.
  co_return Outcome{false, std::nullopt};
}

}  // namespace qv::CompanionParity
