/*
 * Turns talk plans into JSON and back. The coding tables tie each JSON key to its member and say
 * whether the key may be left out. Writing goes through the encoder, which refuses numbers that
 * are not finite before any text is made, and the object form is read back from that same text.
 * Reading an outside document runs the validator first and decodes only when it found nothing, so
 * a caller gets either a plan or a list of problems. Merge patching works on raw JSON and neither
 * checks nor decodes its result.
 */
#include "Prep/TalkPlan.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

using json::Json;

// ---- problems ---------------------------------------------------------------------------

std::string PlanProblem::description() const { return path.empty() ? message : path + ": " + message; }

// Two problems give "The plan has 2 problems:" followed by the lines "- a: x" and "- b: y". Line
// breaks go between entries only, so the text doesn't end with one.
std::string PlanValidationError::errorDescription() const {
  std::string text = "The plan has " + std::to_string(problems.size()) + " problem";
  // Every count but one takes the plural, so an empty list reads "0 problems".
  if (problems.size() != 1) text += "s";
  text += ":\n";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "\n";
    text += "- " + problems[i].description();
  }
  return text;
}

// ---- coding -----------------------------------------------------------------------------

// Every field of the plan is optional but for the few a block cannot do without; numbers must be
// finite to be written.
QV_JSON_CODING(TalkPlanVenue,
    opt("name", &R::name),
    opt("address", &R::address),
    opt("room", &R::room))

QV_JSON_CODING(TalkPlan::Talk,
    opt("title", &R::title),
    opt("presenter", &R::presenter),
    opt("starts_at", &R::startsAt),
    opt("venue", &R::venue),
    opt("meetup_name", &R::meetupName),
    opt("note_for_presenter", &R::noteForPresenter))

QV_JSON_CODING(TalkPlan::Join,
    opt("mode", &R::mode),
    opt("wifi_ssid", &R::wifiSsid),
    opt("show_wifi_code", &R::showWifiCode))

QV_JSON_CODING(TalkPlan::Languages,
    opt("spoken", &R::spoken),
    opt("audience", &R::audience))

QV_JSON_CODING(TalkPlan::GlossaryPlan,
    opt("do_not_translate", &R::doNotTranslate))

QV_JSON_CODING(TalkPlan::DeckPlan,
    opt("deck_id", &R::deckId),
    opt("file_name", &R::fileName),
    opt("slide_count", &R::slideCount))

QV_JSON_CODING(TalkPlan::Segment,
    req("name", &R::name),
    req("minutes", &R::minutes, Finite{}),
    opt("kind", &R::kind))

QV_JSON_CODING(TalkPlan::Alerts,
    opt("amber_minutes_left", &R::amberMinutesLeft, Finite{}),
    opt("question_alerts", &R::questionAlerts),
    opt("qa_ending_warning", &R::qaEndingWarning))

QV_JSON_CODING(TalkPlan::TimerPlan,
    opt("segments", &R::segments),
    opt("auto_advance", &R::autoAdvance),
    opt("alerts", &R::alerts))

QV_JSON_CODING(TalkPlan::CueWhen,
    req("kind", &R::kind),
    opt("minutes", &R::minutes, Finite{}),
    opt("segment", &R::segment),
    opt("scene", &R::scene),
    opt("slide", &R::slide))

QV_JSON_CODING(TalkPlan::CueAction,
    req("kind", &R::kind),
    opt("scene", &R::scene),
    opt("element", &R::element),
    opt("seconds", &R::seconds, Finite{}))

QV_JSON_CODING(TalkPlan::CuePlan,
    opt("name", &R::name),
    req("when", &R::when),
    req("then", &R::then))

QV_JSON_CODING(TalkPlan::LinkPlan,
    opt("kind", &R::kind),
    opt("label", &R::label),
    req("url", &R::url),
    opt("qr", &R::qr))

QV_JSON_CODING(TalkPlan::EndScreenPlan,
    opt("title", &R::title),
    opt("subtitle", &R::subtitle),
    opt("links", &R::links),
    opt("in_recap", &R::inRecap))

QV_JSON_CODING(TalkPlan::ScenesPlan,
    opt("qr_first_minutes", &R::qrFirstMinutes),
    opt("qa_after_slides", &R::qaAfterSlides),
    opt("end_after_qa", &R::endAfterQa),
    opt("join_headline", &R::joinHeadline),
    opt("qa_title", &R::qaTitle),
    opt("end_screen", &R::endScreen))

QV_JSON_CODING(TalkPlan::StagePlan,
    opt("template", &R::template_),
    opt("style", &R::style),
    opt("public_timer", &R::publicTimer),
    opt("live_tally", &R::liveTally),
    opt("lower_third", &R::lowerThird),
    opt("series_name", &R::seriesName),
    opt("caption_also_languages", &R::captionAlsoLanguages),
    opt("scenes", &R::scenes),
    opt("cues", &R::cues))

