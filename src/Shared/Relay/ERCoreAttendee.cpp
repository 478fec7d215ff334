// The attendee channel of the room engine: the welcome of an attendee socket, the profile, and
// the dispatch of attendee messages.

#include <algorithm>
#include <cstddef>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERQnaViews.h"
#include "Shared/Relay/ERVisibility.h"

namespace qv::relay {

namespace {

// A welcome carries at most the newest 80 segments the attendee can view: with 100 of them, the
// oldest 20 are cut from the front.
constexpr std::size_t kWelcomeSegments = 80;

// Stores an optional profile field that is empty after cleaning as absent, not as an empty string.
std::optional<std::string> nonEmpty(std::string s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(std::move(s));
}

ERJ attendeeWelcome(const ERCore& core, const ERRoom& room, const std::string& uid);
void onProfileUpdate(ERCore& core, ERRoom& room, const std::string& uid, const ERJ& message);

}  // namespace

// The handlers take the room on each call and capture only the engine, so one table serves all
// rooms. An attendee message reaches them through onAttendee.
void ERCore::registerAttendeeArea() {
  attendeeHandlers["ping"] = [this](ERRoom&, const std::string&, const ERJ&, const Conn& conn) {
    send(conn, ERJ::o({{"type", "pong"}}));
  };
  attendeeHandlers["profile.update"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn&) {
    onProfileUpdate(*this, room, uid, m);
  };
}

namespace {

ERJ attendeeWelcome(const ERCore& core, const ERRoom& room, const std::string& uid) {
  ERCore::PollViewCache pollCache;
  // May be null; the welcome then carries a null "you" and no recap sign-up.
  auto attendee = room.attendee(uid);
  const std::string& lang = erLangOf(room, uid);

  ERJ::Array segments;
  // A segment without a view in the attendee's language setting is skipped before the limit is
  // applied, so it uses up none of the 80 places.
  for (const ERSegment& s : room.segments)
    if (auto view = core.segmentView(room, s, lang)) segments.push_back(std::move(*view));
  if (segments.size() > kWelcomeSegments)
    segments.erase(segments.begin(), segments.end() - static_cast<std::ptrdiff_t>(kWelcomeSegments));

  // The same rule as every later upsert and removal decides what a late joiner is shown.
  ERJ::Array questions;
  // Replies travel in one flat list beside the questions. Each is checked on its own, so a reply
  // can be listed even when its question is not.
  ERJ::Array replies;
  for (const auto* qp : room.questions.values()) {
    const ERQuestion& q = **qp;
    if (ERVisibility::question(q, uid) == ERSight::shown) questions.push_back(erQuestionView(room, q, uid));
    for (const auto& r : q.replies)
      if (ERVisibility::reply(q, *r, uid) == ERSight::shown) replies.push_back(erReplyView(room, q, *r, uid));
  }

  return ERJ::o({{"type", "welcome"},
                 {"room", core.roomInfo(room)},
                 {"you", attendee && attendee->profile ? attendee->profile->json() : ERJ(nullptr)},
                 {"segments", ERJ(std::move(segments))},
                 {"questions", ERJ(std::move(questions))},
                 {"meet", core.meetState(room, uid)},
                 {"poll", room.poll ? std::optional<ERJ>(core.pollView(room, *room.poll, uid, pollCache))
                                    : std::nullopt},
                 {"replies", ERJ(std::move(replies))},
                 {"relay", ERCore::hello()},
                 {"recap", ERCore::recapInfo(room)},
                 {"recapSignUp", attendee ? attendee->recapSignUpId : std::nullopt}});
}

}  // namespace

void ERCore::welcomeAttendee(ERRoom& room, const Conn& conn, const std::string& uid) {
  // The welcome goes out before the chat frames, and only to a connection in its WebSocket phase.
  if (conn && conn->phase() == ERConnection::Phase::ws) send(conn, attendeeWelcome(*this, room, uid));
  welcomeChats(room, conn, uid);
}

namespace {

void onProfileUpdate(ERCore& core, ERRoom& room, const std::string& uid, const ERJ& message) {
  auto attendee = room.attendee(uid);
  if (!attendee) return;
  // A missing or non-object profile counts as an empty one, so the fields below take their
  // defaults instead of the message being refused.
  const ERJ* given = message["profile"];
  const ERJ& p = given && given->isObj() ? *given : ERJ(ERObj());

  // The only step that can fail comes first, so a bad code changes nothing.
  std::string lang = normLang(std::string_view(erClean(p["lang"], 16)));
  // Must be worked out before the new profile replaces the old one. A first profile counts as a
  // change. The comparison uses the requested code, before the fallback to the presenter's
  // language below.
  const bool languageChanged = !attendee->profile || attendee->profile->lang != lang;

  ERProfile profile;
  profile.uid = uid;
  const ERJ* color = p["color"];
  // The colour is taken only if it is a string that passes isHexColor; anything else gives the
  // default.
  profile.color = color && color->isStr() && isHexColor(*color->str()) ? *color->str() : std::string("#45c2f9");
  profile.name = erClean(p["name"], 32);
  profile.avatar = erClean(p["avatar"], 24);
  if (profile.avatar.empty()) profile.avatar = "blob";
  // A language the room does not offer is replaced by the presenter's, so the stored profile never
  // names one that is neither offered nor the presenter's.
  if (std::find(room.languages.begin(), room.languages.end(), lang) == room.languages.end()) lang = room.presenterLang;
  profile.lang = std::move(lang);
  profile.contact = nonEmpty(erClean(p["contact"], 120));
  profile.tagline = nonEmpty(erClean(p["tagline"], 120));
  profile.spotMe = nonEmpty(erClean(p["spotMe"], 80));
  const ERJ* peers = p["pollPeers"];
  profile.pollPeers = peers && peers->boolean() == true;
  // The profile is replaced as a whole: a contact, tagline or spotMe missing from the message is
  // cleared, not kept from before.
  attendee->profile = std::move(profile);

  // Every open page of the attendee redraws from a fresh welcome.
  const auto sockets = attendee->sockets;
  // The loop walks a copy of the socket list, because a send can close a socket and so change the
  // attendee's own list.
  for (const auto& s : sockets) core.welcomeAttendee(room, s, uid);

  if (languageChanged) core.broadcastRoom(room);
  core.pushStats(room);
  // Cards on the attendee's questions carry the new name, avatar and colour.
  for (const auto* qp : room.questions.values()) {
    // Holds its own reference so that the question stays alive throughout the broadcast.
    const std::shared_ptr<ERQuestion> q = *qp;
    if (q->authorUid == uid) core.broadcastQuestion(room, *q);
  }
  core.pollProfileChanged(room, uid);
}

}  // namespace

void ERCore::onAttendee(ERRoom& room, const std::string& uid, const ERJ& message, const Conn& conn) {
  const ERJ* type = message["type"];
  // A message whose type is missing, not a string or not registered is dropped without an answer.
  if (!type || !type->isStr()) return;
  if (auto it = attendeeHandlers.find(*type->str()); it != attendeeHandlers.end()) it->second(room, uid, message, conn);
}

}  // namespace qv::relay
