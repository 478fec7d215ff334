// Questions and answers in the room engine: asking, liking and deleting questions, reply
// threads, the presenter's moderation and settings, and merging. Every attendee-facing send asks
// ERVisibility who gets what, so the welcome, upserts, removals and notices always agree.

#include <algorithm>
#include <utility>
#include <vector>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERPollText.h"
#include "Shared/Relay/ERQnaViews.h"
#include "Shared/Relay/ERVisibility.h"

namespace qv::relay {

namespace {

// Smallest gaps in milliseconds between two questions, and between two replies, of one attendee.
constexpr double kAskGapMs = 8000;
constexpr double kReplyGapMs = 4000;
// Compared with the length of the whole thread, presenter replies included, but checked only when
// an attendee replies.
constexpr std::size_t kMaxAttendeeReplies = 200;
constexpr std::size_t kQuestionUnits = 280;
constexpr std::size_t kReplyUnits = 500;
constexpr std::size_t kQuestionTranslationUnits = 600;
constexpr std::size_t kReplyTranslationUnits = 1200;

// Null both for a missing field and for one that is not a string, so handlers need a single test.
const std::string* stringOf(const ERJ* v) { return v ? v->str() : nullptr; }

// The room's question the message's "id" names; none where it names none.
std::shared_ptr<ERQuestion> namedQuestion(const ERRoom& room, const ERJ& m) {
  const std::string* id = stringOf(m["id"]);
  return id ? room.question(*id) : nullptr;
}

// Redrawn until unused, because questions are stored and looked up by this id.
std::string freshId(const ERRoom& room) {
  std::string id = ERContent::rid(10);
  while (room.questions.contains(id)) id = ERContent::rid(10);
  return id;
}

bool isProfane(std::string_view text) { return ERPollText::isProfane(ERPollText::composedLower(text)); }

ERJ notice(std::string_view kind, const std::string& questionId) {
  return ERJ::o({{"type", "notify"}, {"kind", kind}, {"questionId", questionId}});
}

// Everything the Q&A handlers share: the sends that follow the visibility rule.
class Qna {
 public:
  // Holds plain references, so an instance is meant for the duration of one handler and must not
  // be kept in a timer or stored callback.
  Qna(ERCore& core, ERRoom& room) : core_(core), room_(room) {}

  // The question to every online attendee by the rule: their view, a removal, or nothing.
  void fanOutQuestion(const ERQuestion& q) {
    // The removal is the same for everyone, so it is built when first needed and then shared; a
    // view depends on the attendee and is built for each one.
    ERFrameRef removal;
    core_.eachOnline(room_, [&](ERAttendee& a) {
      switch (ERVisibility::question(q, a.uid)) {
        case ERSight::shown:
          ERCore::sendFrame(a, ERCore::textFrame(ERJ::o(
                                   {{"type", "question.upsert"}, {"question", erQuestionView(room_, q, a.uid)}})));
          break;
        case ERSight::withdrawn:
          if (!removal) removal = ERCore::textFrame(ERJ::o({{"type", "question.remove"}, {"id", q.id}}));
          ERCore::sendFrame(a, removal);
          break;
        case ERSight::unseen:
          break;
      }
    });
  }

  // The presenter gets the full question, with no visibility rule applied. Reply changes are
  // reported this way too, as the state of the question they belong to.
  void state(const ERQuestion& q) {
    core_.sendP(room_, ERJ::o({{"type", "question.state"}, {"question", erQuestionFull(room_, q)}}));
  }

  void broadcastQuestion(const ERQuestion& q) {
    fanOutQuestion(q);
    state(q);
  }

  // The reply to every online attendee by the rule.
  void fanOutReply(const ERQuestion& q, const ERReply& r) {
    ERFrameRef removal;
    core_.eachOnline(room_, [&](ERAttendee& a) {
      switch (ERVisibility::reply(q, r, a.uid)) {
        case ERSight::shown:
          ERCore::sendFrame(a, ERCore::textFrame(ERJ::o(
                                   {{"type", "reply.upsert"}, {"reply", erReplyView(room_, q, r, a.uid)}})));
          break;
        case ERSight::withdrawn:
          if (!removal)
            removal = ERCore::textFrame(ERJ::o({{"type", "reply.remove"}, {"questionId", q.id}, {"id", r.id}}));
          ERCore::sendFrame(a, removal);
          break;
        case ERSight::unseen:
          break;
      }
    });
  }