QV_JSON_CODING(TalkPlan::PollPlan,
    req("kind", &R::kind),
    req("question", &R::question),
    opt("options", &R::options),
    opt("max_choices", &R::maxChoices),
    opt("auto_close_seconds", &R::autoCloseSeconds),
    opt("slide", &R::slide))

QV_JSON_CODING(TalkPlan::QAPlan,
    opt("moderation", &R::moderation),
    opt("allow_anonymous", &R::allowAnonymous),
    opt("merge_threshold", &R::mergeThreshold, Finite{}),
    opt("post_talk_chat", &R::postTalkChat),
    opt("chat_hours", &R::chatHours))

QV_JSON_CODING(TalkPlan::Seed,
    req("topic", &R::topic),
    req("prompt", &R::prompt))

QV_JSON_CODING(TalkPlan::IcebreakersPlan,
    opt("enabled", &R::enabled),
    opt("seeds", &R::seeds))

QV_JSON_CODING(TalkPlan::RecapPlan,
    opt("release", &R::release),
    opt("offer_email", &R::offerEmail))

QV_JSON_CODING(TalkPlan,
    opt("format", &R::format),
    opt("schema_version", &R::schemaVersion),
    opt("talk", &R::talk),
    opt("join", &R::join),
    opt("languages", &R::languages),
    opt("glossary", &R::glossary),
    opt("deck", &R::deck),
    opt("stage", &R::stage),
    opt("timer", &R::timer),
    opt("polls", &R::polls),
    opt("qa", &R::qa),
    opt("icebreakers", &R::icebreakers),
    opt("recap", &R::recap))

Json TalkPlan::Encoder::value(const TalkPlan& plan) const {
  // The Finite marks in the coding tables are what throw here. The check must come before the text
  // is written, because nlohmann dumps NaN and infinity as null, and null reads back as an absent
  // field.
  try {
    return json::encode(plan);
  } catch (const json::EncodingError& e) {
    throw WriteError("The plan can't be written: " + e.field() + " is not a finite number.");
  }
}

// Goes through value() so that a plan can't become text without the finite check; write() takes
// any JSON and doesn't make that check itself.
std::string TalkPlan::Encoder::encode(const TalkPlan& plan) const { return write(value(plan)); }

// Indents by two spaces and keeps non-ASCII characters as UTF-8. The replace handler puts U+FFFD
// where the bytes are not valid UTF-8; nlohmann's default handler would throw instead.
std::string TalkPlan::Encoder::write(const Json& value) const {
  // nlohmann keeps object keys in a std::map (byte order) and never escapes "/".
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

TalkPlan TalkPlan::decode(const Json& value) {
  TalkPlan plan;
  // A new TalkPlan already carries its format tag and schema version. Both are cleared so that a
  // document without these keys doesn't come out looking as if it had stated them.
  plan.format.reset();
  plan.schemaVersion.reset();
  from_json(value, plan);
  return plan;
}

Json TalkPlan::jsonObject() const {
  try {
    // Encoding and reading back through the one writer keeps this the document's exact form.
    Json j = json::parse(encoder().encode(*this));
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    // Failure is not reported: a caller can't tell it from a plan with no fields set. Use the
    // encoder directly where the reason matters.
    return Json::object();
  }
}

namespace {

// Builds a new value and leaves both inputs untouched. Patch {"a":null,"b":{"c":5}} over
// {"a":1,"b":{"c":2,"d":3}} gives {"b":{"c":5,"d":3}}: "a" is erased, "c" replaced, and "d" kept
// because the patch doesn't name it.
Json merge(const Json* target, const Json& patch) {
  // Arrays and scalars replace the target whole, so changing one entry of a list means sending the
  // full list.
  if (!patch.is_object()) return patch;
  // A target that is absent or not an object counts as empty, and its old value is dropped.
  Json result = (target && target->is_object()) ? *target : Json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    if (it.value().is_null()) {
      // Erasing a key that isn't there does nothing, so a null for an unknown key is harmless.
      result.erase(it.key());
      continue;
    }
    auto existing = result.find(it.key());
    const Json* current = existing == result.end() ? nullptr : &*existing;
    // Recursing even when the key is new strips nulls inside the patch: {"a":{"b":null}} over {}
    // gives {"a":{}}. The merged value is finished before the assignment, since current points
    // into result.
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
  // With problems on the list the plan stays absent, which makes the result test false.
  if (!result.error.problems.empty()) return result;
  try {
    result.plan = decode(value);
  } catch (const json::DecodingError& e) {
    std::string where = e.path().empty() ? "the plan" : "\"" + e.path() + "\"";
    // The path goes into the message and the problem's own path stays empty; otherwise
    // description() would put it in front a second time.
    result.error.problems.push_back({"", "Couldn't read the plan: " + where + " " + e.problem() + "."});
  } catch (const std::exception& e) {
    result.error.problems.push_back({"", std::string("Couldn't read the plan: ") + e.what()});
  }
  return result;
}

}  // namespace qv
