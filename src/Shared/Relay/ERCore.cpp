/*
 * Keeps the live rooms in a map by slug and turns socket events into room changes and outgoing
 * messages. The constructor fills the handler tables; after that wsOpen attaches a socket to its
 * room by the role it carries, wsMessage parses text and passes it to that role's handler, and
 * wsClose undoes the attachment. Socket events look the room up afresh by slug, so an attendee,
 * presenter or stage socket whose room was swept or reset changes nothing. Room changes end in
 * broadcastRoom and pushStats, and changes to the map report the new room count when it differs.
 */
#include "Shared/Relay/ERCore.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::relay {

ERCore::ERCore(ERQueue& queue, std::optional<std::string> staticDir, std::optional<std::string> publicURL,
               ERCoreClock clock)
    : queue_(queue), clock_(std::move(clock)) {
  if (staticDir) staticDir_ = ERPath::normalize(*staticDir);
  // An empty public URL counts as none, and a single trailing "/" is taken off.
  if (publicURL && !publicURL->empty()) {
    if (publicURL->back() == '/') publicURL->pop_back();
    publicURL_ = std::move(publicURL);
  }
  registerEngineHandlers();
  registerAttendeeArea();
  registerQAArea();
  registerMeetArea();
  registerChatArea();
  registerStageArea();
  registerPollArea();
  registerRecapArea();
}

ERCore::~ERCore() = default;

ERHandlerFactory ERCore::factory(ERCoreClock clock) {
  // The lambda is not mutable, so each call copies the captured clock; one factory can therefore
  // make several engines with the same clock.
  return [clock = std::move(clock)](ERQueue& queue, std::optional<std::string> staticDir,
                                    std::optional<std::string> publicURL) -> std::unique_ptr<ERHandler> {
    return std::make_unique<ERCore>(queue, std::move(staticDir), std::move(publicURL), clock);
  };
}

const ERJ& ERCore::hello() {
  static const ERJ value = ERJ::o({
      {"protocolVersion", 2},
      {"minProtocolVersion", 1},
      {"capabilities", ERJ::strs({"transcript", "qa", "qa.anonymous", "meet", "icebreakers", "polls", "polls.meet",
                                  "qa2", "reactions", "stage", "chat", "recap", "recap.email", "companion"})},
      {"impl", EmbeddedRelay::implementationTag},
  });
  return value;
}

// ---- time ----------------------------------------------------------------------------------

std::int64_t ERCore::nowMs() const {
  if (clock_.nowMs) return clock_.nowMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The returned item is the caller's handle for cancelling. Rooms store theirs, which is how
// cancelTimers reaches them.
std::shared_ptr<ERWorkItem> ERCore::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (clock_.after) return clock_.after(delay, std::move(fn));
  return queue_.after(delay, std::move(fn));
}

// ---- rooms ---------------------------------------------------------------------------------

std::shared_ptr<ERRoom> ERCore::room(std::string_view slug) const {
  // The transparent hash and comparison of the map allow the lookup without building a
  // std::string. The caller gets shared ownership, so the room stays valid even if it is dropped
  // meanwhile.
  auto it = rooms_.find(slug);
  return it == rooms_.end() ? nullptr : it->second;
}

// Callers take the size before they touch the map. Replacing a room under its slug or erasing an
// absent slug leaves the size equal and reports nothing.
void ERCore::reportRoomCount(std::size_t before) {
  if (rooms_.size() != before) onRoomCount(static_cast<std::int64_t>(rooms_.size()));
}

void ERCore::addRoom(std::shared_ptr<ERRoom> room) {
  const std::size_t before = rooms_.size();
  const std::string slug = room->slug;
  rooms_[slug] = std::move(room);
  reportRoomCount(before);
}

// sweep passes the slug stored inside the room itself, so the caller must hold its own reference
// to the room while this runs.
void ERCore::dropRoom(const std::string& slug) {
  const std::size_t before = rooms_.size();
  rooms_.erase(slug);
  reportRoomCount(before);
}

// Both sweep and reset rely on this to stop a room's delayed work, so a timer newly added to the
// room has to be cancelled here as well.
void ERCore::cancelTimers(ERRoom& room) {
  auto cancel = [](std::shared_ptr<ERWorkItem>& timer) {
    if (timer) timer->cancel();
    timer.reset();
  };
  for (auto* match : room.matches.values()) cancel((*match)->timer);
  if (room.poll) room.poll->cancelTimers();
  cancel(room.reactions.timer);
  cancel(room.chat.timer);
  cancel(room.chat.offlineTimer);
  cancel(room.roomTimer);
  cancel(room.statsTimer);
}

