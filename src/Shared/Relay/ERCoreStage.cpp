// Stage displays: the stream layout and state documents the presenter sends for browser
// sources, the stage sockets that draw them, the stage page and the JSON snapshot, all behind
// the room's stage key.

#include <vector>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSONWriter.h"
#include "Shared/Relay/ERStagePage.h"
#include "Shared/Relay/ERURL.h"

namespace qv::relay {

namespace {

// Measured in bytes of the document written out again as JSON, not of the message as received; a
// document of exactly this size still passes.
constexpr std::size_t maxStageDocument = 262'144;

std::string_view modeName(ERStageMode mode) { return mode == ERStageMode::overlay ? "overlay" : "full"; }

// Plain ASCII ranges, so the locale plays no part: "my-talk-2" passes, "My-Talk" and an empty slug
// do not.
bool isSlugCharsERCoreStage(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// The headers every stage answer with content carries after its type: the page's URL holds the
// key, so it is neither cached, passed on as a referrer nor indexed.
void addStageHeaders(ERResponse& r, std::string contentType) {
  // Assigns the whole list, so a header set on the answer before this call is lost.
  r.headers = {{"Content-Type", std::move(contentType)},
               {"Cache-Control", "no-store"},
               {"Referrer-Policy", "no-referrer"},
               {"X-Robots-Tag", "noindex"}};
}

// The search resumes after the inserted value, so a value that contains the marker is not replaced
// again. The marker must not be empty: it would match at every position and the loop would not
// end.
void replaceAll(std::string& text, std::string_view marker, std::string_view value) {
  for (std::size_t at = 0; (at = text.find(marker, at)) != std::string::npos; at += value.size())
    text.replace(at, marker.size(), value);
}

}  // namespace

// Both types share one handler, which reads the type again to tell them apart. The lambdas hold
// `this`, so they must not be called once the core is gone.
void ERCore::registerStageArea() {
  presenterHandlers["stage.layout"] = [this](ERRoom& room, const ERJ& m) { onStage(room, m); };
  presenterHandlers["stage.state"] = [this](ERRoom& room, const ERJ& m) { onStage(room, m); };
}

// These characters need no escaping in a query string, so the key can stand in a stage URL as it
// is.
bool ERCore::isStageKey(std::string_view s) {
  if (s.size() < 16 || s.size() > 128) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// An empty result means the request may go on. A room whose stage key is empty refuses everyone;
// without that test an empty `key` parameter would equal it and be let in.
std::optional<ERResponse> ERCore::stageAuthFailure(std::string_view slug, const std::optional<std::string>& key) const {
  auto room = this->room(slug);
  if (!room) return ERResponse::text(404, "no such room");
  if (room->stage.key.empty() || !key || !erSecretEquals(*key, room->stage.key))
    return ERResponse::text(403, "forbidden");
  return std::nullopt;
}

// The key is checked before the mode, so only a holder of the key learns that a mode is wrong.
ERResponse ERCore::routeStage(const ERRequest& request) const {
  // "", "stage", the slug, the segment: exactly four pieces.
  std::vector<std::string_view> pieces;
  const std::string_view path = request.pathname;
  // "/stage/my-talk/state" gives "", "stage", "my-talk" and "state"; a trailing slash adds a
  // fifth, empty piece and so ends in 404. The pieces are views into the request's path and copy
  // nothing.
  for (std::size_t from = 0;;) {
    const std::size_t slash = path.find('/', from);
    pieces.push_back(path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (pieces.size() != 4 || !pieces[0].empty() || pieces[1] != "stage" || !isSlugCharsERCoreStage(pieces[2]) ||
      (pieces[3] != "stream" && pieces[3] != "state"))
    return ERResponse::text(404, "not found");
  const std::string_view slug = pieces[2];
  if (auto refused = stageAuthFailure(slug, ERURL::param(request.query, "key"))) return std::move(*refused);
  // Not null: stageAuthFailure has just found the same room.
  const auto room = this->room(slug);

  ERResponse r;
  if (pieces[3] == "state") {
    // A document the room does not hold yet is given as null.
    const ERJ snapshot = ERJ::o({{"layout", room->stage.layout ? *room->stage.layout : ERJ(nullptr)},
                                 {"state", room->stage.state ? *room->stage.state : ERJ(nullptr)}});
    addStageHeaders(r, "application/json");
    const std::string text = ERJSONWriter::write(snapshot);
    r.body.assign(text.begin(), text.end());
    return r;
  }
  const std::string mode = ERURL::param(request.query, "mode").value_or("full");
  if (mode != "full" && mode != "overlay") return ERResponse::text(400, "mode must be full or overlay");
  addStageHeaders(r, "text/html; charset=utf-8");
  // The page is made from the template and the mode alone; it holds nothing of the room, whose
  // documents come from the snapshot or the socket.
  const std::string page =
      stagePage(erStagePageTemplate, mode == "overlay" ? ERStageMode::overlay : ERStageMode::full);
  r.body.assign(page.begin(), page.end());
  return r;
}

// The role keeps the room's key as it is now, so that stageOpen can tell whether it has changed
// since.
ERRouteResult ERCore::routeStageUpgrade(const std::string& slug, const ERRequest& request) const {
  if (auto refused = stageAuthFailure(slug, ERURL::param(request.query, "key")))
    return ERRouteResult::response(std::move(*refused));
  // Unlike the page, an unknown mode is not refused here but taken as full.
  const ERStageMode mode =
      ERURL::param(request.query, "mode") == "overlay" ? ERStageMode::overlay : ERStageMode::full;
  return ERRouteResult::upgrade(ERRole{ERRole::Stage{slug, room(slug)->stage.key, mode}});
}

// The mode marker is replaced wherever it occurs, the background marker only at its first place. A
// template with neither comes back unchanged.
std::string ERCore::stagePage(std::string_view pageTemplate, ERStageMode mode) {
  std::string page(pageTemplate);
  replaceAll(page, "__STAGE_MODE__", modeName(mode));
  constexpr std::string_view bgMarker = "/*__STAGE_BG__*/";
  if (const std::size_t at = page.find(bgMarker); at != std::string::npos)
    page.replace(at, bgMarker.size(),
                 mode == ERStageMode::overlay ? "html,body{background:transparent!important}"
                                              : "html,body{background:#07122B}");
  return page;
}

void ERCore::stageOpen(const Conn& conn, ERRoom& room, const std::string& key, ERStageMode mode) {
  if (!erSecretEquals(key, room.stage.key)) {
    // The presenter changed the key between this socket's upgrade and its opening.
    conn->close(4003, "stage key changed");
    return;
  }
  // The welcome brings a display that joins late up to date; after it, onStage sends a document
  // only when the presenter does.
  room.stage.sockets.push_back(conn);
  send(conn, ERJ::o({{"type", "stage.welcome"},
                     {"mode", modeName(mode)},
                     {"layout", room.stage.layout ? *room.stage.layout : ERJ(nullptr)},
                     {"state", room.stage.state ? *room.stage.state : ERJ(nullptr)},
                     {"relay", hello()}}));
}

// Displays only listen: anything but a ping is ignored without an error.
void ERCore::stageMessage(const Conn& conn, const ERJ& message) {
  const ERJ* type = message["type"];
  if (type && type->isStr() && *type->str() == "ping") send(conn, ERJ::o({{"type", "pong"}}));
}

void ERCore::stageError(ERRoom& room, std::string_view message) {
  sendP(room, ERJ::o({{"type", "error"}, {"message", message}}));
}

// Every check comes before the first change, so a refused message leaves the key, the documents
// and the open displays as they were.
void ERCore::onStage(ERRoom& room, const ERJ& message) {
  const ERJ* type = message["type"];
  const bool isLayout = type && type->isStr() && *type->str() == "stage.layout";
  std::string key;
  if (isLayout) {
    // A missing or non-string key stays empty, and isStageKey refuses it for its length.
    const ERJ* given = message["key"];
    if (given && given->isStr()) key = *given->str();
    if (!isStageKey(key)) return stageError(room, "bad stage key");
  }
  const ERJ* document = message[isLayout ? "layout" : "state"];
  if (!document || !document->isObj()) return stageError(room, isLayout ? "bad stage layout" : "bad stage state");
  if (ERJSONWriter::write(*document).size() > maxStageDocument)
    return stageError(room, isLayout ? "stage layout too large" : "stage state too large");

  if (isLayout && !erSecretEquals(key, room.stage.key)) {
    // A new key revokes every display that holds the old one; they must be given the new URL.
    const auto revoked = std::exchange(room.stage.sockets, {});
    // The room's list is already empty here, so a close that reports back at once cannot alter the
    // list being walked.
    for (const auto& s : revoked) s->close(4003, "stage key changed");
    room.stage.key = std::move(key);
  }
  (isLayout ? room.stage.layout : room.stage.state) = *document;
  // Built once and shared by all displays. After a key change the list is empty, so the revoked
  // ones do not get the new layout.
  const ERFrameRef frame = textFrame(isLayout ? ERJ::o({{"type", "stage.layout"}, {"layout", *document}})
                                           : ERJ::o({{"type", "stage.state"}, {"state", *document}}));
  // A write may close a socket that stopped reading, which removes it from the list.
  const auto sockets = room.stage.sockets;
  // sendFrame passes over a socket that has left the WebSocket phase, so a stale entry in the copy
  // does no harm.
  for (const auto& s : sockets) sendFrame(s, frame);
}

}  // namespace qv::relay
