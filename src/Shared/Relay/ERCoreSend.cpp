// Room state as clients see it, sending to the room's sockets, and live captions.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONWriter.h"

namespace qv::relay {

namespace {

bool counted(const ERAttendee& a) { return a.online() && a.profile.has_value(); }

}  // namespace

ERJ ERCore::chatRoomState(const ERRoom& room) const {
  std::optional<ERJ> endsIn;
  if (room.chat.endsAt && !room.chat.closed) endsIn = ERJ(std::max<std::int64_t>(0, *room.chat.endsAt - nowMs()));
  return ERJ::o({{"presenter", room.chat.presenter},
                 {"endsIn", std::move(endsIn)},
                 {"closed", room.chat.closed ? std::optional<ERJ>(true) : std::nullopt},
                 {"handedOff", room.chat.handoff ? std::optional<ERJ>(true) : std::nullopt}});
}

ERJ ERCore::roomInfo(const ERRoom& room) const {
  std::int64_t count = 0;
  for (const auto* a : room.attendees.values()) count += counted(**a) ? 1 : 0;
  auto flag = [](bool on) { return on ? std::optional<ERJ>(true) : std::nullopt; };
  std::optional<ERJ> recapEmail;
  if (room.recapEmail)
    recapEmail = room.recapEmail->newsletter ? ERJ::o({{"newsletter", true}}) : ERJ(ERObj());
  return ERJ::o({{"slug", room.slug},
                 {"title", room.title},
                 {"presenterName", room.presenterName},
                 {"presenterLang", room.presenterLang},
                 {"languages", ERJ::strs(room.languages)},
                 {"untranslated", room.untranslated.empty() ? std::nullopt : std::optional<ERJ>(ERJ::strs(room.untranslated))},
                 {"llmEnabled", room.llmEnabled},
                 {"live", room.live()},
                 {"ended", flag(room.ended)},
                 {"attendeeCount", count},
                 {"qaOpen", flag(room.qaOpen)},
                 {"moderation", flag(room.moderation)},
                 {"threadsLocked", flag(room.threadsLocked)},
                 {"anonymousOff", flag(room.anonymousOff)},
                 {"chat", chatRoomState(room)},
                 {"recapEmail", std::move(recapEmail)}});
}

ERFrameRef ERCore::textFrame(const ERJ& message) {
  std::string text = ERJSONWriter::write(message);
  return std::make_shared<const ERBytes>(ERConnection::frame(
      1, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

void ERCore::sendFrame(const Conn& conn, const ERFrameRef& frame) {
  if (!conn || conn->phase() != ERConnection::Phase::ws) return;
  // A browser shows a page nothing of a message until all of it is in, so on a slow link a large
  // one (a busy room's welcome) looks like silence. Told its size first, the phone waits for it
  // as long as a slow link needs rather than taking the link for dead.
  if (frame->size() > incomingNoticeBytes && conn->role() && std::holds_alternative<ERRole::Attendee>(conn->role()->value))
    conn->write(textFrame(ERJ::o({{"type", "incoming"}, {"bytes", static_cast<std::int64_t>(frame->size())}})));
  conn->write(frame);
}

void ERCore::sendFrame(const ERAttendee& attendee, const ERFrameRef& frame) {
  // A write only queues: a socket over its limit is reported closed later, never from inside.
  for (const auto& s : attendee.sockets) sendFrame(s, frame);
}

void ERCore::send(const Conn& conn, const ERJ& message) {
  if (conn && conn->phase() == ERConnection::Phase::ws) sendFrame(conn, textFrame(message));
}

void ERCore::sendP(ERRoom& room, const ERJ& message) { send(room.presenter, message); }

void ERCore::sendUid(ERRoom& room, std::string_view uid, const ERJ& message) {
  auto attendee = room.attendee(uid);
  if (!attendee || !attendee->online()) return;
  sendFrame(*attendee, textFrame(message));
}

std::vector<std::shared_ptr<ERAttendee>> ERCore::onlineAttendees(const ERRoom& room) const {
  std::vector<std::shared_ptr<ERAttendee>> out;
  for (const auto* a : room.attendees.values())
    if ((*a)->online()) out.push_back(*a);
  return out;
}

void ERCore::coalesce(ERRoom& room, std::int64_t ERRoom::*sentAt, std::shared_ptr<ERWorkItem> ERRoom::*timer,
                      void (ERCore::*send)(ERRoom&)) {
  if (room.*timer) return;  // the update already due will carry this change
  const std::int64_t now = nowMs();
  if (now - room.*sentAt >= clock_.stateGapMs) {
    room.*sentAt = now;
    (this->*send)(room);
    return;
  }
  std::weak_ptr<ERRoom> weakRoom = this->room(room.slug);
  room.*timer = after(std::chrono::milliseconds(room.*sentAt + clock_.stateGapMs - now),
                      [this, weakRoom, sentAt, timer, send] {
                        auto r = weakRoom.lock();
                        if (!r || this->room(r->slug) != r) return;
                        ((*r).*timer).reset();
                        (*r).*sentAt = nowMs();
                        (this->*send)(*r);
                      });
}

void ERCore::broadcastRoom(ERRoom& room) { coalesce(room, &ERRoom::roomSentAt, &ERRoom::roomTimer, &ERCore::sendRoomUpdate); }

void ERCore::pushStats(ERRoom& room) {
  if (!room.presenter) return;
  coalesce(room, &ERRoom::statsSentAt, &ERRoom::statsTimer, &ERCore::sendStats);
}

void ERCore::sendRoomUpdate(ERRoom& room) {
  const ERFrameRef frame = textFrame(ERJ::o({{"type", "room.update"}, {"room", roomInfo(room)}}));
  eachOnline(room, [&](ERAttendee& a) { sendFrame(a, frame); });
  sendFrame(room.presenter, frame);
}

void ERCore::sendStats(ERRoom& room) {
  if (!room.presenter) return;
  std::int64_t count = 0;
  ERObj byLang;
  for (const auto* a : room.attendees.values()) {
    if (!counted(**a)) continue;
    ++count;
    const std::string& lang = (*a)->profile->lang;
    const ERJ* n = byLang[lang];
    byLang.set(lang, ERJ((n ? *n->number() : 0) + 1));
  }
  sendP(room, ERJ::o({{"type", "stats"}, {"attendees", count}, {"byLang", ERJ(std::move(byLang))}}));
}

ERJ ERCore::toast(std::string_view kind, std::string_view message) {
  return ERJ::o({{"type", "toast"}, {"kind", kind}, {"message", message}});
}

// ---- captions ------------------------------------------------------------------------------

std::optional<ERJ> ERCore::segmentView(const ERRoom& room, const ERSegment& segment, std::string_view lang) const {
  const std::string_view own = segment.lang.empty() ? std::string_view(room.presenterLang) : segment.lang;
  ERJ text;
  if (lang == own) {
    text = ERJ(segment.source);
  } else if (const ERJ* translated = segment.texts[lang]) {
    text = *translated;
  } else if (segment.final || std::find(room.untranslated.begin(), room.untranslated.end(), lang) != room.untranslated.end()) {
    // A language this computer does not translate is read in the source text, partials too:
    // no translation is coming for them to wait for.
    text = ERJ(segment.source);
  } else {
    return std::nullopt;
  }
  return ERJ::o({{"id", segment.id},
                 {"final", segment.final},
                 {"text", std::move(text)},
                 {"source", segment.source},
                 {"t", segment.t},
                 {"speaker", segment.speaker.empty() ? std::nullopt : std::optional<ERJ>(segment.speaker)},
                 {"lang", segment.lang.empty() ? std::nullopt : std::optional<ERJ>(segment.lang)}});
}

void ERCore::onSegment(ERRoom& room, const ERJ& message) {
  ERSegment segment;
  const double id = std::trunc(erJSNumber(message["id"]));
  segment.id = (std::isnan(id) || id == 0) ? 0 : id;
  const ERJ* texts = message["texts"];
  segment.texts = (!texts || texts->isNull()) ? ERJ(ERObj()) : *texts;
  segment.final = ERJ::truthy(message["final"]);
  segment.source = erClean(message["source"], 4000);
  segment.t = nowMs();
  segment.speaker = erClean(message["speaker"], 60);
  segment.lang = erClean(message["lang"], 16);
  if (segment.lang == room.presenterLang) segment.lang.clear();

  // A segment already kept is updated where it stands: a final's late translation may come after
  // the next segment has begun. A partial never takes a final's place, and an update of a segment
  // no longer kept (pushed out, or said before the room was made again) is dropped: appended, it
  // would reach the phones as a new caption.
  const bool update = ERJ::truthy(message["update"]);
  auto& kept = room.segments;
  auto same = std::find_if(kept.rbegin(), kept.rend(), [&](const ERSegment& k) { return k.id == segment.id; });
  if (same != kept.rend() && same->final && !segment.final) return;
  if (update && same == kept.rend()) return;
  const ERSegment latest = segment;
  if (same != kept.rend())
    *same = std::move(segment);
  else
    kept.push_back(std::move(segment));
  if (kept.size() > ERRoom::maxSegments)
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - ERRoom::maxSegments));

  // One frame per language present among the online attendees, not one per attendee.
  std::unordered_map<std::string, ERFrameRef, ERTextHash, std::equal_to<>> frames;
  eachOnline(room, [&](ERAttendee& a) {
    const std::string& lang = room.langOf(a);
    auto it = frames.find(lang);
    if (it == frames.end()) {
      ERFrameRef frame;  // null: nothing to show in that language yet
      if (auto view = segmentView(room, latest, lang)) {
        // A phone that does not hold it (it joined later than the segment was said) drops it too.
        if (update) view->obj()->set("update", ERJ(true));
        frame = textFrame(ERJ::o({{"type", "segment"}, {"segment", std::move(*view)}}));
      }
      it = frames.emplace(lang, std::move(frame)).first;
    }
    if (it->second) sendFrame(a, it->second);
  });
}

}  // namespace qv::relay
