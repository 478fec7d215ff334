/*
 * Runs the presenter's polls: the active one, the replaced ones still waiting for their closing
 * tally, and the history of closed ones. open translates a draft and sends it, apply takes in
 * tallies and passes a closed poll to finalize, and cluster feeds word cloud answers to a
 * translation loop. The coroutines can outlast the model or the session, so after a wait they
 * check a QPointer, and the steps tied to one session also compare generation_, which reset
 * raises. Observed state is written through setters that pair a field with its signal.
 */
#include "Shared/PollModel.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Platform/SignalWait.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Relay/ERPollText.h"

namespace qv {

namespace {

std::string freshPollId() {
  std::string text = lowercased(Uuid::random().string());
  return "p" + text.substr(0, 8);
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::string wordCanonical(const std::string& text) { return relay::ERPollText::normalize(text); }

}  // namespace

// Gives the hooks harmless defaults so that the code can call them without testing for an empty
// function. The default translate answers none, and the default attendees count of 0 keeps the
// milestone from firing.
PollModel::PollModel(QObject* parent) : QObject(parent) {
  send = [](const PresenterMessage&) {};
  translate = [](std::string, std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    co_return std::nullopt;
  };
  langs = [] { return Langs{"en", {"en"}}; };
  attendees = [] { return std::int64_t{0}; };
  onClosed = [](const PollRecord&) {};
  onMilestone = [](const std::string&) {};
  ready = [] { return true; };
  trace = [](const std::string&) {};
  environment = [](const std::string& name) -> std::optional<std::string> {
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
  };
  sleep = [](std::chrono::milliseconds ms) -> QCoro::Task<> { co_await QCoro::sleepFor(ms); };
}

PollModel::~PollModel() = default;

// ---- observed writes -------------------------------------------------------------------------

void PollModel::setActive(std::optional<PollFull> poll) {
  assignIfChanged(active_, std::move(poll), this, &PollModel::activeChanged);
}
void PollModel::setTally(std::optional<PollTally> tally) {
  assignIfChanged(tally_, std::move(tally), this, &PollModel::tallyChanged);
}
void PollModel::setHidden(std::set<std::string> hidden) {
  assignIfChanged(hidden_, std::move(hidden), this, &PollModel::hiddenChanged);
}
void PollModel::setPresenterWords(std::map<std::string, std::string> words) {
  assignIfChanged(presenterWords_, std::move(words), this, &PollModel::presenterWordsChanged);
}
void PollModel::setIsOpening(bool on) { assignIfChanged(isOpening_, on, this, &PollModel::isOpeningChanged); }

// Works on a copy of the set, so that assignIfChanged has an old and a new value to compare.
void PollModel::markOpened(const Uuid& draft) {
  std::set<Uuid> next = openedDrafts_;
  next.insert(draft);
  assignIfChanged(openedDrafts_, std::move(next), this, &PollModel::openedDraftsChanged);
}

// ---- reading -----------------------------------------------------------------------------------

bool PollModel::isOpen() const { return active_ && active_->state.value_or("open") != "closed"; }

std::optional<double> PollModel::remaining(Instant now) const {
  if (!isOpen() || !active_->closesAt) return std::nullopt;
  // closesAt is in milliseconds, the clock in seconds: a closing time of 1700000030000 read at
  // 1700000000 leaves 30. Once the time has passed the answer stays 0 until a tally closes the
  // poll.
  return std::max(0.0, *active_->closesAt / 1000.0 - secondsSince1970(now));
}

std::vector<PollRow> PollModel::rows(const std::string& lang) const {
  if (!active_) return {};
  return PollMath::rows(*active_, tally_, lang, presenterWords_, hidden_);
}

// ---- opening -----------------------------------------------------------------------------------

QCoro::Task<std::optional<std::string>> PollModel::tr(std::string text, std::string from, std::string to) {
  // Variants of one base language are not translated into each other; the text passes through
  // unchanged.
  if (Lang::base(from) == Lang::base(to)) co_return std::optional<std::string>(std::move(text));
  const std::string key = from + ">" + to + ":" + text;
  // A copy: QCoro's Task moves from an lvalue of another type given to co_return.
  if (auto it = trCache_.find(key); it != trCache_.end()) co_return std::optional<std::string>(it->second);
  QPointer<PollModel> self(this);
  Translate call = translate;  // the closure may be replaced while it runs
  std::optional<std::string> result = co_await call(text, from, to);
  if (!self) co_return std::nullopt;
  // Only successes are cached, so a text whose translation failed is tried again the next time it
  // is needed.
  if (result) trCache_[key] = *result;
  co_return result;
}

QCoro::Task<> PollModel::open(PollDraft draft) {
  // isOpening_ stays set across the waits below, so a second open during that time is dropped, not
  // queued.
  if (!draft.isValid() || isOpening_) co_return;
  setIsOpening(true);
  QPointer<PollModel> self(this);
  const std::uint64_t generation = generation_;

  // Waits at most about ten seconds (100 times 100 ms) for ready, then goes on either way.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (ready()) break;
    Sleep pause = sleep;
    co_await pause(std::chrono::milliseconds(100));
    if (!self) co_return;
  }

