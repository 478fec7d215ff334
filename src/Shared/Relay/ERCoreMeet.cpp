// Meet matches between attendees, the icebreakers of accepted pairs, and reaction bursts.

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERIcebreakers.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/ERVisibility.h"

namespace qv::relay {

namespace {

// How long an accepted pair waits for the presenter's icebreakers before startIcebreakers' timer
// settles for the fallback: 150,000 ms is two and a half minutes.
constexpr std::chrono::milliseconds kIcebreakerWait{150'000};

// The question's text in a language: the original in its own language, else the stored
// translation as it is, else the original; "" without a question.
ERJ questionTextIn(const ERQuestion* q, std::string_view lang) {
  if (q == nullptr) return ERJ("");
  if (lang == q->originalLang) return ERJ(q->original);
  if (const ERJ* t = q->texts[lang]) return *t;
  return ERJ(q->original);
}

// Null covers both an unknown uid and an attendee without a profile. The pointer reaches into the
// attendee object, and the local shared_ptr is gone on return, so it is good only while the room
// still holds that attendee and the profile stays set.
const ERProfile* profileOfERCoreMeet(const ERRoom& room, std::string_view uid) {
  auto a = room.attendee(uid);
  return a && a->profile ? &*a->profile : nullptr;
}

// Someone without a profile is served in the presenter's language, so each caller gets a usable
// language key even for a uid that is not in the room.
std::string langOfUid(const ERRoom& room, std::string_view uid) {
  const ERProfile* p = profileOfERCoreMeet(room, uid);
  return p ? p->lang : room.presenterLang;
}

// Who stands for a side that has no profile (or is no attendee of the room).
ERProfile placeholderProfile(const ERRoom& room, const std::string& uid) {
  ERProfile p;
  p.uid = uid;
  p.name = "";
  p.avatar = "blob";
  p.color = "#999999";
  p.lang = room.presenterLang;
  return p;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string nameOrQuestionMark(const ERProfile* p) { return p && !p->name.empty() ? p->name : "?"; }

}  // namespace

// Finds the pair's current match whichever of them asked; answerLiveMatch relies on that when it
// then tests who the toUid is. Declined matches stay in room.matches but are skipped here, which
// is what lets a pair ask again after a refusal. This is a linear scan, and meetState runs it for
// each liker who has a profile.
std::shared_ptr<ERMatch> ERCore::liveMatch(const ERRoom& room, std::string_view a, std::string_view b) {
  const std::string key = erPairKey(a, b);
  for (const auto* m : room.matches.values())
    if ((*m)->status != "declined" && erPairKey((*m)->fromUid, (*m)->toUid) == key) return *m;
  return nullptr;
}

// Settles a request between two people who already have a live match; true means the caller must
// stop and create nothing. If A asked B and B now asks A, the pending match becomes accepted. If A
// merely asks again, or the match is accepted already, nothing changes and the sender just gets a
// fresh meet state.
bool ERCore::answerLiveMatch(ERRoom& room, const std::string& uid, const std::string& peer) {
  auto live = liveMatch(room, uid, peer);
  if (!live) return false;
  // The other side asked first: asking back accepts.
  if (live->status == "pending" && live->toUid == uid) {
    live->status = "accepted";
    // Runs before notifyMatch because the state pushed there carries the icebreakers and their
    // source, which this call sets.
    startIcebreakers(room, live);
    notifyMatch(room, *live);
  }
  pushMeet(room, uid);
  return true;
}

// Builds a match but does not store it. The caller fills in either questionId or pollId first and
// then puts it into room.matches, as onMeetRequest and onPollMeet do; the id is redrawn until no
// match in the room uses it.
std::shared_ptr<ERMatch> ERCore::newMatch(const ERRoom& room, const std::string& fromUid,
                                          const std::string& toUid) const {
  auto match = std::make_shared<ERMatch>();
  match->id = ERContent::rid(10);
  while (room.matches.contains(match->id)) match->id = ERContent::rid(10);
  match->fromUid = fromUid;
  match->toUid = toUid;
  match->createdAt = nowMs();
  return match;
}

// ---- meet state ------------------------------------------------------------------------------

ERJ ERCore::matchView(const ERRoom& room, const ERMatch& match, const std::string& viewerUid) const {
  const bool outgoing = viewerUid == match.fromUid;
  const std::string& otherUid = outgoing ? match.toUid : match.fromUid;
  const std::string lang = langOfUid(room, viewerUid);
  const ERProfile* found = profileOfERCoreMeet(room, otherUid);
  const ERProfile other = found ? *found : placeholderProfile(room, otherUid);
  const bool accepted = match.status == "accepted";
  const auto question = match.questionId.empty() ? nullptr : room.question(match.questionId);

  ERJ peer;
  bool masked = false;
  // The card has three levels. Acceptance reveals the peer in full; before that, the author of an
  // anonymous question is masked, and anybody else gets the public card. The mask uses "anon-"
  // plus the match id instead of the real uid, so the viewer can tell entries apart without
  // learning who asked.
  if (accepted) {
    peer = other.revealedJSON();
  } else if (question && question->anonymous && question->authorUid == otherUid) {
    masked = true;
    peer = ERJ::o({{"uid", "anon-" + match.id}, {"name", ""}, {"avatar", "anon"}, {"color", "#8a9bb8"},
                   {"lang", other.lang}});
  } else {
    peer = other.publicJSON();
  }

  // A poll match carries its own texts, so it needs no lookup in the room. A question match is
  // read from the current question and shows "" once that question is gone.
  ERJ text = match.pollId ? ERJ(erLinkText(match, lang)) : questionTextIn(question.get(), lang);

  ERJ icebreakers = ERJ(ERJ::Array{});
  // Lists are chosen by viewer language, then presenter language, then whichever entry comes
  // first. With lists in "de" and "en", a "fr" viewer in a room presented in "en" gets the "en"
  // list. Before acceptance the array stays empty and the source reads "none".
  if (accepted) {
    if (const ERJ* l = match.icebreakers[lang]) icebreakers = *l;
    else if (const ERJ* p = match.icebreakers[room.presenterLang]) icebreakers = *p;
    else if (!match.icebreakers.empty()) icebreakers = match.icebreakers.entries().front().second;
  }

  return ERJ::o({{"id", match.id},
                 {"status", match.status},
                 {"outgoing", outgoing},
                 {"peer", std::move(peer)},
                 {"peerMasked", masked},
                 {"questionId", match.questionId},
                 {"questionText", std::move(text)},
                 {"pollId", match.pollId ? std::optional<ERJ>(*match.pollId) : std::nullopt},
                 {"icebreakers", std::move(icebreakers)},
                 {"icebreakerSource", accepted ? match.source : std::string("none")},
                 {"createdAt", match.createdAt}});
}

// Builds the whole meet screen of one attendee from the room's current data; nothing is cached, so
// whoever changes likes, matches, votes or profiles has to call pushMeet for the people affected.
ERJ ERCore::meetState(const ERRoom& room, const std::string& uid) const {
  const std::string lang = langOfUid(room, uid);

  ERJ::Array likers;
  for (const auto* qp : room.questions.values()) {
    const ERQuestion& q = **qp;
    if (q.authorUid != uid || !ERVisibility::shown(q)) continue;
    ERJ::Array people;
    for (const std::string& liker : q.likes) {
      if (liker == uid) continue;
      const ERProfile* p = profileOfERCoreMeet(room, liker);
      // A liker with a live match appears under "matches" instead, so the same person is not
      // offered twice. After a decline liveMatch finds nothing and the liker is listed again.
      if (p == nullptr || liveMatch(room, uid, liker)) continue;
      people.push_back(p->publicJSON());
    }
    if (people.empty()) continue;
    likers.push_back(ERJ::o({{"questionId", q.id},
                             {"questionText", questionTextIn(&q, lang)},
                             {"people", ERJ(std::move(people))}}));
  }

  // Borrowed pointers: the room's map keeps owning the matches, so this vector must not outlive
  // the call.
  std::vector<const ERMatch*> mine;
  for (const auto* m : room.matches.values())
    if ((*m)->status != "declined" && ((*m)->fromUid == uid || (*m)->toUid == uid)) mine.push_back(m->get());
  // Newest first; the stable sort leaves matches created in the same millisecond in the order the
  // room lists them.
  std::stable_sort(mine.begin(), mine.end(),
                   [](const ERMatch* a, const ERMatch* b) { return a->createdAt > b->createdAt; });
  ERJ::Array matches;
  matches.reserve(mine.size());
  for (const ERMatch* m : mine) matches.push_back(matchView(room, *m, uid));

  return ERJ::o({{"likers", ERJ(std::move(likers))}, {"matches", ERJ(std::move(matches))},
                 {"pollPeers", pollPeers(room, uid)}});
}

// Sends the complete state rather than a change, so an extra call costs traffic but cannot leave
// the phone out of step. Unknown and offline attendees are skipped before the state is built.
void ERCore::pushMeet(ERRoom& room, const std::string& uid) {
  auto a = room.attendee(uid);
  if (!a || !a->online()) return;
  sendFrame(*a, textFrame(ERJ::o({{"type", "meet.update"}, {"meet", meetState(room, uid)}})));
}

// Call this only once the match is accepted: the toast names the other side outright, even when
// that side asked the question anonymously.
void ERCore::notifyMatch(ERRoom& room, const ERMatch& match) {
  for (const std::string* side : {&match.fromUid, &match.toUid}) {
    const std::string& other = *side == match.fromUid ? match.toUid : match.fromUid;
    sendUid(room, *side, toast("match", "🎉 " + nameOrQuestionMark(profileOfERCoreMeet(room, other))));
    pushMeet(room, *side);
  }
}

// ---- meet requests -----------------------------------------------------------------------

void ERCore::onMeetRequest(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn) {
  // Poll matches are asked for with a "pollId" and are not question matches.
  if (message["pollId"] != nullptr) return onPollMeet(room, uid, message);

  std::shared_ptr<ERQuestion> question;
  // A missing or non-string id, or one the room does not know, leaves the question null, and the
  // combined check below turns that into "cannot meet".
  if (const ERJ* qid = message["questionId"]; qid && qid->isStr()) question = room.question(*qid->str());

  std::optional<std::string> target;
  bool usable = true;
  // Without a "toUid" the request goes to the question's author, which is the liker's case. An
  // author has to name the liker: the default would be the author's own uid, and asking oneself is
  // refused below. A "toUid" that is not a string leaves the target empty and is refused too.
  if (const ERJ* to = message["toUid"]; ERJ::truthy(to)) {
    if (to->isStr()) target = *to->str();
    if (!question) usable = false;
  } else if (question) {
    target = question->authorUid;
  }

  const auto sender = room.attendee(uid);
  const auto targetAttendee = target ? room.attendee(*target) : nullptr;
  if (!usable || !target || !sender || !sender->profile || *target == uid || !targetAttendee ||
      !targetAttendee->profile) {
    send(conn, toast("error", "cannot meet"));
    return;
  }

  // The question is non-null here: a given "toUid" without one was marked unusable, and the
  // default target comes from the question itself. One side must be its author and the other one
  // of its likers; two people who merely liked the same question are not connected by it.
  const bool connected = (*target == question->authorUid && contains(question->likes, uid)) ||
                         (uid == question->authorUid && contains(question->likes, *target));
  if (!connected) {
    send(conn, toast("error", "you are not connected by this question"));
    return;
  }

  // Must come before newMatch, otherwise two people asking each other would end up with two
  // matches instead of one accepted match.
  if (answerLiveMatch(room, uid, *target)) return;

  auto match = newMatch(room, uid, *target);
  match->questionId = question->id;
  room.matches.set(match->id, match);

  pushMeet(room, uid);
  pushMeet(room, *target);
  // The toast has to hide as much as matchView does: when the sender wrote the question
  // anonymously it carries only the wave, while the masked card arrives with the meet state.
  const bool anonymousAsker = question->anonymous && question->authorUid == uid;
  sendUid(room, *target, toast("info", anonymousAsker ? std::string("👋") : "👋 " + nameOrQuestionMark(&*sender->profile)));
}

// Only the person who was asked can answer, and only while the match is pending, so a repeated or
// late answer is ignored and cannot turn a decline into an acceptance.
void ERCore::onMeetRespond(ERRoom& room, const std::string& uid, const ERJ& message) {
  const ERJ* id = message["matchId"];
  if (!id || !id->isStr()) return;
  auto match = room.match(*id->str());
  if (!match || match->toUid != uid || match->status != "pending") return;

  const bool accept = ERJ::truthy(message["accept"]);
  match->status = accept ? "accepted" : "declined";
  if (accept) {
    startIcebreakers(room, match);
    notifyMatch(room, *match);
  }
  pushMeet(room, match->fromUid);
  pushMeet(room, match->toUid);
}

// ---- icebreakers ---------------------------------------------------------------------------

ERJ ERCore::jobFor(const ERRoom& room, const ERMatch& match) const {
  ERJ question;
  if (match.pollId) {
    const std::string text = erLinkText(match, room.presenterLang);
    question = ERJ::o({{"id", *match.pollId}, {"text", text}, {"lang", room.presenterLang}, {"presenterText", text}});
  } else {
    const auto q = room.question(match.questionId);
    question = ERJ::o({{"id", match.questionId},
                       {"text", q ? q->original : std::string()},
                       {"lang", q ? q->originalLang : room.presenterLang},
                       {"presenterText", q ? std::optional<ERJ>(questionTextIn(q.get(), room.presenterLang))
                                           : std::nullopt}});
  }

  ERJ::Array people;
  std::vector<std::string> langs;
  for (const std::string* uid : {&match.fromUid, &match.toUid}) {
    const ERProfile* p = profileOfERCoreMeet(room, *uid);
    const std::string lang = langOfUid(room, *uid);
    people.push_back(ERJ::o({{"uid", *uid},
                             {"name", p && !p->name.empty() ? p->name : std::string("Guest")},
                             {"lang", lang},
                             {"tagline", p && p->tagline ? std::optional<ERJ>(*p->tagline) : std::nullopt}}));
    // Each language is requested once: two "de" attendees give ["de"], a "de" and an "en" attendee
    // give both, the requester's first.
    if (!contains(langs, lang)) langs.push_back(lang);
  }
  return ERJ::o({{"matchId", match.id},
                 {"question", std::move(question)},
                 {"people", ERJ(std::move(people))},
                 {"langs", ERJ::strs(langs)}});
}

// Writes one list for each distinct language of the two sides, so matchView finds the viewer's own
// language directly. It sends nothing; callers push the meet state afterwards.
void ERCore::applyFallback(const ERRoom& room, ERMatch& match) const {
  std::vector<std::string> langs{langOfUid(room, match.fromUid)};
  if (std::string to = langOfUid(room, match.toUid); to != langs.front()) langs.push_back(std::move(to));

  const auto question = match.pollId ? nullptr : room.question(match.questionId);
  for (const std::string& lang : langs) {
    std::string text;
    if (match.pollId) {
      text = erLinkText(match, lang);
    } else if (question) {
      if (lang == question->originalLang) {
        text = question->original;
      } else if (const ERJ* t = question->texts[lang]) {
        text = t->isStr() ? *t->str() : std::string();
      } else {
        text = question->original;
      }
    }
    match.icebreakers.set(lang, erFallbackIcebreakers(lang, text, room.title));
  }
  match.source = "fallback";
}

// Expects a match that was just accepted. Without a language model or a connected presenter the
// fallback is applied at once. Otherwise the source becomes "pending", which is the gate both the
// timer and onIcebreakersResult check: whichever comes first moves it on, and the other then does
// nothing.
void ERCore::startIcebreakers(ERRoom& room, const std::shared_ptr<ERMatch>& match) {
  if (!room.llmEnabled || !room.presenter) {
    applyFallback(room, *match);
    return;
  }
  match->source = "pending";
  sendP(room, ERJ::o({{"type", "icebreakers.needed"}, {"job", jobFor(room, *match)}}));
  // The task holds the room and the match weakly: a room the engine no longer holds (stopped,
  // swept) gets nothing.
  std::weak_ptr<ERRoom> weakRoom = this->room(room.slug);
  std::weak_ptr<ERMatch> weakMatch = match;
  match->timer = after(kIcebreakerWait, [this, weakRoom, weakMatch] {
    auto r = weakRoom.lock();
    auto m = weakMatch.lock();
    if (!r || !m) return;
    m->timer.reset();
    if (m->source != "pending") return;
    applyFallback(*r, *m);
    pushMeet(*r, m->fromUid);
    pushMeet(*r, m->toUid);
  });
}

// Takes the presenter's answer for a match that is still waiting. Answers after the timeout, or a
// second answer, find the source no longer "pending" and are dropped, so lists already on the
// phones are not swapped.
void ERCore::onIcebreakersResult(ERRoom& room, const ERJ& message) {
  const ERJ* id = message["matchId"];
  if (!id || !id->isStr()) return;
  auto match = room.match(*id->str());
  if (!match || match->source != "pending") return;

  if (match->timer) match->timer->cancel();
  match->timer.reset();

  ERObj lists;
  // The exception is kept rather than thrown on at once, so that the fallback is applied and both
  // sides are updated before the caller hears of it.
  std::exception_ptr rejected;
  try {
    lists = erIcebreakerLists(message["icebreakers"]);
  } catch (const ERJSTypeError&) {
    // The timer is gone already: without the fallback the pair would wait forever.
    rejected = std::current_exception();
  }

  // Malformed lists, a reported error and an empty result all end in the fallback, so after this
  // branch the source is never "pending".
  if (rejected || ERJ::truthy(message["error"]) || lists.empty()) {
    applyFallback(room, *match);
  } else {
    match->icebreakers = std::move(lists);
    match->source = "llm";
  }
  pushMeet(room, match->fromUid);
  pushMeet(room, match->toUid);
  // Still reported as the handler error it is.
  if (rejected) std::rethrow_exception(rejected);
}

// ---- reactions -----------------------------------------------------------------------------

void ERCore::onReactionSend(ERRoom& room, ERAttendee& attendee, const ERJ& message, const Conn& conn) {
  if (!attendee.profile) return;
  if (!room.qaOpen || room.threadsLocked) {
    send(conn, toast("error", "reactions closed"));
    return;
  }
  const ERJ* kind = message["kind"];
  if (!kind || !kind->isStr()) return;
  const auto index = erReactionKind(*kind->str());
  if (!index) return;
  const std::int64_t now = nowMs();
  // The gap is measured from the last tap that counted. Dropped taps do not move the stamp, so
  // steady tapping still gets one through whenever the gap has passed. Unknown kinds returned
  // earlier and cost nothing.
  if (static_cast<double>(now) - attendee.lastReactionAt < static_cast<double>(kReactionTapGapMs)) return;
  attendee.lastReactionAt = static_cast<double>(now);
  ++room.reactions.counts[*index];
  scheduleReactions(room);
}

// The first counted tap starts the timer and later ones only raise the counts, so a burst of taps
// goes out as one frame. The delay comes from flushDelay, measured at that first tap.
void ERCore::scheduleReactions(ERRoom& room) {
  if (room.reactions.timer) return;
  const std::int64_t delay = room.reactions.flushDelay(nowMs());
  std::weak_ptr<ERRoom> weakRoom = this->room(room.slug);
  room.reactions.timer = after(std::chrono::milliseconds(delay), [this, weakRoom] {
    auto r = weakRoom.lock();
    // The slug may by now belong to a different room, so the room must also be the very one the
    // engine holds under it.
    if (!r || this->room(r->slug) != r) return;
    r->reactions.timer.reset();
    flushReactions(*r);
  });
}

// Reached from the timer and also directly when the Q&A segment closes. Cancelling first keeps an
// early flush from being followed by the scheduled one, and clearing the handle lets the next tap
// schedule again.
void ERCore::flushReactions(ERRoom& room) {
  if (room.reactions.timer) room.reactions.timer->cancel();
  room.reactions.timer.reset();
  if (room.reactions.empty()) return;
  // Everyone gets the same frame, so the burst is taken and serialised once, not per attendee.
  const ERFrameRef frame = textFrame(room.reactions.takeBurst(nowMs()));
  // Offline attendees have no sockets; the list is taken first because a write may close one.
  std::vector<std::shared_ptr<ERAttendee>> everyone;
  for (const auto* a : room.attendees.values()) everyone.push_back(*a);
  for (const auto& a : everyone) sendFrame(*a, frame);
  sendFrame(room.presenter, frame);
}

// ---- registration --------------------------------------------------------------------------

void ERCore::registerMeetArea() {
  attendeeHandlers["meet.request"] = [this](ERRoom& room, const std::string& uid, const ERJ& message,
                                            const Conn& conn) { onMeetRequest(room, uid, message, conn); };
  attendeeHandlers["meet.respond"] = [this](ERRoom& room, const std::string& uid, const ERJ& message,
                                            const Conn&) { onMeetRespond(room, uid, message); };
  attendeeHandlers["reaction.send"] = [this](ERRoom& room, const std::string& uid, const ERJ& message,
                                             const Conn& conn) {
    // A uid the room does not know is dropped here, so onReactionSend can take the attendee by
    // reference; the shared_ptr keeps it alive for the whole call.
    if (auto a = room.attendee(uid)) onReactionSend(room, *a, message, conn);
  };
  presenterHandlers["icebreakers.result"] = [this](ERRoom& room, const ERJ& message) {
    onIcebreakersResult(room, message);
  };
}

}  // namespace qv::relay
