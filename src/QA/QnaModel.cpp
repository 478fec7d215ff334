/*
 * Runs the presenter's side of the Q&A: moderation queue, reply translation, merge suggestions,
 * themes, answer hints and reactions. The questions are read through list() and not kept here;
 * requests to change them leave as PresenterMessage values, and the change comes back through
 * changed(), which queues missing translations and restarts the wait for new suggestions. Setters
 * emit their signal only when the value differs. Slow work runs in coroutines, which test a
 * QPointer to the model after a wait before they touch its members.
 */
#include "QA/QnaModel.h"

#include <QUuid>

#include <algorithm>
#include <random>

#include "QA/QuestionSimilarity.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"

namespace qv {

namespace {

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

bool isTrue(const std::optional<bool>& b) { return b.value_or(false); }

// The shared empty list lets the function return a reference when a question has no replies. The
// result is valid only as long as the question it came from.
const std::vector<ReplyFull>& repliesOf(const QuestionFull& q) {
  static const std::vector<ReplyFull> none;
  return q.replies ? *q.replies : none;
}

}  // namespace

QnaModel::QnaModel(QObject* parent) : QObject(parent), suggestTimer_(new QTimer(this)) {
  suggestTimer_->setSingleShot(true);
  suggestTimer_->setInterval(suggestionDelayMs);
  // Qt's default coarse timers may be off by some 5 %; the precise type keeps the wait close to
  // its set length.
  suggestTimer_->setTimerType(Qt::PreciseTimer);
  connect(suggestTimer_, &QTimer::timeout, this, [this] { refreshSuggestions(); });
  // This is only the default source. Another function can be put in its place for predictable
  // values, and onBurst() uses 0.5 if there is none.
  random = [] {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
  };
}

QnaModel::~QnaModel() = default;

// ---- observed state ------------------------------------------------------------------------

void QnaModel::setSelectedId(std::optional<std::string> id) {
  if (assignIfChanged(selectedId_, std::move(id))) emit selectedIdChanged();
}

void QnaModel::setOpenThread(std::optional<std::string> id) {
  if (assignIfChanged(openThread_, std::move(id))) emit openThreadChanged();
}

void QnaModel::setThemes(std::vector<QATheme> themes, std::optional<std::string> source) {
  // Themes and source have a signal each, so a direct listener to themesChanged still reads the
  // previous source.
  if (assignIfChanged(themes_, std::move(themes))) emit themesChanged();
  if (assignIfChanged(themesSource_, std::move(source))) emit themesSourceChanged();
}

void QnaModel::setHint(const std::string& questionId, std::string hint) {
  // The map is changed as a copy and compared with the old one, so saving the same hint twice
  // emits nothing.
  auto next = hints_;
  next[questionId] = std::move(hint);
  if (assignIfChanged(hints_, std::move(next))) emit hintsChanged();
}

void QnaModel::setFloats(std::vector<ReactionFloat> floats) {
  if (assignIfChanged(floats_, std::move(floats))) emit floatsChanged();
}

void QnaModel::setLastAgentNote(std::optional<std::string> note) {
  if (assignIfChanged(lastAgentNote_, std::move(note))) emit lastAgentNoteChanged();
}

void QnaModel::setReactionTotalsForRender(std::map<std::string, std::int64_t> totals) {
  if (assignIfChanged(reactionTotals_, std::move(totals))) emit reactionTotalsChanged();
}

void QnaModel::setSuggestions(std::vector<std::vector<std::string>> next) {
  if (assignIfChanged(suggestions_, std::move(next))) emit suggestionsChanged();
}

void QnaModel::setTranslatingReplies(int n) {
  if (assignIfChanged(translatingReplies_, n)) emit translatingRepliesChanged();
}

// ---- session -------------------------------------------------------------------------------

void QnaModel::reset() {
  if (assignIfChanged(segmentOpen_, false)) emit segmentOpenChanged();
  setSuggestions({});
  if (assignIfChanged(themes_, std::vector<QATheme>{})) emit themesChanged();
  if (assignIfChanged(themesSource_, std::optional<std::string>{})) emit themesSourceChanged();
  if (assignIfChanged(hints_, std::map<std::string, std::string>{})) emit hintsChanged();
  if (assignIfChanged(hintRunning_, std::set<std::string>{})) emit hintRunningChanged();
  setSelectedId(std::nullopt);
  setOpenThread(std::nullopt);
  setFloats({});
  // Dismissals and translation records belong to one session. draining_ isn't touched: a drain()
  // still waiting finishes its loop and lowers the flag itself, so a second one can't start beside
  // it.
  dismissed_.clear();
  queued_.clear();
  inFlight_.clear();
  done_.clear();
  similarity_.reset();
}

// The message goes out even if the flag already had this value. Closing also removes the floats
// still on screen.
void QnaModel::setSegment(bool open) {
  if (assignIfChanged(segmentOpen_, open)) emit segmentOpenChanged();
  sendMessage(PresenterMessage{PresenterMessage::QaSegment{open}});
  if (!open) setFloats({});
}

// Changes just the local flag: unlike setSegment(), it sends nothing and leaves the floats alone.
void QnaModel::adoptSegment(bool open) {
  if (assignIfChanged(segmentOpen_, open)) emit segmentOpenChanged();
}

// Trims before cutting, so leading blanks don't use up the 500 characters, and cuts by graphemes
// so that a composed character or emoji isn't split. An input of blanks sends nothing.
void QnaModel::reply(const QuestionFull& question, const std::string& text) {
  const std::string t = qtTrimmed(text);
  if (t.empty()) return;
  sendMessage(PresenterMessage{PresenterMessage::QuestionReply{question.id, firstGraphemes(t, 500)}});
}

namespace {

// Held questions and held replies, in the order the queue shows them (oldest question first).
template <class Visit>
void forEachHeld(const std::vector<QuestionFull>& questions, Visit visit) {
  // Sorts pointers to avoid copying whole questions, so visit must not change the list. The stable
  // sort keeps the list's order for equal times.
  std::vector<const QuestionFull*> sorted;
  sorted.reserve(questions.size());
  for (const QuestionFull& q : questions) sorted.push_back(&q);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QuestionFull* a, const QuestionFull* b) { return a->createdAt < b->createdAt; });
  for (const QuestionFull* q : sorted) {
    // A held question is one entry and its replies aren't visited. This test comes before the
    // hidden one: a held question A with two held replies gives one entry, and a visible question
    // B with one held and one hidden reply gives one more.
    if (isTrue(q->pending)) {
      visit(*q, nullptr);
      continue;
    }
    if (q->hidden || q->mergedInto) continue;
    for (const ReplyFull& r : repliesOf(*q))
      if (isTrue(r.pending) && !r.hidden) visit(*q, &r);
  }
}

}  // namespace