  // Read after the wait, and one snapshot serves the question and the options, so they are
  // translated for the same set of languages.
  const Langs l = langs();
  std::vector<std::string> targets;
  for (const std::string& lang : l.room)
    if (lang != l.presenter) targets.push_back(lang);

  // The versions of one text by language; a language whose translation failed is left out. An
  // option that is a plain yes or no carries the fixed text of each language that has one.
  auto all = [&](std::string text, bool option) -> QCoro::Task<TextMap> {
    // The closure refers to locals of open by reference. That holds because each call is awaited
    // before open moves on.
    TextMap versions;
    versions[l.presenter] = text;
    for (const std::string& target : targets) {
      std::optional<std::string> fixed;
      // A target with the presenter's base language keeps the typed word: a presenter writing in
      // "es" who types "Yes" gets "Yes" for "es-MX" too, while "fr" gets "Oui".
      if (option && Lang::base(target) != Lang::base(l.presenter))
        fixed = PollDraft::fixedAnswer(text, l.presenter, target);
      if (fixed) {
        versions[target] = *fixed;
        continue;
      }
      std::optional<std::string> t = co_await tr(text, l.presenter, target);
      if (!self) co_return versions;
      if (t) versions[target] = *t;
    }
    co_return versions;
  };

  PollFull poll;
  poll.id = freshPollId();
  poll.type = draft.kind;
  poll.question = co_await all(trimmedWhitespaceAndNewlines(draft.question), false);
  if (!self) co_return;
  if (hasOptions(draft.kind)) {
    const std::vector<std::string> clean = draft.cleanOptions();
    for (std::size_t i = 0; i < clean.size() && i < 5; ++i) {
      PollFull::Option option;
      // Ids follow the position among the cleaned options, so a blank entry leaves no gap: "Red",
      // "", "Blue" become o1 and o2.
      option.id = "o" + std::to_string(i + 1);
      option.texts = co_await all(clean[i], true);
      if (!self) co_return;
      poll.options.push_back(std::move(option));
    }
  }
  if (draft.kind == PollKind::multi && draft.maxChoices) {
    // Kept between 1 and the number of options: with three options, 9 becomes 3 and 0 becomes 1.
    poll.maxChoices = std::min<std::int64_t>(static_cast<std::int64_t>(poll.options.size()),
                                             std::max<std::int64_t>(*draft.maxChoices, 1));
  }
  if (draft.duration > 0) poll.duration = draft.duration;
  poll.state = "open";

  // The session this open began in has ended: its poll belongs to no room now.
  if (generation != generation_) {
    // Cleared on this path as well, or no poll could be opened in the next session.
    setIsOpening(false);
    co_return;
  }

  // Noted whether the old poll was open or closed, so that restore will not bring it back over the
  // newer one.
  if (active_) superseded_.insert(active_->id);
  if (active_ && isOpen()) {
    std::optional<PollTally> last;
    if (tally_ && tally_->id == active_->id) last = tally_;
    // Taken before the setters below overwrite these members. replacedBy lets undelivered find the
    // poll to bring back if the new one never arrives.
    closing_[active_->id] = Closing{*active_, presenterWords_, hidden_, std::move(last), poll.id};
  }

  PollTally fresh;
  fresh.id = poll.id;
  fresh.state = "open";
  setActive(poll);
  setTally(fresh);
  setHidden({});
  setPresenterWords({});
  queuedWords_.clear();
  // Words under way belong to the previous poll. Forgetting them lets the same answers be queued
  // afresh for this one.
  wordsInFlight_.clear();