  void broadcastReply(const ERQuestion& q, const ERReply& r) {
    fanOutReply(q, r);
    state(q);
  }

  // Tells the asker of a reply to their question, when they may see it; their own replies are
  // no news to them.
  void notifyReply(const ERQuestion& q, const ERReply& r) {
    // The presenter flag is tested first because a presenter's reply has no author uid and is
    // always news to the asker.
    if (!r.presenter && r.authorUid == q.authorUid) return;
    if (ERVisibility::reply(q, r, q.authorUid) != ERSight::shown) return;
    core_.sendUid(room_, q.authorUid,
                  ERJ::o({{"type", "notify"}, {"kind", "reply"}, {"questionId", q.id}, {"replyId", r.id}}));
  }

  // "approved" and "answered" tell the author about a question they can see.
  void notifyVisible(const ERQuestion& q, std::string_view kind) {
    if (ERVisibility::question(q, q.authorUid) != ERSight::shown) return;
    core_.sendUid(room_, q.authorUid, notice(kind, q.id));
  }

  void approveQuestion(ERQuestion& q) {
    // Cleared before the broadcast, since the visibility rule and notifyVisible judge the question
    // as it stands at that moment.
    q.pending = false;
    broadcastQuestion(q);
    notifyVisible(q, "approved");
  }

  // Creates a reply in the thread and announces it. The presenter's own replies skip the profanity
  // test and moderation. An attendee's reply is held if it is flagged or moderation is on; the
  // caller has already trimmed the text and checked gaps and limits.
  std::shared_ptr<ERReply> addReply(ERQuestion& q, std::string authorUid, std::string text, std::string lang,
                                    bool presenter) {
    auto r = std::make_shared<ERReply>();
    r->presenter = presenter;
    if (!presenter) {
      r->flagged = isProfane(text);
      r->pending = r->flagged || room_.moderation;
    }
    r->id = ERContent::rid(10);
    r->createdAt = core_.nowMs();
    r->authorUid = std::move(authorUid);
    // The text and language are copied into the translations before the next lines move them away;
    // swapping the order would store empty strings.
    r->texts.set(lang, ERJ(text));
    r->original = std::move(text);
    r->originalLang = std::move(lang);
    // Added before any send, because the presenter's frame is built from the question and has to
    // contain the new reply.
    q.replies.push_back(r);
    // A held reply still passes through the visibility rule, which decides who may see it, and
    // goes to the presenter as something to approve. The asker is not notified yet; that happens
    // when the reply is released.
    if (r->pending) {
      fanOutReply(q, *r);
      core_.sendP(room_, ERJ::o({{"type", "question.pending"},
                                 {"question", erQuestionFull(room_, q)},
                                 {"replyId", r->id}}));
    } else {
      broadcastReply(q, *r);
      notifyReply(q, *r);
    }
    return r;
  }

  // The question and reply that the two ids name, or nothing.
  std::pair<std::shared_ptr<ERQuestion>, std::shared_ptr<ERReply>> findReply(const ERJ* questionId,
                                                                             const ERJ* replyId) {
    const std::string* qid = stringOf(questionId);
    const std::string* rid = stringOf(replyId);
    if (!qid || !rid) return {};
    auto q = room_.question(*qid);
    if (!q) return {};
    for (const auto& r : q->replies)
      if (r->id == *rid) return {q, r};
    return {};
  }