std::vector<ModerationEntry> QnaModel::moderationQueue() const {
  std::vector<ModerationEntry> out;
  // A null reply means that the question itself is held. The entries are copies and stay valid
  // when the list changes.
  forEachHeld(list(), [&](const QuestionFull& q, const ReplyFull* r) {
    out.push_back({q, r ? std::optional<ReplyFull>(*r) : std::nullopt});
  });
  return out;
}

// Repeats the tests of forEachHeld() without sorting or copying. The two must be changed together,
// or the count will differ from the length of moderationQueue().
std::size_t QnaModel::moderationCount() const {
  std::size_t n = 0;
  for (const QuestionFull& q : list()) {
    if (isTrue(q.pending)) {
      ++n;
      continue;
    }
    if (q.hidden || q.mergedInto) continue;
    for (const ReplyFull& r : repliesOf(q))
      if (isTrue(r.pending) && !r.hidden) ++n;
  }
  return n;
}

void QnaModel::changed() {
  // The jobs are gathered first: a translation that answers at once sends to the room, and the
  // room may change the list read here.
  std::vector<std::pair<std::string, std::string>> jobs;
  for (const QuestionFull& q : list()) {
    // Replies under a held question are translated ahead of its approval; a hidden or merged
    // question that isn't held is skipped.
    if (!isTrue(q.pending) && (q.hidden || q.mergedInto)) continue;
    for (const ReplyFull& r : repliesOf(q)) {
      if (r.hidden) continue;
      if (targets(r).empty() || inFlight_.count(r.id)) continue;
      // done_ holds the number of texts expected after the last attempt, and -1 stands for no
      // attempt. With 1 text and 2 translations received it is 3, so nothing is queued when the
      // list shows those 3. After a failed attempt it stays at 1, which keeps every further change
      // from trying again until another text appears.
      auto d = done_.find(r.id);
      const long long recorded = d == done_.end() ? -1 : static_cast<long long>(d->second);
      if (recorded < static_cast<long long>(r.texts.size())) jobs.emplace_back(q.id, r.id);
    }
  }
  for (const auto& [qid, rid] : jobs) enqueue(qid, rid);
  suggestTimer_->start();  // restarts a pending wait
}