  std::vector<std::string> codes;
  for (const auto& [lang, text] : poll.question) codes.push_back(lang);
  trace("poll open " + poll.id + " " + std::string(toString(poll.type)) + " in " + join(codes, ","));
  assignIfChanged(unsent_, std::optional<std::string>(), this, &PollModel::unsentChanged);
  // Sent after the new state is in place and the old notice is cleared. Should undelivered be
  // called from within send, it finds this poll active and the notice it sets remains.
  send(PresenterMessage{PresenterMessage::PollOpen{poll}});
  setIsOpening(false);
}

// ---- tallies -----------------------------------------------------------------------------------

void PollModel::apply(const PollTally& tally) {
  // Replaced polls are looked up first: their late tallies must complete their own record and
  // leave the display of the active poll alone.
  if (auto it = closing_.find(tally.id); it != closing_.end()) {
    reached_.insert(tally.id);
    if (tally.state == "open") {
      it->second.last = tally;  // kept for the record only; the active poll is not touched
      return;
    }
    // Taken out of closing_ before finalize, whose signal and callback may look at the model again
    // and should no longer find this poll waiting.
    Closing replaced = std::move(it->second);
    closing_.erase(it);
    finalize(std::move(replaced.poll), tally, replaced.presenterWords, replaced.hidden);
    return;
  }
  if (!active_ || active_->id != tally.id) return;
  reached_.insert(tally.id);

  // Read before the state is overwritten; the change from open to closed is what triggers the
  // record below, so a repeated closing tally adds no second one.
  const bool wasOpen = isOpen();
  setTally(tally);
  PollFull poll = *active_;
  poll.state = tally.state;
  poll.closesAt = tally.closesAt;
  setActive(std::move(poll));

  if (tally.state == "open" && milestoneFired_.count(tally.id) == 0) {
    const std::int64_t n = attendees();
    // Half is tested in whole numbers: with 7 attendees, 3 votes give 6 and do not fire, 4 give 8
    // and do. milestoneFired_ limits this to once per poll.
    if (n > 0 && 2 * tally.total >= n) {
      milestoneFired_.insert(tally.id);
      onMilestone("Half the room voted \u00B7 " + std::to_string(tally.total) + (tally.total == 1 ? " vote" : " votes"));
    }
  }

  if (active_->type == PollKind::wordcloud) cluster(tally.freeText.value_or(std::vector<PollTally::FreeText>{}));

  if (wasOpen && tally.state != "open") {
    finalize(*active_, tally, presenterWords_, hidden_);
    // The closing of one poll starts the next scripted one, if any is queued.
    openNextE2E();
  }
}

void PollModel::undelivered(const std::string& pollId) {
  // A report about a poll since replaced or closed changes nothing.
  if (!active_ || active_->id != pollId || !isOpen()) return;
  trace("poll " + pollId + " did not reach the room");
  assignIfChanged(unsent_,
                  std::optional<std::string>("The poll didn't reach the room: the connection to it is down. "
                                             "Open it again once it is back."),
                  this, &PollModel::unsentChanged);
  // The room still runs the poll this one would have replaced.
  auto it = std::find_if(closing_.begin(), closing_.end(), [&](const auto& c) { return c.second.replacedBy == pollId; });
  if (it != closing_.end()) {
    Closing previous = std::move(it->second);
    closing_.erase(it);
    // The earlier poll is current again, so restore must accept it once more. Its tally, hidden
    // words and presenter forms return as they stood when it was replaced.
    superseded_.erase(previous.poll.id);
    setActive(std::move(previous.poll));
    setTally(std::move(previous.last));
    setHidden(std::move(previous.hidden));
    setPresenterWords(std::move(previous.presenterWords));
    return;
  }
  setActive(std::nullopt);
  setTally(std::nullopt);
  setHidden({});
  setPresenterWords({});
}

void PollModel::restore(const PollFull& poll, const std::optional<PollTally>& tally) {
  if (superseded_.count(poll.id) != 0) {
    // Its tally still counts for its own record while it waits for the room's closing one.
    if (tally && closing_.count(poll.id) != 0) apply(*tally);
    return;
  }
  // The room knows this poll, so it counts as run and finishOpen will record it even if no further
  // tally comes.
  reached_.insert(poll.id);
  if (active_ && active_->id == poll.id) {
    // Goes through apply so that a closing that happened in the meantime is recorded.
    if (tally) apply(*tally);
    return;
  }
  setActive(poll);
  setTally(tally);
  setHidden({});
  setPresenterWords({});
  if (poll.type == PollKind::wordcloud) {
    cluster(tally && tally->freeText ? *tally->freeText : std::vector<PollTally::FreeText>{});
  }
}

// Builds the record and puts it last in the history. words and hidden may refer to the model's own
// members; they are copied into the record before the signal lets other code change them.
void PollModel::finalize(PollFull poll, const PollTally& tally, const std::map<std::string, std::string>& words,
                         const std::set<std::string>& hidden) {
  PollRecord record;
  poll.state = "closed";
  const bool wordCloud = poll.type == PollKind::wordcloud;
  record.poll = std::move(poll);
  record.tally = tally;
  if (wordCloud) {
    record.presenterWords = words;
    if (!hidden.empty()) record.hidden = std::vector<std::string>(hidden.begin(), hidden.end());  // sorted
  }
  std::vector<PollRecord> next = history_;
  // A poll recorded before under the same id is replaced, so the history holds one record per
  // poll.
  std::erase_if(next, [&](const PollRecord& r) { return r.poll.id == record.poll.id; });
  next.push_back(record);
  history_ = std::move(next);
  recordedThisSession_.insert(record.poll.id);
  // Emitted once the history is complete. closeOpen waits on this signal and then checks what is
  // still outstanding.
  emit historyChanged();
  onClosed(record);
}

void PollModel::finishReplaced() {
  // Emptied before the loop, because finalize runs outside code that may come back to closing_
  // while the records are made.
  std::map<std::string, Closing> replaced = std::move(closing_);
  closing_.clear();
  for (auto& [id, c] : replaced) {
    // Replaced before the room ever spoke of it: no phone saw it, so the talk did not run it.
    if (reached_.count(id) == 0) {
      trace("poll " + id + " never reached the room; not recorded");
      continue;
    }
    // The last open tally stands in for the missing closing one; without any, the record starts
    // from an empty tally.
    PollTally last = c.last.value_or(PollTally{});
    last.id = id;
    last.state = "closed";
    finalize(std::move(c.poll), last, c.presenterWords, c.hidden);
  }
}

void PollModel::finishOpen() {
  // Replaced polls go first, so that they come before the current one in the history.
  finishReplaced();
  if (!isOpen()) return;
  // A poll the room never reported is cleared from the display and leaves no record.
  if (reached_.count(active_->id) == 0) {
    trace("poll " + active_->id + " never reached the room; not recorded");
    setActive(std::nullopt);
    setTally(std::nullopt);
    setHidden({});
    setPresenterWords({});
    return;
  }
  PollTally last;
  if (tally_ && tally_->id == active_->id) {
    last = *tally_;
  } else {
    last.id = active_->id;
  }
  last.state = "closed";
  // The display is marked closed before the record is made, so listeners to the history see a
  // closed poll, not one still running.
  setTally(last);
  PollFull poll = *active_;
  poll.state = "closed";
  setActive(std::move(poll));
  finalize(*active_, last, presenterWords_, hidden_);
}

QCoro::Task<> PollModel::closeOpen(std::chrono::milliseconds wait) {
  if (!isOpen() && closing_.empty()) co_return;
  QPointer<PollModel> self(this);
  // Held as a copy, because another poll may become active during the wait.
  const std::optional<std::string> id = isOpen() ? std::optional<std::string>(active_->id) : std::nullopt;
  const std::uint64_t generation = generation_;
  // Replaced polls were closed by the room when the newer one opened; only their tallies are awaited.
  if (id) send(PresenterMessage{PresenterMessage::PollClose{*id}});
  // The room's closing tallies record the polls through apply.
  auto waiting = [&] { return (id && active_ && active_->id == *id && isOpen()) || !closing_.empty(); };
  // One deadline for the whole wait, so several records do not extend it: with 3000 ms, a record
  // after 1200 leaves 1800 for the rest.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (waiting()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    (void)co_await firedWithin(this, &PollModel::historyChanged, left);
    // After a reset the polls awaited here are no longer this session's, so nothing more is
    // recorded.
    if (!self || generation != generation_) co_return;
  }
  // Records whatever the room did not close in time, from the last known counts.
  finishOpen();
}