void ERCore::closeSockets(ERRoom& room) {
  // Collected before the first close, so the closing loop does not walk lists that a close could
  // change, and each connection stays alive until its close has returned.
  std::vector<Conn> sockets;
  if (room.presenter) sockets.push_back(room.presenter);
  for (auto* a : room.attendees.values())
    for (const auto& s : (*a)->sockets) sockets.push_back(s);
  for (const auto& s : room.stage.sockets) sockets.push_back(s);
  // The room is already gone from the engine, so the closes these report find nothing to do.
  for (const auto& s : sockets) s->close(1000, "");
}

void ERCore::sweep() {
  const std::int64_t now = nowMs();
  // Erasing while iterating over rooms_ would invalidate the iterator, so the idle rooms are
  // gathered first. An attached presenter keeps a room however quiet it is; silent attendees do
  // not. With lastActive at 1,000 the room stays at now = 43,201,000 and goes at 43,201,001.
  std::vector<std::shared_ptr<ERRoom>> idle;
  for (const auto& [slug, room] : rooms_)
    if (!room->presenter && now - room->lastActive > idleRoomMs) idle.push_back(room);
  for (const auto& room : idle) {
    // Dropped before its sockets close, so their wsClose finds no room and sends no updates. The
    // reference in idle keeps the room alive for the two steps after.
    dropRoom(room->slug);
    cancelTimers(*room);
    // Sockets of a dropped room would otherwise stay open with nothing behind them.
    closeSockets(*room);
  }
}

void ERCore::reset() {
  // Timers are cancelled while the rooms can still be reached through the map. The count is then
  // reported once for the whole reset, not per room.
  for (const auto& [slug, room] : rooms_) cancelTimers(*room);
  const std::size_t before = rooms_.size();
  rooms_.clear();
  companionPipes.clear();
  pendingIdentity_.reset();
  reportRoomCount(before);
}

// ---- socket events -------------------------------------------------------------------------

namespace {

// Gives null when the connection has no role or a different one. The result points into the role
// itself, not to a copy.
template <class Role>
const Role* roleAs(const ERConnection& conn) {
  if (!conn.role()) return nullptr;
  return std::get_if<Role>(&conn.role()->value);
}

// The branch is picked at compile time from the members of the role type: its own slug, or that of
// its link. A new role type with neither compiles too, but yields an empty string.
std::string slugOf(const ERConnection& conn) {
  if (!conn.role()) return {};
  return std::visit(
      [](const auto& r) -> std::string {
        if constexpr (requires { r.slug; })
          return r.slug;
        else if constexpr (requires { r.link; })
          return r.link ? r.link->slug : std::string();
        else
          return {};
      },
      conn.role()->value);
}

}  // namespace