// ---- reply translation -----------------------------------------------------------------------

std::vector<std::string> QnaModel::targets(const ReplyFull& reply) const {
  std::vector<std::string> out;
  // The reply's own language is left out by base language, while existing translations are looked
  // up by the exact room code.
  const std::string own = Lang::base(reply.originalLang);
  for (const std::string& code : currentLangs().room)
    if (Lang::base(code) != own && reply.texts.count(code) == 0) out.push_back(code);
  return out;
}

void QnaModel::enqueue(const std::string& qid, const std::string& rid) {
  // One reply is queued at most once, whichever question id comes with it.
  if (std::any_of(queued_.begin(), queued_.end(), [&](const auto& j) { return j.second == rid; })) return;
  queued_.emplace_back(qid, rid);
  if (draining_) return;
  // The flag goes up before the call because drain() starts running at once. A translation that
  // answers immediately can lead back to changed() and into this method, which must then only
  // queue.
  draining_ = true;
  drain();
}

// Takes the first job of the pinned question, else the oldest one. The pin is looked up for each
// job, so pinning during a long queue counts from the next pick: with jobs for q1 and q2 waiting
// and q2 pinned, q2 goes first.
std::optional<std::pair<std::string, std::string>> QnaModel::nextJob() {
  if (queued_.empty()) return std::nullopt;
  auto pick = queued_.begin();
  const std::vector<QuestionFull>& qs = list();
  auto pinned = std::find_if(qs.begin(), qs.end(), [](const QuestionFull& q) { return q.pinned; });
  if (pinned != qs.end()) {
    auto it = std::find_if(queued_.begin(), queued_.end(), [&](const auto& j) { return j.first == pinned->id; });
    if (it != queued_.end()) pick = it;
  }
  // Copied before the erase, which invalidates the iterator.
  auto job = *pick;
  queued_.erase(pick);
  return job;
}

QCoro::Task<> QnaModel::drain() {
  QPointer<QnaModel> self(this);
  while (self) {
    auto job = nextJob();
    if (!job) break;
    // A job holds only ids, so question and reply are looked up afresh; either may have gone since
    // it was queued, and the job is then dropped.
    const std::vector<QuestionFull>& qs = list();
    auto q = std::find_if(qs.begin(), qs.end(), [&](const QuestionFull& x) { return x.id == job->first; });
    if (q == qs.end()) continue;
    const auto& replies = repliesOf(*q);
    auto r = std::find_if(replies.begin(), replies.end(), [&](const ReplyFull& x) { return x.id == job->second; });
    if (r == replies.end()) continue;
    // A copy, because the list may change during the wait below and a reference into it would
    // dangle.
    const ReplyFull reply = *r;
    const std::vector<std::string> to = targets(reply);
    if (to.empty()) continue;
    inFlight_.insert(reply.id);
    // Counts the waiting jobs plus this one: two left in the queue show as 3.
    setTranslatingReplies(static_cast<int>(queued_.size()) + 1);
    const std::map<std::string, std::string> got = co_await translateAll(reply.original, reply.originalLang, to);
    if (!self) co_return;
    // Both records are updated before the message is sent. Sending can change the room and call
    // changed() straight away, which would otherwise judge this reply by outdated records.
    inFlight_.erase(reply.id);
    done_[reply.id] = reply.texts.size() + got.size();
    if (!got.empty()) sendMessage(PresenterMessage{PresenterMessage::ReplyTranslations{job->first, reply.id, got}});
  }
  // The loop also ends when the model went away during the last send, so members may be touched
  // only after this test.
  if (!self) co_return;
  setTranslatingReplies(0);
  draining_ = false;
}