// Ends the session. An active poll that is still open is dropped without a record, so closeOpen or
// finishOpen has to run first where one is wanted. The history and the translation cache are kept.
void PollModel::reset() {
  // A replaced poll the room ran is recorded, never dropped, even when its closing tally never came.
  finishReplaced();
  // Makes an open, a scripted delay or a word translation begun earlier stop at its next check.
  ++generation_;
  assignIfChanged(unsent_, std::optional<std::string>(), this, &PollModel::unsentChanged);
  setActive(std::nullopt);
  setTally(std::nullopt);
  setHidden({});
  setPresenterWords({});
  closing_.clear();
  queuedWords_.clear();
  wordsInFlight_.clear();
  milestoneFired_.clear();
  reached_.clear();
  superseded_.clear();
  recordedThisSession_.clear();
  assignIfChanged(openedDrafts_, std::set<Uuid>{}, this, &PollModel::openedDraftsChanged);
}

// ---- word clouds -------------------------------------------------------------------------------

void PollModel::cluster(const std::vector<PollTally::FreeText>& items) {
  for (const PollTally::FreeText& item : items) {
    // A tally may repeat answers seen before; those with a presenter form or already queued are
    // passed over.
    if (presenterWords_.count(item.text) != 0 || wordsInFlight_.count(item.text) != 0) continue;
    wordsInFlight_.insert(item.text);
    queuedWords_.push_back(item);
  }
  // One loop at a time. A running one picks up what was just queued when it finishes its batch.
  if (translatingWords_) return;
  if (queuedWords_.empty() || !active_) return;
  // Set before the call, because a QCoro task starts running at once, up to its first wait.
  translatingWords_ = true;
  translateWords(active_->id, generation_);
}

