// The HTTP routes of the room engine: the room channel upgrade, health and names, room creation
// and reading, the recap page and the attendee web app.

#include <cmath>
#include <exception>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERHttp.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJSONParser.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERStaticFiles.h"
#include "Shared/Relay/ERURL.h"

namespace qv::relay {

namespace {

constexpr std::string_view errorPage =
    "<!doctype html><title>Internal Server Error</title><h1>500 Internal Server Error</h1>";
constexpr std::string_view notBuilt =
    "quorvella relay is running. PWA not built (cmake --build <build dir> --target qv_web_attendee).";

ERBytes bytesOf(std::string_view s) { return ERBytes(s.begin(), s.end()); }

ERResponse errorPageResponse() {
  ERResponse r;
  r.status = 500;
  r.headers = {{"Content-Type", "text/html;charset=utf-8"}};
  r.body = bytesOf(errorPage);
  return r;
}

ERResponse notFound() { return ERResponse::json(ERJ::o({{"error", "not found"}}), 404); }

bool isSlugChars(std::string_view s) {
  // An empty text is refused so that "/api/rooms//recap" does not match. Length is not tested
  // here; an overlong slug simply finds no room.
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// The body's member when it is a string, else "".
std::string_view stringField(const ERJ& body, std::string_view key) {
  // The view points into body, so it must not outlive it.
  const ERJ* v = body[key];
  return (v && v->isStr()) ? std::string_view(*v->str()) : std::string_view();
}

std::string cleaned(const ERJ& body, std::string_view key, std::size_t n) {
  // Trims before cutting, so leading blanks do not use up the limit. The cut can still end on a
  // blank: "ab cd" cut to 3 gives "ab ".
  return std::string(erSlice(erTrim(stringField(body, key)), n));
}

}  // namespace

// Decides by exact paths first, then by prefixes, and hands what is left to the static files. The
// order matters: the catch-all for "/api/" must follow the API routes and precede serveStatic.
ERRouteResult ERCore::route(const ERRequest& request) {
  // An identity is pending only between its own routing and the socket's opening.
  pendingIdentity_.reset();
  const std::string& path = request.pathname;

  // Answered ahead of the path tests, so a CORS preflight succeeds for any path and never reaches
  // a route.
  if (request.method == "OPTIONS") {
    ERResponse r;
    r.headers = ERResponse::cors();
    return ERRouteResult::response(std::move(r));
  }
  if (path == "/ws") return routeChannel(request);
  if (path == "/companion") return routeCompanion(request);
  if (path == "/api/health")
    return ERRouteResult::response(ERResponse::json(
        ERJ::o({{"ok", true}, {"rooms", static_cast<double>(rooms_.size())}, {"relay", hello()}}), 200));
  if (path == "/api/names/random") {
    // Draws again until the slug is unused. Nothing is reserved, so another client may still
    // create that room before the caller does.
    std::string slug = ERContent::randomSlug();
    while (rooms_.contains(slug)) slug = ERContent::randomSlug();
    return ERRouteResult::response(ERResponse::json(ERJ::o({{"slug", slug}}), 200));
  }
  if (path == "/api/rooms" && request.method == "POST") {
    // Only the relay's owner creates rooms: anyone else on the network could squat slugs.
    const std::optional<std::string> key = request.header(erCreationKeyHeader);
    // With no creationKey set, this test is skipped and rooms can be created without the header.
    if (creationKey && (!key || !erSecretEquals(*key, *creationKey)))
      return ERRouteResult::response(ERResponse::json(ERJ::o({{"error", "forbidden"}}), 403));
    return ERRouteResult::response(createRoom(request));
  }
  constexpr std::string_view roomsPrefix = "/api/rooms/";
  if (path.starts_with(roomsPrefix)) {
    const std::string_view rest = std::string_view(path).substr(roomsPrefix.size());
    // 6 is the length of "/recap": "demo/recap" has 10 characters, so the first 4, "demo", are the
    // slug. A remainder with another slash in it fails isSlugChars and falls through.
    if (rest.ends_with("/recap") && isSlugChars(rest.substr(0, rest.size() - 6)))
      return ERRouteResult::response(recapRoute(request, rest.substr(0, rest.size() - 6)));
    if (isSlugChars(rest)) {
      auto room = this->room(rest);
      return ERRouteResult::response(room ? ERResponse::json(roomInfo(*room), 200) : notFound());
    }
  }
  // Without this, an unknown API path would reach serveStatic and get the web app's page with
  // status 200 instead of a JSON 404.
  if (path.starts_with("/api/")) return ERRouteResult::response(notFound());
  if (path.starts_with("/stage/")) return ERRouteResult::response(routeStage(request));
  if (path.starts_with("/m/")) {
    std::string_view rest = std::string_view(path).substr(3);
    // One trailing slash is tolerated, so "/m/demo/recap/" opens the recap as well. Other paths
    // under "/m/" go on to serveStatic, which falls back to the app's index page.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.ends_with("/recap") && isSlugChars(rest.substr(0, rest.size() - 6)))
      return ERRouteResult::response(recapPage(rest.substr(0, rest.size() - 6), request));
  }
  return ERRouteResult::response(serveStatic(path));
}

ERRouteResult ERCore::routeChannel(const ERRequest& request) {
  // Lowered because createRoom stores slugs in lower case; a missing parameter becomes "", which
  // is looked up like any other slug.
  const std::string slug = asciiLower(ERURL::param(request.query, "room").value_or(""));
  auto room = this->room(slug);
  if (!room) return ERRouteResult::response(ERResponse::text(404, "no such room"));

  // A missing v counts as 1. Values such as "abc", 1.5 and 0 are refused: the first is not a
  // finite number, the second changes under trunc and the third is below 1.
  const double v = erJSNumber(std::string_view(ERURL::param(request.query, "v").value_or("1")));
  if (!std::isfinite(v) || std::trunc(v) != v || v < 1)
    return ERRouteResult::response(ERResponse::json(ERJ::o({{"error", "protocol"}, {"min", 1}, {"max", 2}}), 426));

  const std::optional<std::string> role = ERURL::param(request.query, "role");
  // The role tests come before the identity checks, since a stage or presenter brings no uid; any
  // other role, or none, is treated as an attendee.
  if (role == "stage") return routeStageUpgrade(slug, request);
  if (role == "presenter") {
    const std::optional<std::string> token = ERURL::param(request.query, "token");
    if (!token || !erSecretEquals(*token, room->presenterToken))
      return ERRouteResult::response(ERResponse::text(403, "bad token"));
    return ERRouteResult::upgrade(ERRole{ERRole::Presenter{slug}});
  }

  std::string uid = ERURL::param(request.query, "uid").value_or("");
  std::string secret = ERURL::param(request.query, "secret").value_or("");
  if (!isUid(uid) || erUtf16Length(secret) < 16) return ERRouteResult::response(ERResponse::text(400, "bad identity"));
  // A uid the room already knows must come with the secret it was first recorded with, so nobody
  // can take over another attendee's record. An unknown uid passes, and its secret travels in the
  // pending identity.
  if (auto known = room->attendee(uid); known && !erSecretEquals(known->secret, secret))
    return ERRouteResult::response(ERResponse::text(403, "identity mismatch"));
  // The record itself is made when the socket opens (wsOpen), after the transport has checked
  // the handshake: a request that never becomes a WebSocket leaves no attendee behind.
  pendingIdentity_ = PendingIdentity{slug, uid, std::move(secret)};
  // uid is moved only here, after the pending identity has taken its own copy; swapping the two
  // statements would leave that copy empty.
  return ERRouteResult::upgrade(ERRole{ERRole::Attendee{slug, std::move(uid)}});
}

std::string ERCore::publicBase(const ERRequest& request) const {
  // A configured address wins over the request. Otherwise the forwarded headers are preferred to
  // Host, because behind a proxy they name the address the client used.
  if (publicURL_) return *publicURL_;
  std::string base = request.header("x-forwarded-proto").value_or("http");
  base += "://";
  if (auto host = request.header("x-forwarded-host"))
    base += *host;
  else
    base += request.header("host").value_or("localhost");
  return base;
}

ERResponse ERCore::createRoom(const ERRequest& request) {
  const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  std::optional<ERJ> parsed = ERJSONParser::parse(text);
  if (!parsed) return ERResponse::json(ERJ::o({{"error", "bad json"}}), 400);
  // A body of JSON null gets the 500 page, while other non-objects, such as a number or a list,
  // are treated as an empty object and go on to the slug check.
  if (parsed->isNull()) return errorPageResponse();
  const ERJ body = parsed->isObj() ? std::move(*parsed) : ERJ(ERObj());

  // Cut to 40 before isSlug sees it, so a longer name is shortened rather than refused for its
  // length.
  const std::string slug = asciiLower(cleaned(body, "slug", 40));
  if (!isSlug(slug)) return ERResponse::json(ERJ::o({{"error", "slug must be 3-40 chars: a-z 0-9 -"}}), 400);

  std::string presenterLang;
  std::vector<std::string> languages;
  std::optional<std::vector<std::string>> untranslated;
  // Whether this finds a room decides the rest: an existing one is updated once its token matches,
  // otherwise a new one is built.
  std::shared_ptr<ERRoom> room = this->room(slug);
  try {
    std::string lang = cleaned(body, "presenterLang", 16);
    // The conditional makes a temporary string, which lives until normLang has returned; the view
    // must not be kept beyond this statement.
    presenterLang = normLang(std::string_view(lang.empty() ? "en" : lang));
    if (room) {
      const ERJ* token = body["presenterToken"];
      // A missing, empty or wrong token gets the same 409, so to someone without it the name is
      // simply taken.
      if (!ERJ::truthy(token) || !token->isStr() || !erSecretEquals(*token->str(), room->presenterToken))
        return ERResponse::json(ERJ::o({{"error", "meetup name taken"}}), 409);
    }
    // The codes are worked out before anything is changed, so a bad one leaves the room as it was.
    languages = normalizeLangs(body["languages"], presenterLang);
    // Said from the room's first moment: a phone joining before the presenter's connection is up
    // already hears which languages it reads untranslated.
    untranslated = untranslatedLangs(body["untranslated"]);
  } catch (const std::exception& e) {
    // The detail goes to the log only; the client gets the plain error page.
    log(std::string("createRoom error: ") + e.what());
    return errorPageResponse();
  }
  const std::string title = cleaned(body, "title", 80);
  const std::string presenterName = cleaned(body, "presenterName", 60);

  if (room) {
    // A blank title keeps the old one, whereas a blank presenter name overwrites it. Likewise an
    // absent llmEnabled turns that setting off, while absent moderation and untranslated members
    // leave theirs alone.
    if (!title.empty()) room->title = title;
    room->presenterName = presenterName;
    room->presenterLang = presenterLang;
    room->languages = std::move(languages);
    room->llmEnabled = ERJ::truthy(body["llmEnabled"]);
    if (body["moderation"]) room->moderation = ERJ::truthy(body["moderation"]);
    if (untranslated) room->untranslated = std::move(*untranslated);
    // Opening the room again drops the last meeting's pages, time, link and e-mail offer together,
    // so recapInfo reports nothing until the next publish.
    room->recap.clear();
    room->recapAt = 0;
    room->recapEmail.reset();
    room->recapUrl.reset();
    room->ended = false;
    // Comes after the last field is set, so attendees see the finished state and not a
    // half-changed room.
    broadcastRoom(*room);
  } else {
    const std::string_view given = stringField(body, "presenterToken");
    // The caller's own token is kept from 16 units up; one of 15 is replaced by a generated one.
    // The response returns the token in force, so the presenter must use that one.
    std::string token = erUtf16Length(given) >= 16 ? std::string(given) : ERContent::rid(32);
    room = std::make_shared<ERRoom>(slug, std::move(token));
    room->title = title.empty() ? slug : title;
    room->presenterName = presenterName;
    room->presenterLang = presenterLang;
    room->languages = std::move(languages);
    room->llmEnabled = ERJ::truthy(body["llmEnabled"]);
    room->moderation = ERJ::truthy(body["moderation"]);
    if (untranslated) room->untranslated = std::move(*untranslated);
    room->lastActive = nowMs();
    // Added last, so the room can be found by slug only once it is filled in.
    addRoom(room);
  }
  return ERResponse::json(ERJ::o({{"room", roomInfo(*room)},
                                  {"presenterToken", room->presenterToken},
                                  {"joinUrl", publicBase(request) + "/m/" + slug},
                                  {"relay", hello()}}),
                          200);
}

// Serves the file if there is one and the app's index page if not, since paths such as "/m/demo"
// are handled by the app and have no file of their own.
ERResponse ERCore::serveStatic(const std::string& pathname) const {
  if (!staticDir_) return ERResponse::text(200, notBuilt);
  const ERStaticFile found = ERStaticFiles::lookup(*staticDir_, pathname);
  // A path that is not valid percent-encoding is the client's fault.
  if (found.outcome == ERStaticFile::Outcome::malformed) return ERResponse::text(400, ERResponse::reason(400));
  if (found.outcome == ERStaticFile::Outcome::found) {
    // A file that was found may still fail to read; the request then drops to the index page below
    // instead of an error.
    if (auto bytes = ERStaticFiles::read(found.file)) {
      ERResponse r;
      // Files under "/assets/" may be cached for a year without asking again, so changed content
      // there needs a new file name. Other files are revalidated on each use.
      r.headers.emplace_back("Cache-Control", pathname.starts_with("/assets/")
                                                  ? "public, max-age=31536000, immutable"
                                                  : "no-cache");
      const ERMime::Type type = ERMime::type(found.file);
      r.headers.emplace_back("Content-Type", std::string(type.contentType));
      if (type.disposition) {
        // Only the name after the last slash is sent, so "img/logo.svg" gives "logo.svg" and the
        // directory stays private. A path with no slash is used whole.
        const std::size_t slash = found.file.find_last_of('/');
        r.headers.emplace_back("Content-Disposition",
                               "filename=\"" + found.file.substr(slash == std::string::npos ? 0 : slash + 1) + "\"");
      }
      r.body = std::move(*bytes);
      return r;
    }
  }
  const ERStaticFile indexFile = ERStaticFiles::lookup(*staticDir_, "/index.html");
  if (indexFile.outcome == ERStaticFile::Outcome::found) {
    if (auto bytes = ERStaticFiles::read(indexFile.file)) {
      ERResponse r;
      // Marked no-cache so that browsers check for a newer index page, which in turn names the
      // current assets.
      r.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-cache"}};
      r.body = std::move(*bytes);
      return r;
    }
  }
  return ERResponse::text(200, notBuilt);
}

}  // namespace qv::relay