QCoro::Task<std::map<std::string, std::string>> QnaModel::translateAll(std::string text, std::string from,
                                                                      std::vector<std::string> targets) {
  QPointer<QnaModel> self(this);
  std::map<std::string, std::string> result;
  // Read before the first wait, as no member is used after it.
  const std::string presenter = currentLangs().presenter;
  const std::string fromBase = Lang::base(from);
  // Copied: the model may go while a translation is awaited.
  Translate tr = translate;
  // Without a translator the result is empty; drain() then records the attempt and sends nothing.
  if (!tr) co_return result;
  // The first pass asks for each target straight from the reply's own language.
  for (const std::string& t : targets) {
    if (Lang::base(t) == fromBase) continue;
    std::optional<std::string> got = co_await tr(text, from, t);
    if (got) result[t] = *got;
  }
  std::vector<std::string> missing;
  for (const std::string& t : targets)
    if (!result.count(t) && Lang::base(t) != fromBase) missing.push_back(t);
  if (missing.empty()) co_return result;
  // What failed directly is tried again by way of the presenter's language. For a Japanese reply,
  // an English presenter and a failed step to Portuguese, the English result of the first pass
  // becomes the source for Portuguese. If the reply is already in the presenter's language, its
  // own text is the source.
  std::string pivot;
  if (fromBase == Lang::base(presenter)) {
    pivot = text;
  } else if (auto it = result.find(presenter); it != result.end()) {
    pivot = it->second;
  } else {
    // With no text in the presenter's language there is nothing to go through, so the direct
    // results are all there is.
    co_return result;
  }
  for (const std::string& t : missing) {
    if (t == presenter) continue;
    std::optional<std::string> got = co_await tr(pivot, presenter, t);
    if (got) result[t] = *got;
  }
  (void)self;
  co_return result;
}

// ---- merge suggestions -----------------------------------------------------------------------

std::string QnaModel::groupKey(std::vector<std::string> ids) {
  // Sorting makes the key independent of order: {b, a} and {a, b} both give "a|b". The ids come in
  // by value, so the caller's order is kept.
  std::sort(ids.begin(), ids.end());
  std::string key;
  for (std::size_t i = 0; i < ids.size(); ++i) key += (i ? "|" : "") + ids[i];
  return key;
}

std::string QnaModel::textIn(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang == lang) return q.original;
  if (auto it = q.texts.find(lang); it != q.texts.end()) return it->second;
  return q.original;
}

// One instance is kept and replaced when the base language differs. The reference is therefore
// good only until the next call with another language or a reset().
QuestionSimilarity& QnaModel::similarityFor(const std::string& base) {
  if (!similarity_ || similarity_->language() != base) similarity_ = std::make_unique<QuestionSimilarity>(base);
  return *similarity_;
}

void QnaModel::refreshSuggestions() {
  const std::string p = currentLangs().presenter;
  QuestionSimilarity& sim = similarityFor(Lang::base(p));
  std::vector<QuestionSimilarity::Item> items;
  for (const QuestionFull& q : list()) {
    // Answered questions are left out as well, which openQuestions() doesn't do.
    if (q.hidden || isTrue(q.pending) || q.mergedInto || q.answered) continue;
    items.push_back({q.id, textIn(q, p)});
  }
  // 0.82 applies only when no threshold function is set.
  auto groups = sim.groups(items, threshold ? threshold() : 0.82);
  // A dismissal covers exactly that set of ids: after {a, b} was dismissed, {a, b, c} can still be
  // suggested.
  std::erase_if(groups, [&](const auto& g) { return dismissed_.count(groupKey(g)) > 0; });
  setSuggestions(std::move(groups));
}

