/*
 * Serves the four recap tools: their schemas, the parsing of their arguments and the JSON they
 * return. group gives the server the definitions, a readiness check and a call handler; the
 * handler fetches the context and passes on to call, which picks the tool by name. The reading
 * tools build a RecapDocument from the resolved session and turn it into JSON, while the
 * submitting one parses the summaries and leaves storing them to the context. Tool names are
 * repeated in names, definitions and call, so a rename has to touch them together.
 */
#include "Recap/RecapTools.h"

#include "Recap/RecapMCPContext.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/RecapDocument.h"

namespace qv::RecapTools {

namespace {

const json::Json& sessionArg() {
  static const json::Json arg = {{"type", "string"}, {"description", "optional; defaults to the session being recapped"}};
  return arg;
}

json::Json readSchema() {
  return {{"type", "object"}, {"properties", {{"session_id", sessionArg()}}}};
}

// A missing id, a non-string id and arguments that aren't an object all come out as none. That is
// no error: the context then chooses the session itself.
std::optional<std::string> sessionIdOf(const json::Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find("session_id");
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The question in the presenter's language: as asked when asked in it, else its translation.
std::string presenterText(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang == lang) return q.original;
  auto it = q.texts.find(lang);
  // With no translation into the presenter's language, the question goes out as it was asked
  // rather than being dropped.
  return it != q.texts.end() ? it->second : q.original;
}

json::Json textMap(const TextMap& texts) {
  // Starts as an explicit object, because a default Json is null and an empty map would otherwise
  // be sent as null instead of {}.
  json::Json out = json::Json::object();
  for (const auto& [code, text] : texts) out[code] = text;
  return out;
}

}  // namespace

const std::set<std::string>& names() {
  static const std::set<std::string> list = {"get_full_transcript", "get_answered_questions", "get_poll_results",
                                             "submit_recap_summary"};
  return list;
}

const json::Json& definitions() {
  static const json::Json list = [] {
    json::Json submit = {
        {"type", "object"},
        {"properties",
         {{"session_id", sessionArg()},
          {"summaries_by_lang",
           {{"type", "object"},
            {"description", "language code -> markdown"},
            {"additionalProperties", {{"type", "string"}}}}}}},
        {"required", json::Json::array({"summaries_by_lang"})}};
    json::Json out = json::Json::array();
    out.push_back({{"name", "get_full_transcript"},
                   {"description",
                    "The whole transcript of the session being recapped: timestamped final segments in the "
                    "presenter's language, with their translations."},
                   {"inputSchema", readSchema()}});
    out.push_back({{"name", "get_answered_questions"},
                   {"description",
                    "Audience questions the presenter marked answered (no attendee names), in the presenter's "
                    "language, with what the speaker said just before marking each answered."},
                   {"inputSchema", readSchema()}});
    out.push_back({{"name", "get_poll_results"},
                   {"description", "Results of the polls run during the session (may be empty)."},
                   {"inputSchema", readSchema()}});
    out.push_back({{"name", "submit_recap_summary"},
                   {"description",
                    "Save the attendee recap summary: {\"en\": \"- point\\n- point\", \"es\": \"...\"}. Markdown "
                    "bullet points, written natively in each room language."},
                   {"inputSchema", submit}});
    return out;
  }();
  return list;
}

// Accepts more shapes than the schema names, since agents send both: a markdown string, or an
// array of points. {"en": ["a", "b"]} becomes "- a\n- b" under "en". Entries of another type, or
// blank after trimming, are left out, and an empty result tells call that nothing usable came in.
std::map<std::string, std::string> parseSummaries(const json::Json* value) {
  std::map<std::string, std::string> out;
  if (!value || !value->is_object()) return out;
  for (const auto& [key, item] : value->items()) {
    std::string text;
    if (item.is_string()) {
      text = item.get<std::string>();
    } else if (item.is_array()) {
      bool allText = true;
      std::string lines;
      for (const json::Json& point : item) {
        if (!point.is_string()) {
          // One point that isn't a string drops the whole language, so a summary is never stored
          // with points missing from its middle.
          allText = false;
          break;
        }
        if (!lines.empty()) lines += "\n";
        lines += "- " + point.get<std::string>();
      }
      if (!allText) continue;
      text = std::move(lines);
    } else {
      continue;
    }
    text = trimmedWhitespaceAndNewlines(text);
    if (text.empty()) continue;
    // Keys are normalised here, so two spellings that normalise to the same code share one entry
    // and the later one in iteration order wins.
    out[Lang::norm(key)] = std::move(text);
  }
  return out;
}

json::Json transcript(const RecapDocument& doc) {
  json::Json segments = json::Json::array();
  for (const TimedSegment& s : doc.transcript) {
    json::Json item = {{"t", doc.clock(s.at)}, {"text", s.segment.text}, {"translations", textMap(s.segment.translations)}};
    // The key is present only for segments with a known speaker; readers must not expect it, or a
    // null, on the others.
    if (s.segment.speaker) item["speaker"] = *s.segment.speaker;
    segments.push_back(std::move(item));
  }
  return {{"session_id", doc.sessionId.string()},
          {"talk_title", doc.title},
          {"presenter", doc.presenterName},
          {"presenter_language", doc.presenterLang},
          {"room_languages", doc.languages},
          {"segments", std::move(segments)}};
}

json::Json answered(const RecapDocument& doc) {
  json::Json questions = json::Json::array();
  for (const QuestionFull& q : doc.answeredQuestions()) {
    json::Json item = {{"text", presenterText(q, doc.presenterLang)},
                       {"original_language", q.originalLang},
                       {"likes", q.likes},
                       {"texts", textMap(q.texts)}};
    if (std::optional<std::string> excerpt = doc.answerExcerpt(q, doc.presenterLang))
      item["speaker_said_before_marking_answered"] = *excerpt;
    questions.push_back(std::move(item));
  }
  std::int64_t unanswered = 0;
  // Hidden questions are left out of the count: of five questions with two answered and one other
  // hidden, the count is 2.
  for (const QuestionFull& q : doc.questions)
    if (!q.answered && !q.hidden) ++unanswered;
  return {{"session_id", doc.sessionId.string()},
          {"language", doc.presenterLang},
          {"questions", std::move(questions)},
          {"unanswered_count", unanswered}};
}

json::Json polls(const RecapDocument& doc) {
  json::Json list = json::Json::array();
  for (const RecapPoll& poll : doc.polls) {
    json::Json options = json::Json::array();
    std::int64_t total = 0;
    for (const RecapPoll::Option& option : poll.options) {
      options.push_back({{"label", option.label}, {"votes", option.votes}});
      // The total is summed from the options listed, so it always agrees with the votes shown
      // beside it.
      total += option.votes;
    }
    list.push_back({{"question", poll.question}, {"total_votes", total}, {"options", std::move(options)}});
  }
  const std::string note = doc.polls.empty() ? "No polls were run in this session." : "";
  return {{"session_id", doc.sessionId.string()}, {"polls", std::move(list)}, {"note", note}};
}

// Returns the tool's value with a flag that is true for an error. Arguments are taken by value so
// they live in the coroutine's frame across the co_await.
QCoro::Task<std::pair<json::Json, bool>> call(std::string name, json::Json arguments, RecapMCPContext& context) {
  const std::optional<std::string> sessionId = sessionIdOf(arguments);
  if (name == "submit_recap_summary") {
    const json::Json* value = nullptr;
    // The first key present wins, even if its value turns out unusable; the later spellings are
    // then not tried.
    for (const char* key : {"summaries_by_lang", "summary_by_lang", "summaries"}) {
      if (arguments.is_object() && arguments.contains(key)) {
        // Points into this coroutine's own arguments, and is parsed into a separate map before the
        // first suspension.
        value = &arguments[key];
        break;
      }
    }
    std::map<std::string, std::string> summaries = parseSummaries(value);
    if (summaries.empty())
      co_return std::pair<json::Json, bool>{"summaries_by_lang must map language code -> markdown string", true};
    std::string message = co_await context.submitRecap(sessionId, std::move(summaries));
    co_return std::pair<json::Json, bool>{std::move(message), false};
  }
  EventStore* store = context.recapStore();
  // The store is checked before resolving, as the document below needs both it and the session.
  std::shared_ptr<Session> session = store ? context.resolve(sessionId) : nullptr;
  if (!store || !session) co_return std::pair<json::Json, bool>{"no session to recap yet", true};
  const RecapDocument doc(*session, *store);
  if (name == "get_full_transcript") co_return std::pair<json::Json, bool>{transcript(doc), false};
  if (name == "get_answered_questions") co_return std::pair<json::Json, bool>{answered(doc), false};
  // Any name not matched above ends up here, so a new reading tool needs its own branch before
  // this line.
  co_return std::pair<json::Json, bool>{polls(doc), false};
}

namespace {

// A coroutine of its own (not a capturing lambda), so its arguments live in its frame.
QCoro::Task<MCPToolResult> callGroup(std::function<RecapMCPContext*()> context, std::string name,
                                     json::Json arguments) {
  // The context is asked for on each call, so one that appears or goes away after group was made
  // is noticed. An empty function is tested first, because calling it would throw.
  RecapMCPContext* c = context ? context() : nullptr;
  if (!c) co_return MCPToolResult::json(MCPServer::notReady, true);
  auto [value, error] = co_await call(std::move(name), std::move(arguments), *c);
  co_return MCPToolResult::json(value, error);
}

}  // namespace

// Each lambda holds its own copy of the context function, so the group stays usable after the
// caller's copy is gone. The peer argument isn't used: the tools answer every agent alike.
MCPToolGroup group(std::function<RecapMCPContext*()> context) {
  MCPToolGroup g;
  g.definitions = definitions();
  g.ready = [context] { return context && context() != nullptr; };
  g.call = [context](std::string name, json::Json arguments, AgentPeer) {
    return callGroup(context, std::move(name), std::move(arguments));
  };
  return g;
}

}  // namespace qv::RecapTools
