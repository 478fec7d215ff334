/*
 * Maps the companion records to and from JSON and builds timer snapshots and remote commands.
 * Plain records list their fields once in a coding table that serves both directions.
 * RemoteCommand, MusicControl and CameraControl instead have a body that depends on their kind:
 * writeTagged and readTagged look the kind up in a name array and let withBody supply the matching
 * field table. The enums and name arrays are tied by position alone, so they must change together.
 */
#include "Shared/Companion/CompanionRecords.h"

#include <array>
#include <numeric>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/TalkTimer.h"

namespace qv::companion {

using json::DecodingError;

namespace {

// Reads the body of a tagged case, naming the case in any error.
template <class F>
void inCase(const std::string& name, F&& read) {
  // The error is caught by reference and rethrown with a bare throw, so the caller gets the same
  // error with the case name put in front of its path. Other exception types pass through
  // unchanged.
  try {
    read();
  } catch (DecodingError& e) {
    e.prependKey(name);
    throw;
  }
}

// Position i names the enumerator with value i, so "overtime" at 2 stands for Kind::overtime. A
// reordering on one side alone would send wrong names without any error.
constexpr json::EnumNames<CompanionAlert::Kind, 6> alertKinds{
    {"problem", "qaEnding", "overtime", "questions", "pollMilestone", "info"}};
constexpr json::EnumNames<CompanionQuestionAction, 7> actionNames{
    {"pin", "unpin", "answer", "reopen", "hide", "approve", "reject"}};
// Indexed by CompanionQuestionAction, parallel to actionNames.
constexpr std::array<std::string_view, 7> actionLabels{"Pin question",   "Unpin question",   "Mark answered",
                                                       "Reopen question", "Hide question", "Approve question",
                                                       "Reject question"};
// Wire names in the order of RemoteCommand::Kind; checkIn, for example, is 11 in both. A new kind
// needs an entry here and in commandLabels, and a case in withBody if it has fields.
constexpr std::array<std::string_view, 15> commandNames{
    "startTimer", "nextSection", "previousSection", "togglePause", "startQA",   "endQA",    "pinNextQuestion",
    "toggleMic",  "openPoll",    "nextSlide",       "previousSlide", "checkIn", "question", "reply", "closePoll"};
// The blank entry at 12 belongs to question, whose label depends on its action and comes from
// actionLabels.
constexpr std::array<std::string_view, 15> commandLabels{
    "Start talk", "Next section", "Previous section", "Pause/resume",  "Start Q&A", "End Q&A", "Pin next question",
    "Mic on/off", "Open poll",    "Next slide",       "Previous slide", "Check in", "",        "Reply",  "Close poll"};

constexpr std::array<std::string_view, 4> musicKinds{"play", "pause", "stop", "volume"};
constexpr std::array<std::string_view, 2> cameraKinds{"start", "stop"};

}  // namespace

// ---- door pass, questions, polls, alerts --------------------------------------------------

QV_JSON_CODING(DoorGrant,
    req("portal", &R::portal),
    req("event", &R::event),
    req("title", &R::title),
    req("token", &R::token),
    req("expiresAt", &R::expiresAt, codec::Date{}))

QV_JSON_CODING(CompanionQuestion,
    req("id", &R::id),
    req("text", &R::text),
    req("author", &R::author),
    req("likes", &R::likes),
    req("answered", &R::answered),
    req("pinned", &R::pinned),
    req("pending", &R::pending),
    req("replies", &R::replies),
    opt("presenterReply", &R::presenterReply))

QV_JSON_CODING(CompanionPoll,
    req("id", &R::id),
    req("question", &R::question),
    req("kind", &R::kind),
    req("opened", &R::opened))

QV_JSON_CODING(CompanionLivePoll,
    req("id", &R::id),
    req("question", &R::question),
    req("open", &R::open),
    req("votes", &R::votes),
    opt("closesAt", &R::closesAt, codec::Date{}),
    req("leading", &R::leading))

std::optional<CompanionAlert::Kind> CompanionAlert::kindFrom(std::string_view raw) {
  return alertKinds.find(raw);
}

std::string_view CompanionAlert::rawValue(Kind kind) {
  // A value outside the enum makes at() throw std::out_of_range instead of reading past the table.
  return alertKinds.names.at(static_cast<std::size_t>(kind));
}

QV_JSON_CODING(CompanionAlert,
    req("id", &R::id),
    req("kind", &R::kind, named(alertKinds, "is not a known alert kind")),
    req("message", &R::message),
    req("at", &R::at, codec::Date{}),
    req("count", &R::count))

// ---- timer snapshot, state, slide mirror --------------------------------------------------

TimerSnapshot TimerSnapshot::blank(Instant now) {
  // Everything but the time keeps its default: not running, no section names, all counts and
  // durations zero.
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
  // The index may lie outside the plan, at -1 before the first section or at count after the last.
  // Then no section may be read, and the name stays empty and the total zero.
  const bool inPlan = timer.index >= 0 && timer.index < count;
  const auto section = [&](std::int64_t i) -> const TalkTimer::Section& {
    return timer.sections[static_cast<std::size_t>(i)];
  };
  if (s.isQA)
    s.sectionName = "Q&A";
  else if (inPlan)
    s.sectionName = section(timer.index).name;
  // Accepts -1 as well, so before the start the first section is announced as next. With three
  // sections, index -1 names section 0 and index 2 names none. During Q&A there is no next name.
  if (!s.isQA && timer.index >= -1 && timer.index + 1 < count) s.nextName = section(timer.index + 1).name;
  s.index = timer.index;
  s.count = count;
  s.remaining = timer.remaining(now);
  // Minutes become seconds: a 5-minute section gives 300. Q&A uses its own length, whatever the
  // index is.
  s.total = s.isQA ? timer.qaMinutes * 60 : inPlan ? section(timer.index).minutes * 60 : 0;
  s.drift = timer.drift(now);
  // Covers all sections, also during Q&A. The start value 0.0 makes the running sum a double; an
  // integer 0 would cut each partial sum to a whole number.
  s.plannedTotal = std::accumulate(timer.sections.begin(), timer.sections.end(), 0.0,
                                   [](double sum, const TalkTimer::Section& x) { return sum + x.minutes * 60; });
  s.at = now;
  return s;
}

bool TimerSnapshot::sameShape(const TimerSnapshot& other) const {
  TimerSnapshot a = *this;
  TimerSnapshot b = other;
  // Levels the ticking fields on two copies and leaves the rest to the defaulted comparison, so a
  // new field counts as shape unless it is cleared here too.
  a.remaining = b.remaining = 0;
  a.drift = b.drift = 0;
  a.at = b.at = Instant{};
  return a == b;
}

QV_JSON_CODING(TimerSnapshot,
    req("running", &R::running),
    req("paused", &R::paused),
    req("isQA", &R::isQA),
    req("auto", &R::autoAdvance),
    req("sectionName", &R::sectionName),
    opt("nextName", &R::nextName),
    req("index", &R::index),
    req("count", &R::count),
    req("remaining", &R::remaining, Fractional{}),
    req("total", &R::total, Fractional{}),
    req("drift", &R::drift, Fractional{}),
    req("plannedTotal", &R::plannedTotal, Fractional{}),
    req("at", &R::at, codec::Date{}))

QV_JSON_CODING(CompanionState,
    req("live", &R::live),
    req("title", &R::title),
    opt("joinURL", &R::joinURL),
    req("micOn", &R::micOn),
    req("attendees", &R::attendees),
    req("openQuestions", &R::openQuestions),
    opt("caption", &R::caption),
    opt("pinnedQuestion", &R::pinnedQuestion),
    opt("slide", &R::slide),
    req("timer", &R::timer),
    req("alerts", &R::alerts),
    opt("questions", &R::questions),
    opt("polls", &R::polls),
    opt("poll", &R::poll),
    opt("qaOpen", &R::qaOpen))

QV_JSON_CODING(SlideMirror,
    req("label", &R::label),
    req("slide", &R::slide),
    req("frame", &R::frame),
    req("title", &R::title),
    req("notes", &R::notes),
    opt("nextLabel", &R::nextLabel),
    opt("current", &R::current, codec::Bytes{}),
    opt("next", &R::next, codec::Bytes{}))

// ---- remote commands ------------------------------------------------------------------------

std::optional<CompanionQuestionAction> questionActionFrom(std::string_view raw) {
  return actionNames.find(raw);
}

std::string_view rawValue(CompanionQuestionAction action) {
  return actionNames.names.at(static_cast<std::size_t>(action));
}

// The other factories start from this one and set just the fields of their kind. The rest stay at
// their defaults, which is what lets memberwise equality compare commands.
RemoteCommand RemoteCommand::simple(Kind kind) {
  RemoteCommand c;
  c.kind = kind;
  return c;
}

RemoteCommand RemoteCommand::openPoll(std::optional<std::string> id) {
  RemoteCommand c = simple(Kind::openPoll);
  // A missing id is kept as missing, so the receiver can tell "no poll named" from an empty id.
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
  // Must come before the general lookup, whose entry for question is blank.
  if (kind == Kind::question) return actionLabels.at(static_cast<std::size_t>(action));
  return commandLabels.at(static_cast<std::size_t>(kind));
}

namespace {

// The fields of each command's body, handed to f as one table.
template <class F>
void withBody(RemoteCommand::Kind kind, F&& f) {
  using K = RemoteCommand::Kind;
  using R = RemoteCommand;
  using namespace json::field;
  // Each case yields a tuple of a different type, so the table can't simply be returned; it is
  // passed to a generic callable. Writing and reading both come through here, so their keys can't
  // drift apart.
  switch (kind) {
    case K::openPoll:
      return f(std::tuple{
          opt("id", &R::pollId)});
    case K::checkIn:
      return f(std::tuple{
          req("code", &R::code)});
    case K::question:
      return f(std::tuple{
          req("id", &R::questionId),
          req("action", &R::action, named(actionNames, "is not a known question action"))});
    case K::reply:
      return f(std::tuple{
          req("questionId", &R::questionId),
          req("text", &R::text)});
    default:
      // Kinds without fields get an empty table. A kind that has fields but no case would end
      // here, and its fields would be neither written nor read.
      return f(std::tuple{});
  }
}

template <class F>
void withBody(MusicControl::Kind kind, F&& f) {
  using K = MusicControl::Kind;
  using R = MusicControl;
  using namespace json::field;
  switch (kind) {
    case K::play:
      return f(std::tuple{
          opt("track", &R::track)});
    case K::volume:
      // The volume travels under the key "_0", not under its member name.
      return f(std::tuple{
          req("_0", &R::volume, Fractional{})});
    default:
      return f(std::tuple{});
  }
}

template <class F>
void withBody(CameraControl::Kind kind, F&& f) {
  using R = CameraControl;
  using namespace json::field;
  // Stop has no fields; start needs all three, as the defaults of CameraControl::start apply to
  // callers in code and not to JSON.
  if (kind == CameraControl::Kind::stop) return f(std::tuple{});
  return f(std::tuple{
      req("maxDimension", &R::maxDimension),
      req("fps", &R::fps),
      req("quality", &R::quality, Fractional{})});
}

// A case-tagged value: {"<case>": body}, the body written from the case's table.
template <class T, std::size_t N>
Json writeTagged(const T& v, const std::array<std::string_view, N>& names) {
  Json body;
  // For a checkIn with code "042" the table holds one field and the result is {"checkIn": {"code":
  // "042"}}.
  withBody(v.kind, [&](const auto& table) { json::writeFields(body, v, table); });
  return codec::tagged(names.at(static_cast<std::size_t>(v.kind)), std::move(body));
}

// Reads a case-tagged value whole, naming the case in any error; v changes only on success.
template <class T, std::size_t N>
void readTagged(const Json& j, T& v, const std::array<std::string_view, N>& names) {
  const auto [name, body] = codec::readTag(j, names);
  // Starts from a fresh value, so fields that the kind doesn't use hold their defaults and nothing
  // left over from v.
  T c;
  // Turns the name back into its position, the reverse of the lookup in writeTagged. This has to
  // happen before withBody, which picks the table by kind.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) c.kind = static_cast<typename T::Kind>(i);
  // The body is captured by name because compilers differ on letting a lambda capture a structured
  // binding by default.
  inCase(name, [&, body = body] { withBody(c.kind, [&](const auto& table) { json::readFields(*body, c, table); }); });
  v = std::move(c);
}

}  // namespace

// Written by hand, as the coding macro takes one fixed field list and these fields depend on the
// kind.
void to_json(Json& j, const RemoteCommand& v) { j = writeTagged(v, commandNames); }

void from_json(const Json& j, RemoteCommand& v) { readTagged(j, v, commandNames); }

// ---- music bed and camera -------------------------------------------------------------------

void to_json(Json& j, const MusicControl& v) { j = writeTagged(v, musicKinds); }

void from_json(const Json& j, MusicControl& v) { readTagged(j, v, musicKinds); }

QV_JSON_CODING(MusicStatus,
    req("playing", &R::playing),
    opt("track", &R::track),
    req("volume", &R::volume, Fractional{}),
    req("tracks", &R::tracks))

void to_json(Json& j, const CameraControl& v) { j = writeTagged(v, cameraKinds); }

void from_json(const Json& j, CameraControl& v) { readTagged(j, v, cameraKinds); }

}  // namespace qv::companion