std::optional<QuestionFull> QnaModel::mergeTarget(const std::vector<std::string>& ids) const {
  std::vector<QuestionFull> found;
  for (const QuestionFull& q : list())
    if (std::find(ids.begin(), ids.end(), q.id) != ids.end()) found.push_back(q);
  if (found.empty()) return std::nullopt;
  // The most liked question survives, and the earlier one on a tie. Of 3 likes at 10:00, 5 at
  // 10:05 and 5 at 10:02, the last is the target.
  std::stable_sort(found.begin(), found.end(), [](const QuestionFull& a, const QuestionFull& b) {
    return a.likes != b.likes ? a.likes > b.likes : a.createdAt < b.createdAt;
  });
  return found.front();
}

void QnaModel::merge(const std::vector<std::string>& ids) {
  auto target = mergeTarget(ids);
  if (!target) return;
  std::vector<std::string> merged;
  for (const std::string& id : ids)
    if (id != target->id) merged.push_back(id);
  // A group that holds nothing besides the target has nothing to merge, so no message is sent.
  if (merged.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < merged.size(); ++i) joined += (i ? "," : "") + merged[i];
  emitTrace("merge " + joined + " \u2192 " + target->id);
  sendMessage(PresenterMessage{PresenterMessage::QuestionMerge{target->id, merged}});
  // The suggestion is taken away at once, without waiting for the room to report the merge. The
  // key is built from all the ids, target included, because the stored groups hold them all.
  const std::string key = groupKey(ids);
  auto next = suggestions_;
  std::erase_if(next, [&](const auto& g) { return groupKey(g) == key; });
  setSuggestions(std::move(next));
}

void QnaModel::dismiss(const std::vector<std::string>& ids) {
  const std::string key = groupKey(ids);
  // Remembered until reset(), so that refreshSuggestions() doesn't bring the group back. merge()
  // leaves no such record.
  dismissed_.insert(key);
  auto next = suggestions_;
  std::erase_if(next, [&](const auto& g) { return groupKey(g) == key; });
  setSuggestions(std::move(next));
}

// ---- themes and hints ------------------------------------------------------------------------

std::vector<QuestionFull> QnaModel::openQuestions() const {
  // Answered questions are included; only hidden, held and merged ones are left out.
  std::vector<QuestionFull> out;
  for (const QuestionFull& q : list())
    if (!q.hidden && !isTrue(q.pending) && !q.mergedInto) out.push_back(q);
  return out;
}

// Accepts 1 to 64 ASCII letters, digits, "_" and "-", so "q-12_a" passes and "q 12" doesn't. The
// ranges are written out so that the locale has no say.
bool QnaModel::isSafeId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The key names and the rule of one theme per question have to match what submitThemes() reads and
// enforces. The prompt asks for 2 to 7 themes; the reader looks at up to 12.
std::string QnaModel::themePrompt(const std::string& lang) {
  return "You help a presenter during the live Q&A of their talk (Quorvella). Call get_questions_full to read the "
         "audience questions (with threads).\nGroup the open (not answered) questions into 2-7 themes. Every theme "
         "gets a short title (2-5 words) written in language \"" +
         lang +
         "\".\nThen call submit_question_themes with {\"themes\": [{\"title\": \"...\", \"questionIds\": "
         "[\"...\"]}]} using the exact question ids. Each question belongs to at most one theme.";
}

