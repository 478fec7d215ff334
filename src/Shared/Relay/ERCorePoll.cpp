// The room's live poll: opening, closing and voting, the views and tallies with their throttled
// flush, the presenter's word translations, and meetings between attendees who answered alike.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERPollText.h"
#include "Shared/Relay/ERQnaViews.h"
#include "Shared/Relay/ERQueue.h"

namespace qv::relay {

namespace {

// Counts the entries read for one language in one message, not those stored.
constexpr std::size_t kTranslationsPerLang = 500;
constexpr std::size_t kTranslationMax = 60;
// Limits the list built by pollPeers, and with it whom onPollMeet accepts as a peer.
constexpr std::size_t kPollPeersMax = 20;

const ERProfile* profileOf(const ERRoom& room, std::string_view uid) {
  auto a = room.attendee(uid);
  return a && a->profile ? &*a->profile : nullptr;
}

// Having no profile counts as not opted in.
bool optedIn(const ERRoom& room, std::string_view uid) {
  const ERProfile* p = profileOf(room, uid);
  return p != nullptr && p->pollPeers;
}

bool namesPoll(const ERJ* id, const ERPoll& poll) {
  return id != nullptr && id->isStr() && *id->str() == poll.id;
}

// Replaces the room's poll. The new one is parsed before anything else is touched, so a poll that
// fails to parse only reports an error to the presenter and the running poll carries on.
void onPollOpen(ERCore& core, ERRoom& room, const ERJ& message) {
  const std::int64_t now = core.nowMs();
  std::shared_ptr<ERPoll> poll;
  try {
    poll = erParsePoll(message["poll"], now);
  } catch (const ERPollError& e) {
    core.sendP(room, ERJ::o({{"type", "error"}, {"message", e.what()}}));
    return;
  }
  // The local copy keeps the old poll alive after room.poll is overwritten further down.
  if (auto old = room.poll) {
    // The room sees the old poll's final state while it is still the room's poll.
    if (old->open()) core.closePoll(room, old);
    // Needed even when the old poll was closed long ago: a late word translation may have left a
    // flush scheduled on it.
    old->cancelTimers();
  }
  room.poll = poll;
  if (poll->closesAt) {
    std::weak_ptr<ERRoom> weakRoom = core.room(room.slug);
    std::weak_ptr<ERPoll> weakPoll = poll;
    // Uses the same "now" the poll was parsed with, so the delay matches the stated end: with now
    // at 1,000,000 and closesAt at 1,060,000 the timer runs 60,000 ms. It holds room and poll
    // weakly and checks that the engine still has this very room.
    poll->closeTimer =
        core.after(std::chrono::milliseconds(*poll->closesAt - now), [&core, weakRoom, weakPoll] {
          auto r = weakRoom.lock();
          auto p = weakPoll.lock();
          if (!r || !p || core.room(r->slug) != r) return;
          // Dropped before closePoll so that closePoll does not cancel the timer it is being
          // called from.
          p->closeTimer.reset();
          core.closePoll(*r, p);
        });
  }
  // Sent directly instead of through schedulePollFlush, so the new poll appears without waiting
  // for the throttle.
  core.flushPoll(room);
}

void onPollVote(ERCore& core, ERRoom& room, const std::string& uid, const ERJ& message,
                const ERCore::Conn& conn) {
  auto attendee = room.attendee(uid);
  if (!attendee) return;
  auto toast = [&](std::string_view text) { core.send(conn, ERCore::toast("error", text)); };
  if (!attendee->profile) return toast("profile required");

  // The close timer may not have run yet.
  if (auto p = room.poll; p && p->open() && p->closesAt && core.nowMs() >= *p->closesAt)
    core.closePoll(room, p);

  // Read after the deadline check above, so a vote arriving past closesAt sees the poll already
  // closed and gets "poll closed", even if the timer is late.
  const auto poll = room.poll;
  if (!poll || !namesPoll(message["id"], *poll) || !poll->open()) return toast("poll closed");
  auto choice = erParseChoice(*poll, message["choice"]);
  if (!choice) return toast("invalid vote");
  // Only a vote that would otherwise count takes a token.
  if (!conn->takeVoteToken(core.nowMs())) return toast("slow down");

  // Votes are keyed by uid, so an attendee has one vote and voting again changes it. The language
  // is the voter's at the moment of voting.
  poll->votes.set(uid, std::move(*choice));
  poll->voteLang[uid] = attendee->profile->lang;
  core.schedulePollFlush(room);
}

void onPollClose(ERCore& core, ERRoom& room, const ERJ& message) {
  // Only the poll it names: a close for an earlier poll is stale.
  if (auto poll = room.poll; poll && namesPoll(message["id"], *poll)) core.closePoll(room, poll);
}

// Accepts words for a closed poll as well as an open one; only the poll id has to match. New
// translations are added to those stored earlier, whereas the hidden list replaces its
// predecessor.
void onPollTranslations(ERCore& core, ERRoom& room, const ERJ& message) {
  const auto poll = room.poll;
  if (!poll || !namesPoll(message["id"], *poll)) return;

  const ERJ* words = message["words"];
  if (words && (words->isObj() || words->isArr())) {
    for (const auto& [key, value] : erEntries(words)) {
      if (!value.isObj() && !value.isArr()) continue;
      // A rejected code ends the message here; languages applied before it stay.
      const std::string lang = normLang(std::string_view(key));
      auto& map = poll->words[lang];
      std::size_t taken = 0;
      for (const auto& [answerKey, text] : erEntries(&value)) {
        // Skipped entries count too: of 600 entries only the first 500 are looked at, even if some
        // of those were empty.
        if (taken++ == kTranslationsPerLang) break;
        // Answers are normalised on both paths, here and in the hidden list below, so the two
        // refer to an answer by the same form of its text.
        std::string answer = ERPollText::normalize(answerKey);
        const std::string* s = text.str();
        const std::string_view translated = s ? erSlice(erTrim(*s), kTranslationMax) : std::string_view();
        if (!answer.empty() && !translated.empty()) map[std::move(answer)] = std::string(translated);
      }
    }
  }

  // An array is the complete new list: an empty one unhides everything, while a missing or
  // non-array value leaves the old list alone.
  if (const ERJ* hidden = message["hidden"]; hidden && hidden->isArr()) {
    poll->hidden.clear();
    for (const ERJ& h : *hidden->arr()) {
      const std::string* s = h.str();
      if (s == nullptr) continue;
      std::string answer = ERPollText::normalize(*s);
      if (!answer.empty()) poll->hidden.insert(std::move(answer));
    }
  }
  core.schedulePollFlush(room);
}

}  // namespace

void ERCore::registerPollArea() {
  presenterHandlers["poll.open"] = [this](ERRoom& room, const ERJ& m) { onPollOpen(*this, room, m); };
  presenterHandlers["poll.close"] = [this](ERRoom& room, const ERJ& m) { onPollClose(*this, room, m); };
  presenterHandlers["poll.translations"] = [this](ERRoom& room, const ERJ& m) {
    onPollTranslations(*this, room, m);
  };
  attendeeHandlers["poll.vote"] = [this](ERRoom& room, const std::string& uid, const ERJ& m,
                                         const Conn& conn) { onPollVote(*this, room, uid, m, conn); };
}

// ---- opening, closing, flushing ----------------------------------------------------------

void ERCore::closePoll(ERRoom& room, const std::shared_ptr<ERPoll>& poll) {
  if (!poll->open()) return;
  poll->state = "closed";
  if (poll->closeTimer) poll->closeTimer->cancel();
  poll->closeTimer.reset();
  // A poll that is no longer the room's is closed quietly: flushPoll sends whatever room.poll is,
  // which would be a different poll.
  if (room.poll != poll) return;
  flushPoll(room);
  // Voters who opted in now see who answered alike.
  const std::vector<std::string> voters = poll->votes.keys();
  for (const std::string& uid : voters)
    if (optedIn(room, uid)) pushMeet(room, uid);
}

// One attendee's view of the poll. Question, options, remaining time and results depend only on
// the language and are shared through the cache; the own vote is added per uid. For 300 attendees
// in 3 languages that means 3 bases and 300 views. The cache belongs to one pass over one poll
// state: kept longer, it would serve old results and an old remaining time.
ERJ ERCore::pollView(const ERRoom& room, const ERPoll& poll, const std::string& uid,
                     PollViewCache& cache) const {
  const std::string& lang = erLangOf(room, uid);
  auto at = cache.find(lang);
  if (at == cache.end()) {
    PollViewBase base;
    base.question = erPickText(poll.question, lang, room.presenterLang);
    ERJ::Array options;
    for (const auto& o : poll.options)
      options.push_back(ERJ::o({{"id", o.id}, {"text", erPickText(o.texts, lang, room.presenterLang)}}));
    base.options = ERJ(std::move(options));
    // Remaining time, never negative: with closesAt 90,000 it is 30,000 at time 60,000 and 0 at
    // time 95,000, when the deadline has passed but the close has not run yet.
    if (poll.open() && poll.closesAt) base.closesIn = std::max<std::int64_t>(0, *poll.closesAt - nowMs());
    // Left unset while the poll is open, so attendees cannot see how others vote before they vote
    // themselves; the presenter gets the running tally from flushPoll instead.
    if (!poll.open()) base.results = poll.wordCloud() ? erLocalizedWords(poll, lang) : erOptionCounts(poll);
    at = cache.emplace(lang, std::move(base)).first;
  }
  const PollViewBase& base = at->second;
  return ERJ::o({{"id", poll.id},
                 {"type", poll.type},
                 {"question", base.question},
                 {"options", base.options},
                 {"maxChoices", poll.maxChoices ? std::optional<ERJ>(*poll.maxChoices) : std::nullopt},
                 {"state", poll.state},
                 {"closesAt", poll.closesAt ? std::optional<ERJ>(*poll.closesAt) : std::nullopt},
                 {"closesIn", base.closesIn ? std::optional<ERJ>(*base.closesIn) : std::nullopt},
                 {"resultsVisible", !poll.open()},
                 {"myVote", poll.votes.get(uid)},
                 {"results", base.results},
                 {"total", poll.votes.size()}});
}

// Sends the current state to all online attendees and the presenter right now. Dropping a
// scheduled flush avoids sending the same state twice, and stamping lastFlush makes the throttle
// count from this send, whoever asked for it.
void ERCore::flushPoll(ERRoom& room) {
  const auto poll = room.poll;
  if (!poll) return;
  if (poll->flushTimer) poll->flushTimer->cancel();
  poll->flushTimer.reset();
  poll->lastFlush = nowMs();
  PollViewCache cache;
  eachOnline(room, [&](ERAttendee& a) {
    sendFrame(a, textFrame(ERJ::o({{"type", "poll.update"}, {"poll", pollView(room, *poll, a.uid, cache)}})));
  });
  sendP(room, ERJ::o({{"type", "poll.tally"}, {"tally", erPollTally(*poll)}}));
}

// Votes and translations go through here, so many changes within one gap become a single flush. If
// the last flush was 200 ms ago the wait is flushGapMs less 200; if it is longer ago than the gap,
// the wait is 0. A timer already running will pick up the newest state anyway.
void ERCore::schedulePollFlush(ERRoom& room) {
  const auto poll = room.poll;
  if (!poll || poll->flushTimer) return;
  const std::int64_t delay = std::max<std::int64_t>(0, poll->lastFlush + ERPoll::flushGapMs - nowMs());
  std::weak_ptr<ERRoom> weakRoom = this->room(room.slug);
  std::weak_ptr<ERPoll> weakPoll = poll;
  poll->flushTimer = after(std::chrono::milliseconds(delay), [this, weakRoom, weakPoll] {
    auto r = weakRoom.lock();
    auto p = weakPoll.lock();
    if (!r || !p || this->room(r->slug) != r) return;
    p->flushTimer.reset();
    // A poll opened in the meantime has had its own flush, so the old poll's timer must not
    // trigger another.
    if (r->poll == p) flushPoll(*r);
  });
}

// ---- poll peers ----------------------------------------------------------------------------

std::optional<ERJ> ERCore::pollPeers(const ERRoom& room, const std::string& uid) const {
  const auto& poll = room.poll;
  if (!poll || poll->open()) return std::nullopt;
  const ERJ* own = poll->votes.get(uid);
  const ERProfile* viewer = profileOf(room, uid);
  if (own == nullptr || viewer == nullptr || !viewer->pollPeers) return std::nullopt;

  // Votes are compared by key, and the cap counts only people actually added, so voters with other
  // answers or without opt-in use up no places.
  const std::string key = erChoiceKey(*own);
  ERJ::Array people;
  for (const std::string& other : poll->votes.keys()) {
    if (people.size() == kPollPeersMax) break;
    if (other == uid || erChoiceKey(*poll->votes.get(other)) != key) continue;
    const ERProfile* p = profileOf(room, other);
    if (p == nullptr || !p->pollPeers) continue;
    people.push_back(ERJ::o(
        {{"uid", p->uid}, {"name", p->name}, {"avatar", p->avatar}, {"color", p->color}, {"lang", p->lang}}));
  }
  if (people.empty()) return std::nullopt;
  return ERJ::o({{"pollId", poll->id},
                 {"question", erPickText(poll->question, viewer->lang, room.presenterLang)},
                 {"answer", erAnswerText(*poll, *own, viewer->lang, room.presenterLang)},
                 {"people", ERJ(std::move(people))}});
}

// Refreshes the lists of the other voters who opted in, since the changed profile may now appear
// in, vanish from or look different in them. The person whose profile changed is not pushed to
// here.
void ERCore::pollProfileChanged(ERRoom& room, const std::string& uid) {
  const auto poll = room.poll;
  if (!poll || poll->open() || !poll->votes.contains(uid)) return;
  const std::vector<std::string> voters = poll->votes.keys();
  for (const std::string& other : voters)
    if (other != uid && optedIn(room, other)) pushMeet(room, other);
}

// The poll counterpart of onMeetRequest: the poll must be the room's current one and closed, and
// the two must be listed as peers. Refusals go to the uid rather than to one connection.
void ERCore::onPollMeet(ERRoom& room, const std::string& uid, const ERJ& message) {
  auto refuse = [&](std::string_view text) { sendUid(room, uid, toast("error", text)); };
  const ERJ* to = message["toUid"];
  const std::string peer = to && to->isStr() ? *to->str() : std::string();
  const ERProfile* requester = profileOf(room, uid);
  if (requester == nullptr || peer.empty() || peer == uid || profileOf(room, peer) == nullptr)
    return refuse("cannot meet");

  const auto poll = room.poll;
  if (!poll || !namesPoll(message["pollId"], *poll) || poll->open()) return refuse("poll closed");

  bool connected = false;
  if (auto peers = pollPeers(room, uid))
    for (const ERJ& p : *(*peers)["people"]->arr()) connected = connected || *p["uid"]->str() == peer;
  if (!connected) return refuse("you are not connected by this poll");

  if (answerLiveMatch(room, uid, peer)) return;

  const ERJ* vote = poll->votes.get(uid);
  if (vote == nullptr) return refuse("cannot meet");
  auto match = newMatch(room, uid, peer);
  match->pollId = poll->id;
  // The link texts are fixed now because the room's poll can be replaced while the match lives on.
  // Both sides' languages and the presenter's are covered, each once: "de", "de" and "en" give two
  // texts. jobFor needs the presenter's, matchView the viewers'.
  for (const std::string& lang : {erLangOf(room, uid), erLangOf(room, peer), room.presenterLang}) {
    if (match->linkTexts.contains(lang)) continue;
    match->linkTexts[lang] = erPickText(poll->question, lang, room.presenterLang) + " \u00b7 " +
                             erAnswerText(*poll, *vote, lang, room.presenterLang);
  }
  room.matches.set(match->id, match);

  pushMeet(room, uid);
  pushMeet(room, peer);
  sendUid(room, peer,
          toast("info", "\U0001F44B " + (requester->name.empty() ? std::string("?") : requester->name)));
}

}  // namespace qv::relay
