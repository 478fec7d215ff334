#pragma once

// The talk plan: one JSON document (".quorvella-plan") describing a whole prepared talk.
// Every field is optional: an absent field says nothing about its setting. Absent and null
// read the same; absent fields are never written. Reading fills in no defaults; only a plan
// made in code starts with its format tag and schema version.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Prep/PlanEquality.h"
#include "Prep/PlanProblem.h"
#include "Prep/PlanValidator.h"
#include "Prep/TalkPlanVenue.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct PlanParseResult;

#define QV_PLAN_RECORD(Type, ...)                                                    \
  auto fields() const { return std::tie(__VA_ARGS__); }                              \
  bool operator==(const Type& o) const { return plan::same(fields(), o.fields()); }

struct TalkPlan {
  static constexpr std::string_view fileExtension = "quorvella-plan";
  static constexpr std::string_view typeIdentifier = "com.quorvella.plan";
  static constexpr std::string_view formatTag = "quorvella-plan";
  static constexpr int currentSchemaVersion = 1;

  using Venue = TalkPlanVenue;

  struct Talk {
    std::optional<std::string> title;
    std::optional<std::string> presenter;
    std::optional<std::string> startsAt;  // ISO 8601 text with its offset, kept as written
    std::optional<Venue> venue;
    std::optional<std::string> meetupName;
    std::optional<std::string> noteForPresenter;
    QV_PLAN_RECORD(Talk, title, presenter, startsAt, venue, meetupName, noteForPresenter)
  };

  struct Join {
    std::optional<std::string> mode;  // PlanVocabulary::joinModes
    std::optional<std::string> wifiSsid;
    std::optional<bool> showWifiCode;
    QV_PLAN_RECORD(Join, mode, wifiSsid, showWifiCode)
  };

  struct Languages {
    std::optional<std::string> spoken;
    std::optional<std::vector<std::string>> audience;
    QV_PLAN_RECORD(Languages, spoken, audience)
  };

  struct GlossaryPlan {
    std::optional<std::vector<std::string>> doNotTranslate;
    QV_PLAN_RECORD(GlossaryPlan, doNotTranslate)
  };

  struct DeckPlan {
    std::optional<std::string> deckId;
    std::optional<std::string> fileName;
    std::optional<int> slideCount;
    QV_PLAN_RECORD(DeckPlan, deckId, fileName, slideCount)
  };

  struct Segment {
    std::string name;
    double minutes = 0;
    std::optional<std::string> kind;  // PlanVocabulary::segmentKinds
    QV_PLAN_RECORD(Segment, name, minutes, kind)
  };

  struct Alerts {
    std::optional<double> amberMinutesLeft;
    std::optional<bool> questionAlerts;
    std::optional<bool> qaEndingWarning;
    QV_PLAN_RECORD(Alerts, amberMinutesLeft, questionAlerts, qaEndingWarning)
  };

  struct TimerPlan {
    std::optional<std::vector<Segment>> segments;
    std::optional<bool> autoAdvance;
    std::optional<Alerts> alerts;
    QV_PLAN_RECORD(TimerPlan, segments, autoAdvance, alerts)
  };

  struct CueWhen {
    std::string kind;  // PlanVocabulary::cueWhenKinds
    std::optional<double> minutes;
    std::optional<int> segment;  // counted from 1
    std::optional<std::string> scene;
    std::optional<int> slide;  // counted from 1
    QV_PLAN_RECORD(CueWhen, kind, minutes, segment, scene, slide)
  };

  struct CueAction {
    std::string kind;  // PlanVocabulary::cueActionKinds
    std::optional<std::string> scene;
    std::optional<std::string> element;
    std::optional<double> seconds;
    QV_PLAN_RECORD(CueAction, kind, scene, element, seconds)
  };

  struct CuePlan {
    std::optional<std::string> name;
    CueWhen when;
    std::vector<CueAction> then;
    QV_PLAN_RECORD(CuePlan, name, when, then)
  };

  struct LinkPlan {
    std::optional<std::string> kind;  // PlanVocabulary::linkKinds
    std::optional<std::string> label;
    std::string url;
    std::optional<bool> qr;  // absent means true
    QV_PLAN_RECORD(LinkPlan, kind, label, url, qr)
  };

  struct EndScreenPlan {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<std::vector<LinkPlan>> links;
    std::optional<bool> inRecap;
    QV_PLAN_RECORD(EndScreenPlan, title, subtitle, links, inRecap)
  };

  struct ScenesPlan {
    std::optional<int> qrFirstMinutes;
    std::optional<bool> qaAfterSlides;
    std::optional<bool> endAfterQa;
    std::optional<std::string> joinHeadline;
    std::optional<std::string> qaTitle;
    std::optional<EndScreenPlan> endScreen;
    QV_PLAN_RECORD(ScenesPlan, qrFirstMinutes, qaAfterSlides, endAfterQa, joinHeadline, qaTitle, endScreen)
  };