// The id is pasted in unchanged, twice, and has to come back exactly for submitHint() to find the
// question; suggestAnswer() checks its form before calling this.
std::string QnaModel::hintPrompt(const std::string& questionId, const std::string& lang) {
  return "You are the presenter's private assistant during the live Q&A of their talk (Quorvella). Only the "
         "presenter will see your answer.\n1. Call get_questions_full and find question id \"" +
         questionId +
         "\" (read its thread too).\n2. Call get_presentation and get_transcript (last_n 120) to ground the answer "
         "in what the talk covered.\n3. Write a short answer hint in language \"" +
         lang +
         "\": at most 3 bullet points, under 70 words, concrete, pointing to slides when relevant.\n4. Call "
         "submit_answer_hint with {\"questionId\": \"" +
         questionId + "\", \"hint\": \"...\"}.";
}

void QnaModel::groupThemes() {
  const std::string p = currentLangs().presenter;
  const std::size_t count = openQuestions().size();
  // A second request during a run is ignored, so there is one theme run at a time.
  if (count == 0 || themesRunning_) return;
  // A missing availability function counts as no AI, and the grouping is then done on this
  // computer.
  if (!(aiAvailable && aiAvailable())) {
    offlineThemes();
    return;
  }
  if (assignIfChanged(themesRunning_, true)) emit themesRunningChanged();
  setLastAgentNote("Grouping " + std::to_string(count) + " questions\u2026");
  runThemes(themePrompt(p), count);
}

QCoro::Task<> QnaModel::runThemes(std::string prompt, std::size_t) {
  QPointer<QnaModel> self(this);
  // The themes don't arrive as the agent's output but through submitThemes() while it runs. That
  // method notes the current run number, which is how this one learns whether its own run
  // delivered.
  const std::uint64_t run = ++themeRun_;
  // Copied so that the function outlives the model if that goes away during the wait.
  RunAgent agent = runAgent;
  std::optional<std::string> out;
  if (agent) out = co_await agent(prompt, "themes");
  if (!self) co_return;
  if (assignIfChanged(themesRunning_, false)) emit themesRunningChanged();
  // If run 3 is ending and themesSubmittedInRun_ is 3, the AI's themes stand. In other cases the
  // offline grouping takes over and the note quotes up to 80 characters of the output as a clue.
  if (themesSubmittedInRun_ == run && themesSource_ == "ai") co_return;
  offlineThemes();
  const std::string shown = out && !out->empty() ? firstGraphemes(*out, 80) : "no output";
  setLastAgentNote("The AI didn't return themes (" + shown + "); grouped on this computer instead.");
}

void QnaModel::offlineThemes() {
  const std::string p = currentLangs().presenter;
  if (!similarity_) similarity_ = std::make_unique<QuestionSimilarity>(Lang::base(p));
  std::vector<QuestionSimilarity::Item> items;
  for (const QuestionFull& q : openQuestions()) items.push_back({q.id, textIn(q, p)});
  std::vector<QATheme> next;
  for (auto& t : similarity_->themes(items, 0.55)) next.push_back({newId(), t.title, t.ids});
  setThemes(std::move(next), std::string("offline"));
  // Written only without an AI; after a failed run runThemes() puts its own note in place.
  if (!(aiAvailable && aiAvailable()))
    setLastAgentNote("Grouped on this computer. Connect an AI CLI in Setup for named themes.");
}

void QnaModel::suggestAnswer(const QuestionFull& question) {
  // One run per question at a time; hints for different questions may run side by side.
  if (hintRunning_.count(question.id)) return;
  if (!(aiAvailable && aiAvailable())) {
    setLastAgentNote("Answer hints need an AI CLI (Setup \u203A AI). Nothing leaves this computer without one.");
    return;
  }
  if (!isSafeId(question.id)) return;  // relay ids go into a prompt and a work name
  const std::string p = currentLangs().presenter;
  auto next = hintRunning_;
  next.insert(question.id);
  if (assignIfChanged(hintRunning_, std::move(next))) emit hintRunningChanged();
  runHint(question.id, hintPrompt(question.id, p));
}