void ERCore::wsOpen(const Conn& conn) {
  // Taken by whichever socket opens next, even if that open fails, so an identity cannot linger
  // for a later one. A moved-from optional still holds a value, hence the explicit reset.
  auto pending = std::move(pendingIdentity_);
  pendingIdentity_.reset();
  if (!conn->role()) {
    conn->close(1000, "");
    return;
  }
  // The room is looked up again because it may have gone since the upgrade was routed.
  auto room = this->room(slugOf(*conn));
  if (!room) {
    conn->close(1000, "");
    return;
  }
  room->lastActive = nowMs();

  if (const auto* stage = roleAs<ERRole::Stage>(*conn)) {
    stageOpen(conn, *room, stage->key, stage->mode);
    return;
  }
  if (const auto* companion = roleAs<ERRole::Companion>(*conn)) {
    if (companion->link) companionOpen(conn, *companion->link);
    return;
  }

  if (roleAs<ERRole::Presenter>(*conn)) {
    // A room has one presenter socket, and the newest wins. If the old socket's wsClose arrives
    // after the new one is stored, its comparison with room->presenter fails and the newcomer
    // stays attached.
    if (room->presenter && room->presenter != conn) room->presenter->close(4000, "replaced");
    room->presenter = conn;
    if (conn->phase() == ERConnection::Phase::ws) {
      ERJ::Array questions;
      for (const auto* q : room->questions.values()) questions.push_back(questionFull(*room, **q));
      ERJ::Array jobs;
      // Matches still marked "pending" are sent again, so a presenter that reconnects can pick up
      // unfinished icebreaker jobs.
      for (const auto* m : room->matches.values())
        if ((*m)->source == "pending") jobs.push_back(jobFor(*room, **m));
      send(conn, ERJ::o({{"type", "presenter.welcome"},
                         {"room", roomInfo(*room)},
                         {"questions", ERJ(std::move(questions))},
                         {"pendingJobs", ERJ(std::move(jobs))},
                         {"poll", room->poll ? std::optional<ERJ>(erPollFull(*room->poll)) : std::nullopt},
                         {"pollTally", room->poll ? std::optional<ERJ>(erPollTally(*room->poll)) : std::nullopt},
                         {"relay", hello()}}));
    }
    broadcastRoom(*room);
    pushStats(*room);
    presenterChatsBack(*room);
    return;
  }

  if (const auto* att = roleAs<ERRole::Attendee>(*conn)) {
    auto attendee = room->attendee(att->uid);
    // An attendee already in the room keeps its record and secret. The pending identity must match
    // in both slug and uid before it creates one.
    if (!attendee && pending && pending->slug == room->slug && pending->uid == att->uid) {
      // The handshake was accepted: only now does the identity become an attendee of the room.
      attendee = std::make_shared<ERAttendee>();
      attendee->uid = att->uid;
      attendee->secret = std::move(pending->secret);
      room->attendees.set(att->uid, attendee);
    }
    if (!attendee) {
      conn->close(1000, "");
      return;
    }
    // A socket is listed once at most, as the size of this list decides when an attendee counts as
    // having come online.
    bool known = false;
    for (const auto& s : attendee->sockets) known = known || s == conn;
    if (!known) attendee->sockets.push_back(conn);
    welcomeAttendee(*room, conn, att->uid);
    // Others are told when the first socket of an attendee with a profile opens: going from 0 to 1
    // sends updates, from 1 to 2 does not.
    if (attendee->profile && attendee->sockets.size() == 1) {
      broadcastRoom(*room);
      pushStats(*room);
    }
  }
}

void ERCore::wsMessage(const Conn& conn, std::string_view text) {
  if (!conn->role()) return;
  auto room = this->room(slugOf(*conn));
  if (!room) return;
  // Set before parsing, so even unreadable text postpones the sweep of the room.
  room->lastActive = nowMs();
  std::optional<ERJ> message = ERJSONParser::parse(text);
  if (!message || !message->isObj()) return;
  const ERJ* type = (*message)["type"];
  if (!type || !type->isStr()) return;
  try {
    if (const auto* att = roleAs<ERRole::Attendee>(*conn)) {
      onAttendee(*room, att->uid, *message, conn);
    } else if (roleAs<ERRole::Presenter>(*conn)) {
      // A replaced presenter socket may still deliver messages; they are ignored.
      if (room->presenter == conn) onPresenter(*room, *message);
    } else if (roleAs<ERRole::Stage>(*conn)) {
      stageMessage(conn, *message);
    }
  } catch (const std::exception& e) {
    // The exception ends here and the room goes on, but whatever the handler changed before
    // throwing remains. Handlers should therefore do what can fail first.
    log(std::string("handler error ") + e.what());
  }
}

void ERCore::presenterGone(ERRoom& room) {
  // Cleared before the broadcast, so the update no longer goes to the closed socket. The recap
  // e-mail state ends with the presenter's connection too.
  room.presenter = nullptr;
  room.recapEmail.reset();
  broadcastRoom(room);
  presenterChatsGone(room);
}

void ERCore::wsClose(const Conn& conn) {
  if (!conn->role()) return;
  // Handled before the room lookup, because a companion pipe can outlive its swept room and must
  // still learn of the close.
  if (const auto* companion = roleAs<ERRole::Companion>(*conn)) {
    if (companion->link) companionClose(conn, *companion->link);
    return;
  }
  auto room = this->room(slugOf(*conn));
  if (!room) return;
  if (roleAs<ERRole::Presenter>(*conn)) {
    if (room->presenter == conn) presenterGone(*room);
    return;
  }
  if (roleAs<ERRole::Stage>(*conn)) {
    std::erase(room->stage.sockets, conn);
    return;
  }
  if (const auto* att = roleAs<ERRole::Attendee>(*conn)) {
    auto attendee = room->attendee(att->uid);
    if (!attendee) return;
    auto& sockets = attendee->sockets;
    const std::size_t before = sockets.size();
    std::erase(sockets, conn);
    // Updates go out when this close removed the last listed socket: 1 to 0 sends them, 2 to 1
    // does not, nor does closing a socket that was not listed. The attendee's record stays, so it
    // can come back under the same uid.
    if (sockets.size() != before && sockets.empty() && attendee->profile) {
      broadcastRoom(*room);
      pushStats(*room);
    }
  }
}