QCoro::Task<> PollModel::translateWords(std::string pollId, std::uint64_t generation) {
  QPointer<PollModel> self(this);
  // Tests self first; the members may be read only while the model lives.
  auto stillOurs = [&] { return self && generation == generation_ && active_ && active_->id == pollId; };

  while (!queuedWords_.empty()) {
    if (!stillOurs()) break;
    std::vector<PollTally::FreeText> batch = std::move(queuedWords_);
    // A moved-from vector has no guaranteed content, and the loop condition relies on this one
    // being empty.
    queuedWords_.clear();
    // Read again for each batch, so a language that joined the room is served from the next batch
    // on.
    const Langs l = langs();
    std::map<std::string, TextMap> words;
    bool abandoned = false;

    for (const PollTally::FreeText& item : batch) {
      std::optional<std::string> presenterForm = co_await tr(item.text, item.lang, l.presenter);
      if (!self) co_return;
      std::string canonical = wordCanonical(presenterForm.value_or(item.text));
      // Normalizing may leave nothing of an answer; the raw text then stands in, so the word
      // always has a label.
      if (canonical.empty()) canonical = item.text;

      for (const std::string& lang : l.room) {
        std::string value;
        if (lang == l.presenter) {
          value = wordCanonical(canonical);
        } else {
          std::optional<std::string> t = co_await tr(canonical, l.presenter, lang);
          if (!self) co_return;
          // Without a translation, readers of the answer's own language see what was typed and the
          // others see the presenter's form.
          value = wordCanonical(t ? *t : (lang == item.lang ? item.text : canonical));
        }
        if (value.empty()) value = item.text;
        words[lang][item.text] = value;
      }

      // The translations above may have taken a while. If the poll has changed, neither this word
      // nor the rest of the batch is stored or sent.
      if (!stillOurs()) {
        abandoned = true;
        break;
      }
      std::map<std::string, std::string> next = presenterWords_;
      next[item.text] = canonical;
      // Stored word by word, so the presenter's clusters merge as forms arrive, while the room
      // gets one message per batch. If "Hund" and "dog" both yield "dog", their counts join in one
      // row.
      setPresenterWords(std::move(next));
    }
    if (abandoned) break;
    if (stillOurs() && !words.empty()) {
      send(PresenterMessage{PresenterMessage::PollTranslations{pollId, std::move(words), std::nullopt}});
    }
  }
  // Reached from the breaks as well, so that a later cluster call can start a new loop.
  if (self) translatingWords_ = false;
}