  ERCore& core_;
  ERRoom& room_;
};

}  // namespace

// ---- the engine's hooks ----------------------------------------------------------------------

ERJ ERCore::questionFull(const ERRoom& room, const ERQuestion& question) const {
  return erQuestionFull(room, question);
}

void ERCore::broadcastQuestion(ERRoom& room, ERQuestion& question) { Qna(*this, room).broadcastQuestion(question); }

// Applies only the settings the message contains; an absent one keeps its value.
void ERCore::applyQnaConfig(ERRoom& room, const ERJ& message) {
  if (const ERJ* v = message["threadsLocked"]) room.threadsLocked = v->truthy();
  // The message says whether anonymous questions are allowed, the room stores whether they are
  // off, hence the negation.
  if (const ERJ* v = message["anonymous"]) room.anonymousOff = !v->truthy();
  const ERJ* moderation = message["moderation"];
  if (!moderation) return;
  room.moderation = moderation->truthy();
  // Switching moderation on never holds what is already out; switching it off releases what
  // was held only for moderation. Flagged items wait for an explicit approval.
  if (room.moderation) return;
  Qna qna(*this, room);
  for (const auto* qp : room.questions.values()) {
    const std::shared_ptr<ERQuestion> q = *qp;
    // Questions are released before their threads are looked at, so replies held under a question
    // that becomes visible here are released in the same pass. Replies under a question that is
    // still not shown stay held.
    if (q->pending && !q->flagged) qna.approveQuestion(*q);
    if (!ERVisibility::shown(*q)) continue;
    // Works on a copy of the thread, so the loop does not depend on the original list staying
    // unchanged while frames go out.
    for (const auto& r : std::vector(q->replies)) {
      if (!r->pending || r->flagged) continue;
      r->pending = false;
      qna.broadcastReply(*q, *r);
      qna.notifyReply(*q, *r);
    }
  }
}

// ---- attendee messages -------------------------------------------------------------------

namespace {

// Files a new question, shown at once or held. Refusals the attendee can act on are answered with
// a toast; a text that is too short is dropped silently.
void onAsk(ERCore& core, ERRoom& room, ERAttendee& a, const ERJ& m, const ERCore::Conn& conn) {
  // After the end the presenter takes no more questions: one asked now would be shown to every
  // phone and answered by nobody.
  if (room.ended) {
    core.send(conn, ERCore::toast("error", "talk ended"));
    return;
  }
  if (!a.profile) {
    core.send(conn, ERCore::toast("error", "profile required"));
    return;
  }
  std::string text = erClean(m["text"], kQuestionUnits);
  // Measured after cleaning and in UTF-16 units: "hi" is ignored, "why" is accepted. It comes
  // before the gap check, so a too short text does not use up the attendee's turn.
  if (erUtf16Length(text) < 3) return;
  const std::int64_t now = core.nowMs();
  // With the last question at 10,000, one at 17,999 is refused and one at 18,000 passes. A refused
  // attempt does not move the stamp, so retrying does not prolong the wait.
  if (static_cast<double>(now) - a.lastAskAt < kAskGapMs) {
    core.send(conn, ERCore::toast("error", "slow down"));
    return;
  }
  a.lastAskAt = static_cast<double>(now);

  auto q = std::make_shared<ERQuestion>();
  q->id = freshId(room);
  q->authorUid = a.uid;
  q->flagged = isProfane(text);
  q->originalLang = a.profile->lang;
  q->texts.set(q->originalLang, ERJ(text));
  q->original = std::move(text);
  // The room's setting wins over the attendee's wish: with anonymous questions off, the question
  // is filed under the author's name instead of being refused.
  q->anonymous = ERJ::truthy(m["anonymous"]) && !room.anonymousOff;
  q->createdAt = now;
  q->pending = q->flagged || room.moderation;
  room.questions.set(q->id, q);

  Qna qna(core, room);
  // Runs for a held question too: the visibility rule lets its author see it while others get
  // nothing. The presenter learns from the message type whether it needs approval.
  qna.fanOutQuestion(*q);
  core.sendP(room, ERJ::o({{"type", q->pending ? "question.pending" : "question.new"},
                           {"question", erQuestionFull(room, *q)}}));
}

// Sets or clears a like to the requested state instead of toggling it, so a repeated message
// changes nothing: liking twice still leaves one entry.
void onLike(ERCore& core, ERRoom& room, ERAttendee& a, const ERJ& m, const ERCore::Conn& conn) {
  auto q = namedQuestion(room, m);
  if (!q || !ERVisibility::shown(*q) || !a.profile) return;
  // The order of the questions was the talk's; it stays as it was when the talk ended.
  if (room.ended) {
    core.send(conn, ERCore::toast("error", "talk ended"));
    return;
  }
  if (ERJ::truthy(m["like"])) {
    if (std::find(q->likes.begin(), q->likes.end(), a.uid) == q->likes.end()) q->likes.push_back(a.uid);
  } else {
    std::erase(q->likes, a.uid);
  }
  core.broadcastQuestion(room, *q);
  // The author's meet screen lists the likers, so it has to follow each change.
  core.pushMeet(room, q->authorUid);
}

// Only the author can delete. The local shared_ptr keeps the question alive after it leaves the
// room, since its id and visibility are still needed for the frames.
void onDelete(ERCore& core, ERRoom& room, ERAttendee& a, const ERJ& m) {
  auto q = namedQuestion(room, m);
  if (!q || q->authorUid != a.uid) return;
  room.questions.remove(q->id);
  // Only those who knew of the question hear of its removal: a held one was its author's alone.
  const ERFrameRef frame = ERCore::textFrame(ERJ::o({{"type", "question.remove"}, {"id", q->id}}));
  core.eachOnline(room, [&](ERAttendee& other) {
    if (ERVisibility::question(*q, other.uid) != ERSight::unseen) ERCore::sendFrame(other, frame);
  });
  ERCore::sendFrame(room.presenter, frame);
  core.pushMeet(room, a.uid);
}

// The checks run from the thread to the person: visible question, open thread, non-empty text,
// then gap and length. The stamp is set only when all of them pass, so a refused reply does not
// delay the next one.
void onAttendeeReply(ERCore& core, ERRoom& room, ERAttendee& a, const ERJ& m, const ERCore::Conn& conn) {
  auto toast = [&](std::string_view text) { core.send(conn, ERCore::toast("error", text)); };
  if (!a.profile) return toast("profile required");
  auto q = namedQuestion(room, m);
  if (!q || !ERVisibility::shown(*q)) return;
  if (room.threadsLocked) return toast("thread closed");
  const std::string* raw = stringOf(m["text"]);
  std::string text(erSlice(erTrim(raw ? *raw : std::string()), kReplyUnits));
  if (text.empty()) return;
  const std::int64_t now = core.nowMs();
  if (static_cast<double>(now) - a.lastReplyAt < kReplyGapMs) return toast("slow down");
  if (q->replies.size() >= kMaxAttendeeReplies) return toast("thread full");
  a.lastReplyAt = static_cast<double>(now);
  Qna(core, room).addReply(*q, a.uid, std::move(text), a.profile->lang, false);
}

// ---- presenter messages ------------------------------------------------------------------

void onPresenterReply(ERCore& core, ERRoom& room, const ERJ& m) {
  auto q = namedQuestion(room, m);
  if (!q || !ERVisibility::shown(*q)) return;
  const std::string* raw = stringOf(m["text"]);
  std::string text(erSlice(erTrim(raw ? *raw : std::string()), kReplyUnits));
  if (text.empty()) return;
  Qna(core, room).addReply(*q, std::string(), std::move(text), room.presenterLang, true);
}

// Adds translations to an existing reply and sends it again to those who may see it. Values that
// are not strings or are blank are skipped, so they do not overwrite a stored text.
void onReplyTranslations(ERCore& core, ERRoom& room, const ERJ& m) {
  Qna qna(core, room);
  auto [q, r] = qna.findReply(m["questionId"], m["replyId"]);
  if (!r) return;
  // Every key is normalised before any text is stored: a bad key leaves the reply as it was.
  std::vector<std::pair<std::string, std::string>> texts;
  for (auto& [key, value] : erEntries(m["texts"])) {
    const std::string* text = value.str();
    if (!text) continue;
    const std::string_view trimmed = erTrim(*text);
    if (trimmed.empty()) continue;
    texts.emplace_back(normLang(std::string_view(key)), std::string(erSlice(trimmed, kReplyTranslationUnits)));
  }
  for (auto& [lang, text] : texts) r->texts.set(lang, ERJ(std::move(text)));
  qna.broadcastReply(*q, *r);
}

void onReplyHide(ERCore& core, ERRoom& room, const ERJ& m) {
  Qna qna(core, room);
  auto [q, r] = qna.findReply(m["questionId"], m["replyId"]);
  if (!r) return;
  // Hides or shows the reply again; it stays in the thread, and the broadcast then works out who
  // gets a view and who gets a removal.
  r->hidden = ERJ::truthy(m["hidden"]);
  qna.broadcastReply(*q, *r);
}

void onQaSegment(ERCore& core, ERRoom& room, const ERJ& m) {
  room.qaOpen = ERJ::truthy(m["open"]);
  // The last burst goes out before the room says the segment is closed.
  if (!room.qaOpen) core.flushReactions(room);
  core.broadcastRoom(room);
}

// Approve and reject name a question, or with "replyId" one of its replies; only a pending one
// is acted on.
template <class OnReply, class OnQuestion>
void onPending(ERCore& core, ERRoom& room, const ERJ& m, OnReply onReply, OnQuestion onQuestion) {
  auto q = namedQuestion(room, m);
  if (!q) return;
  Qna qna(core, room);
  if (const ERJ* replyId = m["replyId"]) {
    auto [_, r] = qna.findReply(m["id"], replyId);
    if (r && r->pending) onReply(qna, *q, r);
    return;
  }
  if (q->pending) onQuestion(qna, q);
}

// A reply is released with the same steps as in applyQnaConfig: clear the hold, broadcast, then
// tell the asker, who was not told while it was held.
void onApprove(ERCore& core, ERRoom& room, const ERJ& m) {
  onPending(
      core, room, m,
      [](Qna& qna, ERQuestion& q, const std::shared_ptr<ERReply>& r) {
        r->pending = false;
        qna.broadcastReply(q, *r);
        qna.notifyReply(q, *r);
      },
      [](Qna& qna, const std::shared_ptr<ERQuestion>& q) { qna.approveQuestion(*q); });
}

// Takes the pending item out of the room for good. Its author is told directly, without a fan-out,
// and the presenter's copy is updated or removed.
void onReject(ERCore& core, ERRoom& room, const ERJ& m) {
  onPending(
      core, room, m,
      [&](Qna& qna, ERQuestion& q, const std::shared_ptr<ERReply>& r) {
        // The reference points at the pointer findReply returned, not at the thread's element, so
        // the reply can still be used after it is erased.
        std::erase(q.replies, r);
        core.sendUid(room, r->authorUid, ERJ::o({{"type", "reply.remove"}, {"questionId", q.id}, {"id", r->id}}));
        qna.state(q);
      },
      [&](Qna&, const std::shared_ptr<ERQuestion>& q) {
        room.questions.remove(q->id);
        core.sendUid(room, q->authorUid, ERJ::o({{"type", "question.remove"}, {"id", q->id}}));
        core.sendUid(room, q->authorUid, notice("rejected", q->id));
        core.sendP(room, ERJ::o({{"type", "question.remove"}, {"id", q->id}}));
      });
}

// Applies whichever of answered, hidden and pinned are present, then broadcasts the question once
// with all of them in effect.
void onModerate(ERCore& core, ERRoom& room, const ERJ& m) {
  auto q = namedQuestion(room, m);
  if (!q) return;
  const ERJ* answered = m["answered"];
  // Only a literal true on a question not yet answered counts as the change that stamps the time
  // and notifies the author; sending true again notifies nobody.
  const bool becameAnswered = answered && answered->boolean() == true && !q->answered.truthy();
  if (answered) {
    q->answered = *answered;
    // The first time is kept: marking a question unanswered and then answered again leaves
    // answeredAt as it was.
    if (becameAnswered && !q->answeredAt) q->answeredAt = core.nowMs();
  }
  if (const ERJ* hidden = m["hidden"]) q->hidden = *hidden;
  if (const ERJ* pinned = m["pinned"]) {
    if (pinned->truthy()) {
      // At most one question is pinned: the earlier one is unpinned first.
      for (const auto* other : room.questions.values()) {
        if (*other == q || !(*other)->pinned.truthy()) continue;
        (*other)->pinned = false;
        core.broadcastQuestion(room, **other);
      }
    }
    q->pinned = *pinned;
  }
  Qna qna(core, room);
  qna.broadcastQuestion(*q);
  if (becameAnswered) qna.notifyVisible(*q, "answered");
}

// Folds duplicates into a target question. A target that is missing, pending or itself merged is
// refused, so duplicates end up under a question that stands on its own. All changes are made
// before the first frame goes out, so no phone sees a half-finished merge.
void onMerge(ERCore& core, ERRoom& room, const ERJ& m) {
  const std::string* targetId = stringOf(m["targetId"]);
  if (!targetId) return;
  auto target = room.question(*targetId);
  if (!target || target->mergedInto || target->pending) return;
  const ERJ* list = m["mergedIds"];
  if (!list || !list->isArr()) return;
  std::vector<std::shared_ptr<ERQuestion>> dups;
  for (const ERJ& element : *list->arr()) {
    const std::string* id = element.str();
    if (!id) continue;
    auto q = room.question(*id);
    // Drops unknown ids, the target itself, questions merged earlier and repeats: for a target T,
    // the list A, A, T gives just A.
    if (!q || q == target || q->mergedInto || std::find(dups.begin(), dups.end(), q) != dups.end()) continue;
    dups.push_back(q);
  }
  if (dups.empty()) return;

  for (const auto& dup : dups) {
    // Likes become a union without the target's author: target likes u1 and duplicate likes u1, u2
    // and that author give u1 and u2.
    for (const std::string& uid : dup->likes) {
      if (uid == target->authorUid) continue;
      if (std::find(target->likes.begin(), target->likes.end(), uid) == target->likes.end())
        target->likes.push_back(uid);
    }
    // The same reply objects move over, and the duplicate's list is then emptied so that each
    // reply belongs to one thread.
    target->replies.insert(target->replies.end(), dup->replies.begin(), dup->replies.end());
    dup->replies.clear();
    dup->mergedInto = target->id;
    dup->pinned = false;
    dup->pending = false;
    target->mergedIds.push_back(dup->id);
    // Keeps merges one step deep. If C was merged into B and B now goes into A, C points to A as
    // well, and A lists both B and C, so nobody has to follow a chain.
    for (const std::string& chained : dup->mergedIds) {
      if (auto c = room.question(chained)) c->mergedInto = target->id;
      target->mergedIds.push_back(chained);
    }
    dup->mergedIds.clear();
  }
  // Puts the joined threads into one order by time; replies with equal times keep the target's
  // before the duplicate's.
  std::stable_sort(target->replies.begin(), target->replies.end(),
                   [](const auto& a, const auto& b) { return a->createdAt < b->createdAt; });

  Qna qna(core, room);
  // A merged duplicate is withdrawn from every phone; the presenter keeps its full copy.
  for (const auto& dup : dups) qna.broadcastQuestion(*dup);
  // Sent after the duplicates, so phones drop those before the target arrives with the joined
  // likes.
  qna.broadcastQuestion(*target);
  if (ERVisibility::shown(*target)) {
    // The thread moves under the target; hidden replies were withdrawn already.
    for (const auto& r : std::vector(target->replies))
      if (!r->hidden) qna.fanOutReply(*target, *r);
  }
  // The meet screens follow last: the duplicates' authors lose the likers of their question, and
  // the target's author gains them.
  for (const auto& dup : dups) {
    core.sendUid(room, dup->authorUid, notice("merged", target->id));
    core.pushMeet(room, dup->authorUid);
  }
  core.pushMeet(room, target->authorUid);
}

}  // namespace

void ERCore::registerQAArea() {
  // Adapts a plain function to the handler signature: it resolves the uid and drops messages from
  // unknown attendees, so the handlers can take the attendee by reference. The function pointer is
  // captured by value because the parameter is gone by the time the handler runs.
  auto attendee = [this](void (*fn)(ERCore&, ERRoom&, ERAttendee&, const ERJ&, const Conn&)) {
    return [this, fn](ERRoom& room, const std::string& uid, const ERJ& m, const Conn& conn) {
      if (auto a = room.attendee(uid)) fn(*this, room, *a, m, conn);
    };
  };
  attendeeHandlers["question.ask"] = attendee(onAsk);
  attendeeHandlers["question.like"] = attendee(onLike);
  // Wrapped because onDelete takes no connection; a lambda without captures converts to the
  // function pointer the adapter expects.
  attendeeHandlers["question.delete"] = attendee(
      [](ERCore& core, ERRoom& room, ERAttendee& a, const ERJ& m, const Conn&) { onDelete(core, room, a, m); });
  attendeeHandlers["question.reply"] = attendee(onAttendeeReply);

  auto presenter = [this](void (*fn)(ERCore&, ERRoom&, const ERJ&)) {
    return [this, fn](ERRoom& room, const ERJ& m) { fn(*this, room, m); };
  };
  presenterHandlers["question.moderate"] = presenter(onModerate);
  presenterHandlers["qa.segment"] = presenter(onQaSegment);
  presenterHandlers["question.reply"] = presenter(onPresenterReply);
  presenterHandlers["reply.translations"] = presenter(onReplyTranslations);
  presenterHandlers["reply.hide"] = presenter(onReplyHide);
  presenterHandlers["question.approve"] = presenter(onApprove);
  presenterHandlers["question.reject"] = presenter(onReject);
  presenterHandlers["question.merge"] = presenter(onMerge);
}

}  // namespace qv::relay