QCoro::Task<> QnaModel::runHint(std::string questionId, std::string prompt) {
  QPointer<QnaModel> self(this);
  RunAgent agent = runAgent;
  std::optional<std::string> out;
  if (agent) out = co_await agent(prompt, "hint-" + questionId);
  if (!self) co_return;
  auto next = hintRunning_;
  next.erase(questionId);
  if (assignIfChanged(hintRunning_, std::move(next))) emit hintRunningChanged();
  // The hint itself comes through submitHint() into hints_. The agent's output is quoted only if
  // no hint stands for this question.
  if (hints_.count(questionId)) co_return;
  const std::string shown = out && !out->empty() ? firstGraphemes(*out, 80) : "no output";
  setLastAgentNote("No hint came back (" + shown + ").");
}

json::Json QnaModel::mcpQuestionsFull(const std::string& lang) const {
  std::vector<QuestionFull> qs;
  for (const QuestionFull& q : list())
    if (!q.hidden && !q.mergedInto) qs.push_back(q);
  std::stable_sort(qs.begin(), qs.end(), [](const QuestionFull& a, const QuestionFull& b) {
    return a.likes != b.likes ? a.likes > b.likes : a.createdAt < b.createdAt;
  });
  json::Json questionsJson = json::Json::array();
  for (const QuestionFull& q : qs) {
    json::Json thread = json::Json::array();
    for (const ReplyFull& r : repliesOf(q)) {
      if (r.hidden || isTrue(r.pending)) continue;
      // The presenter's mark wins over the asker's when a reply carries both.
      const std::string from = isTrue(r.presenter) ? "presenter" : isTrue(r.asker) ? "asker" : "attendee";
      std::string text = r.originalLang == lang ? r.original : r.texts.count(lang) ? r.texts.at(lang) : r.original;
      thread.push_back({{"from", from}, {"text", text}});
    }
    json::Json o = {{"id", q.id},
                    {"text", textIn(q, lang)},
                    {"original", q.original},
                    {"original_lang", q.originalLang},
                    {"likes", q.likes},
                    {"answered", q.answered},
                    {"pinned", q.pinned},
                    {"author", isTrue(q.anonymous) ? std::string("Anonymous") : q.author.displayName()},
                    {"pending_approval", isTrue(q.pending)},
                    {"thread", std::move(thread)}};
    // The key is absent, not 0, when nothing was merged into the question.
    if (q.mergedIds && !q.mergedIds->empty()) o["merged_duplicates"] = static_cast<std::int64_t>(q.mergedIds->size());
    questionsJson.push_back(std::move(o));
  }
  json::Json totals = json::Json::object();
  for (const auto& [k, v] : reactionTotals_) totals[k] = v;
  return {{"questions", std::move(questionsJson)},
          {"language", lang},
          {"duplicate_suggestions", suggestions_},
          {"reaction_totals", std::move(totals)},
          {"q_and_a_open", segmentOpen_}};
}

std::pair<std::string, bool> QnaModel::submitThemes(const json::Json& arguments) {
  // Two shapes are accepted, {"themes": [...]} and the bare array, as long as every element is an
  // object. The bool in the result is true for an error.
  auto objectList = [](const json::Json& j) {
    return j.is_array() && std::all_of(j.begin(), j.end(), [](const json::Json& e) { return e.is_object(); });
  };
  const json::Json* list = nullptr;
  if (arguments.is_object() && arguments.contains("themes") && objectList(arguments["themes"])) {
    list = &arguments["themes"];
  } else if (objectList(arguments)) {
    list = &arguments;
  } else {
    return {"themes must be [{title, questionIds}]", true};
  }
  std::set<std::string> known;
  for (const QuestionFull& q : this->list()) known.insert(q.id);
  std::set<std::string> used;
  std::vector<QATheme> added;
  std::size_t seen = 0;
  for (const json::Json& t : *list) {
    // Counts the entries looked at, not those accepted, so unusable ones use up the 12 too.
    if (seen++ >= 12) break;
    std::string title =
        t.contains("title") && t["title"].is_string() ? qtTrimmed(t["title"].get<std::string>()) : "";
    const json::Json* ids = t.contains("questionIds") ? &t["questionIds"] : t.contains("question_ids") ? &t["question_ids"] : nullptr;
    std::vector<std::string> kept;
    if (ids && ids->is_array() && std::all_of(ids->begin(), ids->end(), [](const json::Json& e) { return e.is_string(); })) {
      for (const json::Json& e : *ids) {
        const std::string id = e.get<std::string>();
        // Unknown ids are dropped, and an id stays with the first theme that names it. Given A
        // [q1, q2] and B [q2, q9] with q9 unknown, A keeps both and B is left empty and dropped.
        if (known.count(id) && used.insert(id).second) kept.push_back(id);
      }
    }
    if (!title.empty() && !kept.empty())
      added.push_back({newId(), firstGraphemes(title, 60), std::move(kept)});
  }
  // Returning here leaves the earlier themes as they were.
  if (added.empty()) return {"no valid themes (use the ids from get_questions_full)", true};
  // The size is taken now because the list is moved away on the next line.
  const std::size_t n = added.size();
  setThemes(std::move(added), std::string("ai"));
  // Credited to a run only while one is active; themes submitted at another time are saved all the
  // same.
  if (themesRunning_) themesSubmittedInRun_ = themeRun_;
  setLastAgentNote(std::to_string(openQuestions().size()) + " questions \u2192 " + std::to_string(n) + " themes");
  return {"Saved " + std::to_string(n) + " themes for the presenter.", false};
}