// ---- presenter messages --------------------------------------------------------------------

void ERCore::registerEngineHandlers() {
  presenterHandlers["ping"] = [this](ERRoom& room, const ERJ&) { sendP(room, ERJ::o({{"type", "pong"}})); };
  presenterHandlers["segment"] = [this](ERRoom& room, const ERJ& m) { onSegment(room, m); };
  presenterHandlers["question.translations"] = [this](ERRoom& room, const ERJ& m) {
    onQuestionTranslations(room, m);
  };
  presenterHandlers["room.config"] = [this](ERRoom& room, const ERJ& m) { onRoomConfig(room, m); };
}

// A type without a handler is dropped silently. What a handler throws passes through to wsMessage.
void ERCore::onPresenter(ERRoom& room, const ERJ& message) {
  const ERJ* type = message["type"];
  if (!type || !type->isStr()) return;
  auto it = presenterHandlers.find(*type->str());
  if (it != presenterHandlers.end()) it->second(room, message);
}

void ERCore::onQuestionTranslations(ERRoom& room, const ERJ& message) {
  const ERJ* id = message["id"];
  if (!id || !id->isStr()) return;
  auto question = room.question(*id->str());
  if (!question) return;
  // Every key is normalised before any is stored, so a bad key leaves the question as it was.
  std::vector<std::pair<std::string, std::string>> texts;
  for (auto& [key, value] : erEntries(message["texts"])) {
    const std::string* text = value.str();
    // Values that are not strings or are blank are skipped without rejecting the rest. Trimming
    // comes before the cut, so surrounding spaces do not use up the 600.
    if (!text || erTrim(*text).empty()) continue;
    texts.emplace_back(normLang(std::string_view(key)), std::string(erSlice(erTrim(*text), 600)));
  }
  for (auto& [lang, text] : texts) question->texts.set(lang, ERJ(std::move(text)));
  broadcastQuestion(room, *question);
  // The author and both sides of matches begun from this question get their meet view again;
  // someone in several of these roles gets it more than once.
  pushMeet(room, question->authorUid);
  for (const auto* m : room.matches.values()) {
    if ((*m)->questionId != question->id) continue;
    pushMeet(room, (*m)->fromUid);
    pushMeet(room, (*m)->toUid);
  }
}

void ERCore::onRoomConfig(ERRoom& room, const ERJ& message) {
  // Everything that can fail is worked out first; then all of it is applied together.
  std::optional<std::string> title, presenterName, presenterLang;
  std::optional<std::vector<std::string>> languages;
  if (message["title"]) {
    std::string t = erClean(message["title"], 80);
    // A title that is empty after cleaning is ignored, whereas an empty presenterName is applied
    // and so clears the name.
    if (!t.empty()) title = std::move(t);
  }
  if (message["presenterName"]) presenterName = erClean(message["presenterName"], 60);
  if (ERJ::truthy(message["presenterLang"])) presenterLang = normLang(message["presenterLang"]);
  // Languages are normalised against the presenter language from this same message when it has
  // one, since the room still holds the old value here.
  if (ERJ::truthy(message["languages"]))
    languages = normalizeLangs(message["languages"], presenterLang ? *presenterLang : room.presenterLang);
  std::optional<std::vector<std::string>> untranslated = untranslatedLangs(message["untranslated"]);
  if (title) room.title = std::move(*title);
  if (presenterName) room.presenterName = std::move(*presenterName);
  if (presenterLang) room.presenterLang = std::move(*presenterLang);
  if (languages) room.languages = std::move(*languages);
  if (untranslated) room.untranslated = std::move(*untranslated);
  // Presence is tested apart from truth, so an explicit false switches the flag off while a
  // missing key leaves it alone.
  if (message["llmEnabled"]) room.llmEnabled = ERJ::truthy(message["llmEnabled"]);
  if (message["ended"]) room.ended = ERJ::truthy(message["ended"]);
  applyQnaConfig(room, message);
  broadcastRoom(room);
}

}  // namespace qv::relay