  struct StagePlan {
    std::optional<std::string> template_;  // "template"; PlanVocabulary::stageTemplates
    std::optional<std::string> style;      // PlanVocabulary::styles
    std::optional<bool> publicTimer;
    std::optional<bool> liveTally;
    std::optional<bool> lowerThird;
    std::optional<std::string> seriesName;
    std::optional<std::vector<std::string>> captionAlsoLanguages;
    std::optional<ScenesPlan> scenes;
    std::optional<std::vector<CuePlan>> cues;
    QV_PLAN_RECORD(StagePlan, template_, style, publicTimer, liveTally, lowerThird, seriesName,
                   captionAlsoLanguages, scenes, cues)
  };

  struct PollPlan {
    std::string kind;  // PlanVocabulary::pollKinds
    std::string question;
    std::optional<std::vector<std::string>> options;
    std::optional<int> maxChoices;
    std::optional<int> autoCloseSeconds;
    std::optional<int> slide;  // counted from 1
    QV_PLAN_RECORD(PollPlan, kind, question, options, maxChoices, autoCloseSeconds, slide)
  };

  struct QAPlan {
    std::optional<bool> moderation;
    std::optional<bool> allowAnonymous;
    std::optional<double> mergeThreshold;
    std::optional<bool> postTalkChat;
    std::optional<int> chatHours;
    QV_PLAN_RECORD(QAPlan, moderation, allowAnonymous, mergeThreshold, postTalkChat, chatHours)
  };

  struct Seed {
    std::string topic;
    std::string prompt;
    QV_PLAN_RECORD(Seed, topic, prompt)
  };

  struct IcebreakersPlan {
    std::optional<bool> enabled;
    std::optional<std::vector<Seed>> seeds;
    QV_PLAN_RECORD(IcebreakersPlan, enabled, seeds)
  };

  struct RecapPlan {
    std::optional<std::string> release;  // PlanVocabulary::recapRelease
    std::optional<bool> offerEmail;
    QV_PLAN_RECORD(RecapPlan, release, offerEmail)
  };

  std::optional<std::string> format = std::string(formatTag);
  std::optional<int> schemaVersion = currentSchemaVersion;
  std::optional<Talk> talk;
  std::optional<Join> join;
  std::optional<Languages> languages;
  std::optional<GlossaryPlan> glossary;
  std::optional<DeckPlan> deck;
  std::optional<StagePlan> stage;
  std::optional<TimerPlan> timer;
  std::optional<std::vector<PollPlan>> polls;
  std::optional<QAPlan> qa;
  std::optional<IcebreakersPlan> icebreakers;
  std::optional<RecapPlan> recap;
  QV_PLAN_RECORD(TalkPlan, format, schemaVersion, talk, join, languages, glossary, deck, stage, timer, polls, qa,
                 icebreakers, recap)

  // Writing failed: the plan holds a number that is not finite.
  class WriteError : public Err {
   public:
    explicit WriteError(std::string message) : Err(std::move(message)) {}
  };

  // The one writer of plan JSON: pretty, keys in byte order at every level, "/" not escaped.
  class Encoder {
   public:
    // The plan's JSON value; throws WriteError for a number that is not finite.
    json::Json value(const TalkPlan& plan) const;
    // UTF-8 JSON bytes; throws WriteError for a number that is not finite.
    std::string encode(const TalkPlan& plan) const;
    // The same text form for any JSON value (a caller's wrapper around a plan).
    std::string write(const json::Json& value) const;
  };
  static Encoder encoder() { return Encoder{}; }

  // Strict decoding, after the checks: a missing or null required field or a value of the
  // wrong type throws json::DecodingError naming its path; unknown keys are ignored.
  static TalkPlan decode(const json::Json& value);

  // The plan as a JSON object with the document's keys; an empty object when it cannot be written.
  json::Json jsonObject() const;

  // JSON Merge Patch (RFC 7396) of patch over target (absent: nothing to patch). Never fails.
  static json::Json mergePatch(const std::optional<json::Json>& target, const json::Json& patch);

  // Reading a plan from outside: the checks first, then decoding only a clean plan.
  static PlanParseResult parse(const json::Json& value, const PlanValidator::Context& context);
};

#undef QV_PLAN_RECORD

// The decoded plan, or the problems that kept it from being read.
struct PlanParseResult {
  std::optional<TalkPlan> plan;
  PlanValidationError error;  // never empty when plan is absent
  explicit operator bool() const { return plan.has_value(); }
};

}  // namespace qv