std::pair<std::string, bool> QnaModel::submitHint(const std::optional<std::string>& questionId,
                                                  const std::optional<std::string>& hint) {
  const std::vector<QuestionFull>& qs = list();
  if (!questionId || std::none_of(qs.begin(), qs.end(), [&](const QuestionFull& q) { return q.id == *questionId; }))
    return {"unknown questionId", true};
  const std::string t = qtTrimmed(hint.value_or(""));
  if (t.empty()) return {"hint is empty", true};
  // A new hint replaces the earlier one for the question, cut to 1200 characters.
  setHint(*questionId, firstGraphemes(t, 1200));
  return {"Hint saved. Only the presenter sees it.", false};
}

// ---- reactions -------------------------------------------------------------------------------

void QnaModel::onBurst(const ReactionBurst& burst, Instant now) {
  // The time and the totals are updated even while the segment is closed; only the floats depend
  // on its being open.
  if (assignIfChanged(lastBurstAt_, std::optional<Instant>(now))) emit lastBurstAtChanged();
  if (!burst.counts.empty()) {
    auto totals = reactionTotals_;
    for (const auto& [name, n] : burst.counts) totals[name] += n;
    if (assignIfChanged(reactionTotals_, std::move(totals))) emit reactionTotalsChanged();
  }
  if (!segmentOpen_) return;
  auto next = floats_;
  // A float whose birth still lies ahead has a negative age and stays.
  std::erase_if(next, [&](const ReactionFloat& f) { return secondsBetween(f.born, now) > floatLife; });
  int added = 0;
  for (ReactionKind kind : allReactionKinds) {
    auto it = burst.counts.find(std::string(toString(kind)));
    if (it == burst.counts.end()) continue;
    // At most 3 floats per kind and 6 per burst, while the totals keep the full numbers. Counts of
    // 10, 2 and 4 for three kinds give 3, 2 and 1 floats.
    const std::int64_t n = std::min<std::int64_t>(it->second, 3);
    for (std::int64_t i = 0; i < n && added < 6; ++i, ++added) {
      const double u = std::clamp(random ? random() : 0.5, 0.0, 1.0);
      // The clamped random value is mapped to 0.08 to 0.92 of the width, keeping floats off the
      // very edges. Floats of one kind start 0.12 s apart, at 0, 0.12 and 0.24 s, so they don't
      // rise as one.
      next.push_back({newId(), kind, 0.08 + u * 0.84, addSeconds(now, double(i) * 0.12)});
    }
  }
  // Limits what has to be drawn by dropping from the front, where the earliest additions are: 22
  // old and 6 new floats make 28, so the first 4 go.
  if (next.size() > 24) next.erase(next.begin(), next.end() - 24);
  setFloats(std::move(next));
}

}  // namespace qv