// Hides or shows a cluster by changing the texts of its answers in hidden_, not by its label.
void PollModel::toggleHidden(const PollRow& row) {
  if (!active_) return;
  std::set<std::string> next = hidden_;
  if (row.hidden) {
    for (const std::string& w : row.words) next.erase(w);
  } else {
    next.insert(row.words.begin(), row.words.end());
  }
  setHidden(next);
  // Carries the complete list, not the change, so an empty list means that nothing is hidden any
  // more.
  send(PresenterMessage{PresenterMessage::PollTranslations{
      active_->id, std::nullopt, std::vector<std::string>(hidden_.begin(), hidden_.end())}});
}

// ---- agents ------------------------------------------------------------------------------------

json::Json PollModel::describe(const PollFull& poll, const std::optional<PollTally>& tally,
                               const std::map<std::string, std::string>& words, const std::set<std::string>& hidden,
                               const std::string& lang) {
  // Built from the same rows the poll views use, so labels and percentages agree with them.
  json::Json results = json::Json::array();
  for (const PollRow& row : PollMath::rows(poll, tally, lang, words, hidden)) {
    results.push_back({{"label", row.label}, {"count", row.count}, {"percent", row.percent}, {"hidden", row.hidden}});
  }
  return {{"id", poll.id},
          {"type", std::string(toString(poll.type))},
          {"question", poll.questionText(lang)},
          {"state", poll.state.value_or("open")},
          {"total", tally ? tally->total : 0},
          {"results", std::move(results)}};
}

json::Json PollModel::mcpSnapshot(const std::string& lang) const {
  json::Json closed = json::Json::array();
  for (const PollRecord& record : history_) {
    const std::vector<std::string> hiddenList = record.hidden.value_or(std::vector<std::string>{});
    closed.push_back(describe(record.poll, record.tally, record.presenterWords.value_or(std::map<std::string, std::string>{}),
                              std::set<std::string>(hiddenList.begin(), hiddenList.end()), lang));
  }
  json::Json out = json::Json::object();
  out["closed"] = std::move(closed);
  // A closed poll stays active until it is replaced or cleared, so it can appear here and under
  // "closed" at once.
  if (active_) out["current"] = describe(*active_, tally_, presenterWords_, hidden_, lang);
  return out;
}

// ---- scripted polls ----------------------------------------------------------------------------

void PollModel::queueE2E(const std::string& text) {
  json::Json value;
  try {
    value = json::parse(text);
  } catch (const json::DecodingError&) {
    return;
  }
  try {
    if (value.is_array()) {
      // Replaces the queue. The assignment comes after the decoding, so input that fails to decode
      // leaves the earlier queue as it was.
      e2eQueue_ = json::decodeAs<std::vector<PollDraft>>(value);
    } else {
      e2eQueue_ = {json::decodeAs<PollDraft>(value)};
    }
  } catch (const json::DecodingError&) {
  }
}

// Reads seconds and answers milliseconds: "1.5" gives 1500, "-1" gives 0, and "2s" gives the
// fallback of 800 because the whole text must be a number.
std::int64_t PollModel::e2eDelayMs(const std::optional<std::string>& text) {
  constexpr std::int64_t fallback = 800;
  if (!text || text->empty()) return fallback;
  double seconds = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [ptr, ec] = std::from_chars(begin, end, seconds);
  // from_chars also accepts "inf" and "nan", hence the test for a finite value.
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds)) return fallback;
  const double ms = std::trunc(seconds * 1000.0);
  // 2^63 is the first double past the range of a 64-bit count.
  if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) return fallback;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(ms));
}

void PollModel::openNextE2E() {
  if (e2eQueue_.empty() || isOpen()) return;
  PollDraft draft = e2eQueue_.front();
  // Removed before the delay starts, so that another call during it takes the following draft.
  e2eQueue_.erase(e2eQueue_.begin());
  openAfterDelay(std::move(draft), e2eDelayMs(environment("QUORVELLA_E2E_POLL_DELAY")), generation_);
}

QCoro::Task<> PollModel::openAfterDelay(PollDraft draft, std::int64_t ms, std::uint64_t generation) {
  QPointer<PollModel> self(this);
  Sleep pause = sleep;
  co_await pause(std::chrono::milliseconds(ms));
  // A reset during the delay cancels the scripted poll; it is not put back in the queue.
  if (!self || generation != generation_) co_return;
  // open checks the draft again and ignores it when invalid or when another open is under way.
  co_await open(std::move(draft));
}

}  // namespace qv
