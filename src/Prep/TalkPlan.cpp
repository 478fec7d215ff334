#include "Prep/TalkPlan.h"

#include <cmath>

namespace qv {

using json::Json;

// ---- problems ---------------------------------------------------------------------------

std::string PlanProblem::description() const { return path.empty() ? message : path + ": " + message; }

std::string PlanValidationError::errorDescription() const {
  std::string text = "The plan has " + std::to_string(problems.size()) + " problem";
  if (problems.size() != 1) text += "s";
  text += ":\n";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "\n";
    text += "- " + problems[i].description();
  }
  return text;
}

// ---- writing ----------------------------------------------------------------------------

namespace {

void put(Json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
}
void put(Json& j, const char* key, const std::optional<bool>& v) {
  if (v) j[key] = *v;
}
void put(Json& j, const char* key, const std::optional<int>& v) {
  if (v) j[key] = *v;
}
void putNumber(Json& j, const char* key, double v) {
  if (!std::isfinite(v)) {
    throw TalkPlan::WriteError("The plan can't be written: " + std::string(key) + " is not a finite number.");
  }
  j[key] = json::detail::encodeDouble(v);
}
void put(Json& j, const char* key, const std::optional<double>& v) {
  if (v) putNumber(j, key, *v);
}
void put(Json& j, const char* key, const std::optional<std::vector<std::string>>& v) {
  if (v) j[key] = *v;
}

template <class T>
void putRecord(Json& j, const char* key, const std::optional<T>& v);
template <class T>
void putList(Json& j, const char* key, const std::optional<std::vector<T>>& v);

Json toJson(const TalkPlan::Venue& v) {
  Json j = Json::object();
  put(j, "name", v.name);
  put(j, "address", v.address);
  put(j, "room", v.room);
  return j;
}

Json toJson(const TalkPlan::Talk& v) {
  Json j = Json::object();
  put(j, "title", v.title);
  put(j, "presenter", v.presenter);
  put(j, "starts_at", v.startsAt);
  putRecord(j, "venue", v.venue);
  put(j, "meetup_name", v.meetupName);
  put(j, "note_for_presenter", v.noteForPresenter);
  return j;
}

Json toJson(const TalkPlan::Join& v) {
  Json j = Json::object();
  put(j, "mode", v.mode);
  put(j, "wifi_ssid", v.wifiSsid);
  put(j, "show_wifi_code", v.showWifiCode);
  return j;
}

Json toJson(const TalkPlan::Languages& v) {
  Json j = Json::object();
  put(j, "spoken", v.spoken);
  put(j, "audience", v.audience);
  return j;
}

Json toJson(const TalkPlan::GlossaryPlan& v) {
  Json j = Json::object();
  put(j, "do_not_translate", v.doNotTranslate);
  return j;
}

Json toJson(const TalkPlan::DeckPlan& v) {
  Json j = Json::object();
  put(j, "deck_id", v.deckId);
  put(j, "file_name", v.fileName);
  put(j, "slide_count", v.slideCount);
  return j;
}

Json toJson(const TalkPlan::Segment& v) {
  Json j = Json::object();
  j["name"] = v.name;
  putNumber(j, "minutes", v.minutes);
  put(j, "kind", v.kind);
  return j;
}

Json toJson(const TalkPlan::Alerts& v) {
  Json j = Json::object();
  put(j, "amber_minutes_left", v.amberMinutesLeft);
  put(j, "question_alerts", v.questionAlerts);
  put(j, "qa_ending_warning", v.qaEndingWarning);
  return j;
}

Json toJson(const TalkPlan::TimerPlan& v) {
  Json j = Json::object();
  putList(j, "segments", v.segments);
  put(j, "auto_advance", v.autoAdvance);
  putRecord(j, "alerts", v.alerts);
  return j;
}

Json toJson(const TalkPlan::CueWhen& v) {
  Json j = Json::object();
  j["kind"] = v.kind;
  put(j, "minutes", v.minutes);
  put(j, "segment", v.segment);
  put(j, "scene", v.scene);
  put(j, "slide", v.slide);
  return j;
}

Json toJson(const TalkPlan::CueAction& v) {
  Json j = Json::object();
  j["kind"] = v.kind;
  put(j, "scene", v.scene);
  put(j, "element", v.element);
  put(j, "seconds", v.seconds);
  return j;
}

Json toJson(const TalkPlan::CuePlan& v) {
  Json j = Json::object();
  put(j, "name", v.name);
  j["when"] = toJson(v.when);
  Json then = Json::array();
  for (const auto& a : v.then) then.push_back(toJson(a));
  j["then"] = std::move(then);
  return j;
}

Json toJson(const TalkPlan::LinkPlan& v) {
  Json j = Json::object();
  put(j, "kind", v.kind);
  put(j, "label", v.label);
  j["url"] = v.url;
  put(j, "qr", v.qr);
  return j;
}

Json toJson(const TalkPlan::EndScreenPlan& v) {
  Json j = Json::object();
  put(j, "title", v.title);
  put(j, "subtitle", v.subtitle);
  putList(j, "links", v.links);
  put(j, "in_recap", v.inRecap);
  return j;
}

Json toJson(const TalkPlan::ScenesPlan& v) {
  Json j = Json::object();
  put(j, "qr_first_minutes", v.qrFirstMinutes);
  put(j, "qa_after_slides", v.qaAfterSlides);
  put(j, "end_after_qa", v.endAfterQa);
  put(j, "join_headline", v.joinHeadline);
  put(j, "qa_title", v.qaTitle);
  putRecord(j, "end_screen", v.endScreen);
  return j;
}

Json toJson(const TalkPlan::StagePlan& v) {
  Json j = Json::object();
  put(j, "template", v.template_);
  put(j, "style", v.style);
  put(j, "public_timer", v.publicTimer);
  put(j, "live_tally", v.liveTally);
  put(j, "lower_third", v.lowerThird);
  put(j, "series_name", v.seriesName);
  put(j, "caption_also_languages", v.captionAlsoLanguages);
  putRecord(j, "scenes", v.scenes);
  putList(j, "cues", v.cues);
  return j;
}

Json toJson(const TalkPlan::PollPlan& v) {
  Json j = Json::object();
  j["kind"] = v.kind;
  j["question"] = v.question;
  put(j, "options", v.options);
  put(j, "max_choices", v.maxChoices);
  put(j, "auto_close_seconds", v.autoCloseSeconds);
  put(j, "slide", v.slide);
  return j;
}

Json toJson(const TalkPlan::QAPlan& v) {
  Json j = Json::object();
  put(j, "moderation", v.moderation);
  put(j, "allow_anonymous", v.allowAnonymous);
  put(j, "merge_threshold", v.mergeThreshold);
  put(j, "post_talk_chat", v.postTalkChat);
  put(j, "chat_hours", v.chatHours);
  return j;
}

Json toJson(const TalkPlan::Seed& v) {
  Json j = Json::object();
  j["topic"] = v.topic;
  j["prompt"] = v.prompt;
  return j;
}

Json toJson(const TalkPlan::IcebreakersPlan& v) {
  Json j = Json::object();
  put(j, "enabled", v.enabled);
  putList(j, "seeds", v.seeds);
  return j;
}

Json toJson(const TalkPlan::RecapPlan& v) {
  Json j = Json::object();
  put(j, "release", v.release);
  put(j, "offer_email", v.offerEmail);
  return j;
}

template <class T>
void putRecord(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = toJson(*v);
}

template <class T>
void putList(Json& j, const char* key, const std::optional<std::vector<T>>& v) {
  if (!v) return;
  Json list = Json::array();
  for (const auto& item : *v) list.push_back(toJson(item));
  j[key] = std::move(list);
}

Json toJson(const TalkPlan& p) {
  Json j = Json::object();
  put(j, "format", p.format);
  put(j, "schema_version", p.schemaVersion);
  putRecord(j, "talk", p.talk);
  putRecord(j, "join", p.join);
  putRecord(j, "languages", p.languages);
  putRecord(j, "glossary", p.glossary);
  putRecord(j, "deck", p.deck);
  putRecord(j, "stage", p.stage);
  putRecord(j, "timer", p.timer);
  putList(j, "polls", p.polls);
  putRecord(j, "qa", p.qa);
  putRecord(j, "icebreakers", p.icebreakers);
  putRecord(j, "recap", p.recap);
  return j;
}

// ---- reading ----------------------------------------------------------------------------

template <class T>
void readRecord(const json::Reader& r, const char* key, std::optional<T>& out);
template <class T>
void readList(const json::Reader& r, const char* key, std::optional<std::vector<T>>& out);
template <class T>
void readRequiredList(const json::Reader& r, const char* key, std::vector<T>& out);

void read(const Json& j, TalkPlan::Venue& v) { from_json(j, v); }

void read(const Json& j, TalkPlan::Talk& v) {
  json::Reader r(j);
  r.opt("title", v.title);
  r.opt("presenter", v.presenter);
  r.opt("starts_at", v.startsAt);
  readRecord(r, "venue", v.venue);
  r.opt("meetup_name", v.meetupName);
  r.opt("note_for_presenter", v.noteForPresenter);
}

void read(const Json& j, TalkPlan::Join& v) {
  json::Reader r(j);
  r.opt("mode", v.mode);
  r.opt("wifi_ssid", v.wifiSsid);
  r.opt("show_wifi_code", v.showWifiCode);
}

void read(const Json& j, TalkPlan::Languages& v) {
  json::Reader r(j);
  r.opt("spoken", v.spoken);
  r.opt("audience", v.audience);
}

void read(const Json& j, TalkPlan::GlossaryPlan& v) {
  json::Reader r(j);
  r.opt("do_not_translate", v.doNotTranslate);
}

void read(const Json& j, TalkPlan::DeckPlan& v) {
  json::Reader r(j);
  r.opt("deck_id", v.deckId);
  r.opt("file_name", v.fileName);
  r.opt("slide_count", v.slideCount);
}

void read(const Json& j, TalkPlan::Segment& v) {
  json::Reader r(j);
  r.req("name", v.name);
  r.req("minutes", v.minutes);
  r.opt("kind", v.kind);
}

void read(const Json& j, TalkPlan::Alerts& v) {
  json::Reader r(j);
  r.opt("amber_minutes_left", v.amberMinutesLeft);
  r.opt("question_alerts", v.questionAlerts);
  r.opt("qa_ending_warning", v.qaEndingWarning);
}

void read(const Json& j, TalkPlan::TimerPlan& v) {
  json::Reader r(j);
  readList(r, "segments", v.segments);
  r.opt("auto_advance", v.autoAdvance);
  readRecord(r, "alerts", v.alerts);
}

void read(const Json& j, TalkPlan::CueWhen& v) {
  json::Reader r(j);
  r.req("kind", v.kind);
  r.opt("minutes", v.minutes);
  r.opt("segment", v.segment);
  r.opt("scene", v.scene);
  r.opt("slide", v.slide);
}

void read(const Json& j, TalkPlan::CueAction& v) {
  json::Reader r(j);
  r.req("kind", v.kind);
  r.opt("scene", v.scene);
  r.opt("element", v.element);
  r.opt("seconds", v.seconds);
}

void readRequiredRecord(const json::Reader& r, const char* key, TalkPlan::CueWhen& out);

void read(const Json& j, TalkPlan::CuePlan& v) {
  json::Reader r(j);
  r.opt("name", v.name);
  readRequiredRecord(r, "when", v.when);
  readRequiredList(r, "then", v.then);
}

void read(const Json& j, TalkPlan::LinkPlan& v) {
  json::Reader r(j);
  r.opt("kind", v.kind);
  r.opt("label", v.label);
  r.req("url", v.url);
  r.opt("qr", v.qr);
}

void read(const Json& j, TalkPlan::EndScreenPlan& v) {
  json::Reader r(j);
  r.opt("title", v.title);
  r.opt("subtitle", v.subtitle);
  readList(r, "links", v.links);
  r.opt("in_recap", v.inRecap);
}

void read(const Json& j, TalkPlan::ScenesPlan& v) {
  json::Reader r(j);
  r.opt("qr_first_minutes", v.qrFirstMinutes);
  r.opt("qa_after_slides", v.qaAfterSlides);
  r.opt("end_after_qa", v.endAfterQa);
  r.opt("join_headline", v.joinHeadline);
  r.opt("qa_title", v.qaTitle);
  readRecord(r, "end_screen", v.endScreen);
}

void read(const Json& j, TalkPlan::StagePlan& v) {
  json::Reader r(j);
  r.opt("template", v.template_);
  r.opt("style", v.style);
  r.opt("public_timer", v.publicTimer);
  r.opt("live_tally", v.liveTally);
  r.opt("lower_third", v.lowerThird);
  r.opt("series_name", v.seriesName);
  r.opt("caption_also_languages", v.captionAlsoLanguages);
  readRecord(r, "scenes", v.scenes);
  readList(r, "cues", v.cues);
}

void read(const Json& j, TalkPlan::PollPlan& v) {
  json::Reader r(j);
  r.req("kind", v.kind);
  r.req("question", v.question);
  r.opt("options", v.options);
  r.opt("max_choices", v.maxChoices);
  r.opt("auto_close_seconds", v.autoCloseSeconds);
  r.opt("slide", v.slide);
}

void read(const Json& j, TalkPlan::QAPlan& v) {
  json::Reader r(j);
  r.opt("moderation", v.moderation);
  r.opt("allow_anonymous", v.allowAnonymous);
  r.opt("merge_threshold", v.mergeThreshold);
  r.opt("post_talk_chat", v.postTalkChat);
  r.opt("chat_hours", v.chatHours);
}

void read(const Json& j, TalkPlan::Seed& v) {
  json::Reader r(j);
  r.req("topic", v.topic);
  r.req("prompt", v.prompt);
}

void read(const Json& j, TalkPlan::IcebreakersPlan& v) {
  json::Reader r(j);
  r.opt("enabled", v.enabled);
  readList(r, "seeds", v.seeds);
}

void read(const Json& j, TalkPlan::RecapPlan& v) {
  json::Reader r(j);
  r.opt("release", v.release);
  r.opt("offer_email", v.offerEmail);
}

// Runs f, putting key in front of the path of a decoding error it throws.
template <class F>
void at(std::string_view key, F&& f) {
  try {
    f();
  } catch (json::DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

template <class T>
void readRecord(const json::Reader& r, const char* key, std::optional<T>& out) {
  const Json* v = r.find(key);
  if (!v || v->is_null()) {
    out.reset();
    return;
  }
  T value{};
  at(key, [&] { read(*v, value); });
  out = std::move(value);
}

void readRequiredRecord(const json::Reader& r, const char* key, TalkPlan::CueWhen& out) {
  const Json* v = r.find(key);
  if (!v) throw json::DecodingError(key, "is missing");
  if (v->is_null()) throw json::DecodingError(key, "is null");
  at(key, [&] { read(*v, out); });
}

template <class T>
std::vector<T> readItems(const Json& list) {
  if (!list.is_array()) json::detail::typeMismatch(list, "an array");
  std::vector<T> items;
  items.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    T item{};
    try {
      read(list[i], item);
    } catch (json::DecodingError& e) {
      e.prependIndex(i);
      throw;
    }
    items.push_back(std::move(item));
  }
  return items;
}

template <class T>
void readList(const json::Reader& r, const char* key, std::optional<std::vector<T>>& out) {
  const Json* v = r.find(key);
  if (!v || v->is_null()) {
    out.reset();
    return;
  }
  at(key, [&] { out = readItems<T>(*v); });
}

template <class T>
void readRequiredList(const json::Reader& r, const char* key, std::vector<T>& out) {
  const Json* v = r.find(key);
  if (!v) throw json::DecodingError(key, "is missing");
  if (v->is_null()) throw json::DecodingError(key, "is null");
  at(key, [&] { out = readItems<T>(*v); });
}

void read(const Json& j, TalkPlan& p) {
  json::Reader r(j);
  r.opt("format", p.format);
  r.opt("schema_version", p.schemaVersion);
  readRecord(r, "talk", p.talk);
  readRecord(r, "join", p.join);
  readRecord(r, "languages", p.languages);
  readRecord(r, "glossary", p.glossary);
  readRecord(r, "deck", p.deck);
  readRecord(r, "stage", p.stage);
  readRecord(r, "timer", p.timer);
  readList(r, "polls", p.polls);
  readRecord(r, "qa", p.qa);
  readRecord(r, "icebreakers", p.icebreakers);
  readRecord(r, "recap", p.recap);
}

}  // namespace

Json TalkPlan::Encoder::value(const TalkPlan& plan) const { return toJson(plan); }

std::string TalkPlan::Encoder::encode(const TalkPlan& plan) const { return write(value(plan)); }

std::string TalkPlan::Encoder::write(const Json& value) const {
  // nlohmann keeps object keys in a std::map (byte order) and never escapes "/".
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

TalkPlan TalkPlan::decode(const Json& value) {
  TalkPlan plan;
  plan.format.reset();
  plan.schemaVersion.reset();
  read(value, plan);
  return plan;
}

Json TalkPlan::jsonObject() const {
  try {
    // Encoding and reading back through the one writer keeps this the document's exact form.
    Json j = json::parse(encoder().encode(*this));
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

namespace {

Json merge(const Json* target, const Json& patch) {
  if (!patch.is_object()) return patch;
  Json result = (target && target->is_object()) ? *target : Json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it.value().is_null()) {
      result.erase(it.key());
      continue;
    }
    auto existing = result.find(it.key());
    const Json* current = existing == result.end() ? nullptr : &*existing;
    Json merged = merge(current, it.value());
    result[it.key()] = std::move(merged);
  }
  return result;
}

}  // namespace

Json TalkPlan::mergePatch(const std::optional<Json>& target, const Json& patch) {
  // Recursion follows the patch's nesting, which the JSON reader bounds at 128 levels.
  return merge(target ? &*target : nullptr, patch);
}

PlanParseResult TalkPlan::parse(const Json& value, const PlanValidator::Context& context) {
  PlanParseResult result;
  result.error.problems = PlanValidator::validate(value, context);
  if (!result.error.problems.empty()) return result;
  try {
    result.plan = decode(value);
  } catch (const json::DecodingError& e) {
    std::string where = e.path().empty() ? "the plan" : "\"" + e.path() + "\"";
    result.error.problems.push_back({"", "Couldn't read the plan: " + where + " " + e.problem() + "."});
  } catch (const std::exception& e) {
    result.error.problems.push_back({"", std::string("Couldn't read the plan: ") + e.what()});
  }
  return result;
}

}  // namespace qv
