#include "Shared/Companion/CompanionRecords.h"

#include <array>
#include <numeric>

#include "Shared/TalkTimer.h"

namespace qv::companion {

using json::DecodingError;
using json::Reader;

namespace {

Instant reqDate(const Reader& r, std::string_view key) {
  const Json* v = r.find(key);
  if (!v) throw DecodingError(std::string(key), "is missing");
  if (v->is_null()) throw DecodingError(std::string(key), "is null");
  try {
    return codec::readDate(*v);
  } catch (DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

std::optional<std::string> optBytes(const Reader& r, std::string_view key) {
  const Json* v = r.find(key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return codec::readBytes(*v);
  } catch (DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

// Reads the body of a tagged case, naming the case in any error.
template <class F>
void inCase(const std::string& name, F&& read) {
  try {
    read();
  } catch (DecodingError& e) {
    e.prependKey(name);
    throw;
  }
}

constexpr std::array<std::string_view, 6> alertKinds{"problem", "qaEnding", "overtime", "questions", "pollMilestone", "info"};
constexpr std::array<std::string_view, 7> actionNames{"pin", "unpin", "answer", "reopen", "hide", "approve", "reject"};
constexpr std::array<std::string_view, 7> actionLabels{"Pin question",   "Unpin question",   "Mark answered",
                                                       "Reopen question", "Hide question", "Approve question",
                                                       "Reject question"};
constexpr std::array<std::string_view, 15> commandNames{
    "startTimer", "nextSection", "previousSection", "togglePause", "startQA",   "endQA",    "pinNextQuestion",
    "toggleMic",  "openPoll",    "nextSlide",       "previousSlide", "checkIn", "question", "reply", "closePoll"};
constexpr std::array<std::string_view, 15> commandLabels{
    "Start talk", "Next section", "Previous section", "Pause/resume",  "Start Q&A", "End Q&A", "Pin next question",
    "Mic on/off", "Open poll",    "Next slide",       "Previous slide", "Check in", "",        "Reply",  "Close poll"};

constexpr std::array<std::string_view, 4> musicKinds{"play", "pause", "stop", "volume"};
constexpr std::array<std::string_view, 2> cameraKinds{"start", "stop"};

}  // namespace

// ---- door pass, questions, polls, alerts --------------------------------------------------

void to_json(Json& j, const DoorGrant& v) {
  j = Json::object();
  j["portal"] = v.portal;
  j["event"] = v.event;
  j["title"] = v.title;
  j["token"] = v.token;
  j["expiresAt"] = codec::date(v.expiresAt);
}

void from_json(const Json& j, DoorGrant& v) {
  Reader r(j);
  r.req("portal", v.portal);
  r.req("event", v.event);
  r.req("title", v.title);
  r.req("token", v.token);
  v.expiresAt = reqDate(r, "expiresAt");
}

void to_json(Json& j, const CompanionQuestion& v) {
  j = Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("text", v.text);
  w.put("author", v.author);
  w.put("likes", v.likes);
  w.put("answered", v.answered);
  w.put("pinned", v.pinned);
  w.put("pending", v.pending);
  w.put("replies", v.replies);
  w.opt("presenterReply", v.presenterReply);
}

void from_json(const Json& j, CompanionQuestion& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("text", v.text);
  r.req("author", v.author);
  r.req("likes", v.likes);
  r.req("answered", v.answered);
  r.req("pinned", v.pinned);
  r.req("pending", v.pending);
  r.req("replies", v.replies);
  r.opt("presenterReply", v.presenterReply);
}

void to_json(Json& j, const CompanionPoll& v) {
  j = Json::object();
  j["id"] = v.id;
  j["question"] = v.question;
  j["kind"] = v.kind;
  j["opened"] = v.opened;
}

void from_json(const Json& j, CompanionPoll& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("question", v.question);
  r.req("kind", v.kind);
  r.req("opened", v.opened);
}

void to_json(Json& j, const CompanionLivePoll& v) {
  j = Json::object();
  j["id"] = v.id;
  j["question"] = v.question;
  j["open"] = v.open;
  j["votes"] = v.votes;
  if (v.closesAt) j["closesAt"] = codec::date(*v.closesAt);
  j["leading"] = v.leading;
}

void from_json(const Json& j, CompanionLivePoll& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("question", v.question);
  r.req("open", v.open);
  r.req("votes", v.votes);
  v.closesAt = codec::readOptionalDate(r, "closesAt");
  r.req("leading", v.leading);
}

std::optional<CompanionAlert::Kind> CompanionAlert::kindFrom(std::string_view raw) {
  for (std::size_t i = 0; i < alertKinds.size(); ++i)
    if (alertKinds[i] == raw) return static_cast<Kind>(i);
  return std::nullopt;
}

std::string_view CompanionAlert::rawValue(Kind kind) { return alertKinds.at(static_cast<std::size_t>(kind)); }

void to_json(Json& j, const CompanionAlert& v) {
  j = Json::object();
  j["id"] = v.id.string();
  j["kind"] = std::string(CompanionAlert::rawValue(v.kind));
  j["message"] = v.message;
  j["at"] = codec::date(v.at);
  j["count"] = v.count;
}

void from_json(const Json& j, CompanionAlert& v) {
  Reader r(j);
  r.req("id", v.id);
  const auto kind = CompanionAlert::kindFrom(r.req<std::string>("kind"));
  if (!kind) throw DecodingError("kind", "is not a known alert kind");
  v.kind = *kind;
  r.req("message", v.message);
  v.at = reqDate(r, "at");
  r.req("count", v.count);
}

// ---- timer snapshot, state, slide mirror --------------------------------------------------

TimerSnapshot TimerSnapshot::blank(Instant now) {
  TimerSnapshot s;
  s.at = now;
  return s;
}

TimerSnapshot TimerSnapshot::of(const TalkTimer& timer, Instant now) {
  TimerSnapshot s;
  s.running = timer.isRunning();
  s.paused = timer.isPaused();
  s.isQA = timer.isQA();
  s.autoAdvance = timer.autoAdvance;
  const auto count = static_cast<std::int64_t>(timer.sections.size());
  const bool inPlan = timer.index >= 0 && timer.index < count;
  const auto section = [&](std::int64_t i) -> const TalkTimer::Section& {
    return timer.sections[static_cast<std::size_t>(i)];
  };
  if (s.isQA)
    s.sectionName = "Q&A";
  else if (inPlan)
    s.sectionName = section(timer.index).name;
  if (!s.isQA && timer.index >= -1 && timer.index + 1 < count) s.nextName = section(timer.index + 1).name;
  s.index = timer.index;
  s.count = count;
  s.remaining = timer.remaining(now);
  s.total = s.isQA ? timer.qaMinutes * 60 : inPlan ? section(timer.index).minutes * 60 : 0;
  s.drift = timer.drift(now);
  s.plannedTotal = std::accumulate(timer.sections.begin(), timer.sections.end(), 0.0,
                                   [](double sum, const TalkTimer::Section& x) { return sum + x.minutes * 60; });
  s.at = now;
  return s;
}

bool TimerSnapshot::sameShape(const TimerSnapshot& other) const {
  TimerSnapshot a = *this;
  TimerSnapshot b = other;
  a.remaining = b.remaining = 0;
  a.drift = b.drift = 0;
  a.at = b.at = Instant{};
  return a == b;
}

void to_json(Json& j, const TimerSnapshot& v) {
  j = Json::object();
  j["running"] = v.running;
  j["paused"] = v.paused;
  j["isQA"] = v.isQA;
  j["auto"] = v.autoAdvance;
  j["sectionName"] = v.sectionName;
  if (v.nextName) j["nextName"] = *v.nextName;
  j["index"] = v.index;
  j["count"] = v.count;
  j["remaining"] = v.remaining;
  j["total"] = v.total;
  j["drift"] = v.drift;
  j["plannedTotal"] = v.plannedTotal;
  j["at"] = codec::date(v.at);
}

void from_json(const Json& j, TimerSnapshot& v) {
  Reader r(j);
  r.req("running", v.running);
  r.req("paused", v.paused);
  r.req("isQA", v.isQA);
  r.req("auto", v.autoAdvance);
  r.req("sectionName", v.sectionName);
  r.opt("nextName", v.nextName);
  r.req("index", v.index);
  r.req("count", v.count);
  r.req("remaining", v.remaining);
  r.req("total", v.total);
  r.req("drift", v.drift);
  r.req("plannedTotal", v.plannedTotal);
  v.at = reqDate(r, "at");
}

void to_json(Json& j, const CompanionState& v) {
  j = Json::object();
  json::Writer w(j);
  w.put("live", v.live);
  w.put("title", v.title);
  w.opt("joinURL", v.joinURL);
  w.put("micOn", v.micOn);
  w.put("attendees", v.attendees);
  w.put("openQuestions", v.openQuestions);
  w.opt("caption", v.caption);
  w.opt("pinnedQuestion", v.pinnedQuestion);
  w.opt("slide", v.slide);
  to_json(j["timer"], v.timer);
  Json& alerts = j["alerts"] = Json::array();
  for (const auto& a : v.alerts) to_json(alerts.emplace_back(), a);
  if (v.questions) {
    Json& list = j["questions"] = Json::array();
    for (const auto& q : *v.questions) to_json(list.emplace_back(), q);
  }
  if (v.polls) {
    Json& list = j["polls"] = Json::array();
    for (const auto& p : *v.polls) to_json(list.emplace_back(), p);
  }
  if (v.poll) to_json(j["poll"], *v.poll);
  w.opt("qaOpen", v.qaOpen);
}

void from_json(const Json& j, CompanionState& v) {
  Reader r(j);
  r.req("live", v.live);
  r.req("title", v.title);
  r.opt("joinURL", v.joinURL);
  r.req("micOn", v.micOn);
  r.req("attendees", v.attendees);
  r.req("openQuestions", v.openQuestions);
  r.opt("caption", v.caption);
  r.opt("pinnedQuestion", v.pinnedQuestion);
  r.opt("slide", v.slide);
  r.req("timer", v.timer);
  r.req("alerts", v.alerts);
  r.opt("questions", v.questions);
  r.opt("polls", v.polls);
  r.opt("poll", v.poll);
  r.opt("qaOpen", v.qaOpen);
}

void to_json(Json& j, const SlideMirror& v) {
  j = Json::object();
  j["label"] = v.label;
  j["slide"] = v.slide;
  j["frame"] = v.frame;
  j["title"] = v.title;
  j["notes"] = v.notes;
  if (v.nextLabel) j["nextLabel"] = *v.nextLabel;
  if (v.current) j["current"] = codec::bytes(*v.current);
  if (v.next) j["next"] = codec::bytes(*v.next);
}

void from_json(const Json& j, SlideMirror& v) {
  Reader r(j);
  r.req("label", v.label);
  r.req("slide", v.slide);
  r.req("frame", v.frame);
  r.req("title", v.title);
  r.req("notes", v.notes);
  r.opt("nextLabel", v.nextLabel);
  v.current = optBytes(r, "current");
  v.next = optBytes(r, "next");
}

// ---- remote commands ------------------------------------------------------------------------

std::optional<CompanionQuestionAction> questionActionFrom(std::string_view raw) {
  for (std::size_t i = 0; i < actionNames.size(); ++i)
    if (actionNames[i] == raw) return static_cast<CompanionQuestionAction>(i);
  return std::nullopt;
}

std::string_view rawValue(CompanionQuestionAction action) { return actionNames.at(static_cast<std::size_t>(action)); }

RemoteCommand RemoteCommand::simple(Kind kind) {
  RemoteCommand c;
  c.kind = kind;
  return c;
}

RemoteCommand RemoteCommand::openPoll(std::optional<std::string> id) {
  RemoteCommand c = simple(Kind::openPoll);
  c.pollId = std::move(id);
  return c;
}

RemoteCommand RemoteCommand::checkIn(std::string code) {
  RemoteCommand c = simple(Kind::checkIn);
  c.code = std::move(code);
  return c;
}

RemoteCommand RemoteCommand::question(std::string id, CompanionQuestionAction action) {
  RemoteCommand c = simple(Kind::question);
  c.questionId = std::move(id);
  c.action = action;
  return c;
}

RemoteCommand RemoteCommand::reply(std::string questionId, std::string text) {
  RemoteCommand c = simple(Kind::reply);
  c.questionId = std::move(questionId);
  c.text = std::move(text);
  return c;
}

std::string_view RemoteCommand::kindName(Kind kind) { return commandNames.at(static_cast<std::size_t>(kind)); }

std::string_view RemoteCommand::label() const {
  if (kind == Kind::question) return actionLabels.at(static_cast<std::size_t>(action));
  return commandLabels.at(static_cast<std::size_t>(kind));
}

void to_json(Json& j, const RemoteCommand& v) {
  Json body = Json::object();
  switch (v.kind) {
    case RemoteCommand::Kind::openPoll:
      if (v.pollId) body["id"] = *v.pollId;
      break;
    case RemoteCommand::Kind::checkIn:
      body["code"] = v.code;
      break;
    case RemoteCommand::Kind::question:
      body["id"] = v.questionId;
      body["action"] = std::string(rawValue(v.action));
      break;
    case RemoteCommand::Kind::reply:
      body["questionId"] = v.questionId;
      body["text"] = v.text;
      break;
    default:
      break;
  }
  j = codec::tagged(RemoteCommand::kindName(v.kind), std::move(body));
}

void from_json(const Json& j, RemoteCommand& v) {
  const auto [name, body] =
      codec::readTag(j, commandNames);
  RemoteCommand c;
  for (std::size_t i = 0; i < commandNames.size(); ++i)
    if (commandNames[i] == name) c.kind = static_cast<RemoteCommand::Kind>(i);
  inCase(name, [&, body = body] {
    const Reader r(*body);
    switch (c.kind) {
      case RemoteCommand::Kind::openPoll:
        r.opt("id", c.pollId);
        break;
      case RemoteCommand::Kind::checkIn:
        r.req("code", c.code);
        break;
      case RemoteCommand::Kind::question: {
        r.req("id", c.questionId);
        const auto action = questionActionFrom(r.req<std::string>("action"));
        if (!action) throw DecodingError("action", "is not a known question action");
        c.action = *action;
        break;
      }
      case RemoteCommand::Kind::reply:
        r.req("questionId", c.questionId);
        r.req("text", c.text);
        break;
      default:
        break;
    }
  });
  v = std::move(c);
}

// ---- music bed and camera -------------------------------------------------------------------

void to_json(Json& j, const MusicControl& v) {
  switch (v.kind) {
    case MusicControl::Kind::play: {
      Json body = Json::object();
      if (v.track) body["track"] = *v.track;
      j = codec::tagged("play", std::move(body));
      break;
    }
    case MusicControl::Kind::pause:
      j = codec::tagged("pause");
      break;
    case MusicControl::Kind::stop:
      j = codec::tagged("stop");
      break;
    case MusicControl::Kind::volume:
      j = codec::tagged("volume", Json{{"_0", v.volume}});
      break;
  }
}

void from_json(const Json& j, MusicControl& v) {
  const auto [name, body] = codec::readTag(j, musicKinds);
  inCase(name, [&, name = name, body = body] {
    const Reader r(*body);
    if (name == "play") {
      v = MusicControl::play(r.opt<std::string>("track"));
    } else if (name == "pause") {
      v = MusicControl::pause();
    } else if (name == "stop") {
      v = MusicControl::stop();
    } else {
      v = MusicControl::setVolume(r.req<double>("_0"));
    }
  });
}

void to_json(Json& j, const MusicStatus& v) {
  j = Json::object();
  j["playing"] = v.playing;
  if (v.track) j["track"] = *v.track;
  j["volume"] = v.volume;
  j["tracks"] = v.tracks;
}

void from_json(const Json& j, MusicStatus& v) {
  Reader r(j);
  r.req("playing", v.playing);
  r.opt("track", v.track);
  r.req("volume", v.volume);
  r.req("tracks", v.tracks);
}

void to_json(Json& j, const CameraControl& v) {
  if (v.kind == CameraControl::Kind::stop) {
    j = codec::tagged("stop");
    return;
  }
  j = codec::tagged("start", Json{{"maxDimension", v.maxDimension}, {"fps", v.fps}, {"quality", v.quality}});
}

void from_json(const Json& j, CameraControl& v) {
  const auto [name, body] = codec::readTag(j, cameraKinds);
  inCase(name, [&, name = name, body = body] {
    if (name == "stop") {
      v = CameraControl::stop();
      return;
    }
    const Reader r(*body);
    v = CameraControl::start(r.req<std::int64_t>("maxDimension"), r.req<std::int64_t>("fps"), r.req<double>("quality"));
  });
}

}  // namespace qv::companion
