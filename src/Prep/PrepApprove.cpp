// Approving, rejecting and applying drafts, and filing plan files as drafts: the only way a
// prepared plan reaches the running setup.

#include "Prep/PrepWiring.h"

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "MCP/MCPWiring.h"
#include "MCP/AgentAccess.h"
#include "Prep/PlanFileError.h"
#include "Prep/PlanVocabulary.h"
#include "Prep/PlanShowHook.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/TalkDraft.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"

namespace qv {

// Returns a reference to the one shared hook, so that assigning through it installs the hook.
// applyPlan tests it first and skips the call while it is empty.
PlanShowHook& planShowHook() {
  static PlanShowHook hook;
  return hook;
}

namespace {

constexpr std::size_t kMaxPlanFileBytes = 8u << 20;

std::string first200(const std::string& text) {
  // Cut on a character boundary: never inside a UTF-8 sequence.
  if (text.size() <= 200) return text;
  // Counts bytes, not characters. With a two-byte character at bytes 199 and 200, byte 200 is a
  // continuation byte, so the cut moves back to 199 and the whole character is dropped.
  std::size_t end = 200;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Text that names no known kind becomes a single-choice poll.
PollKind pollKind(const std::string& text) { return pollKindFromString(text).value_or(PollKind::single); }

}  // namespace

PlanFileError::PlanFileError(std::string message) : Err(std::move(message)) {}

// Returns an error only when the stored plan no longer passes the checks. An unknown or already
// decided draft gives nullopt just as success does, and nothing is applied, so approving twice
// doesn't apply twice.
std::optional<PlanValidationError> PrepWiring::approveDraft(const Uuid& id) {
  PrepStore& store = prep().store;
  const auto draft = store.draft(id);
  if (!draft || !draft->isOpen()) return std::nullopt;
  // A draft file may have been edited by hand: it is read like any plan from outside.
  const PlanParseResult parsed = TalkPlan::parse(TalkPlan::encoder().value(draft->plan), prep().context());
  // Leaves before the draft is marked, so it stays open and can be approved later.
  if (!parsed) return parsed.error;
  // Decided on disk first: a decision that could not be saved would come back undecided after a
  // restart, and approving it then would apply the plan a second time.
  store.markApproved(id);
  applyPlan(*parsed.plan, draft->preparedBy);
  m_.agents().agentAccess().addActivity("You", "this computer", "approved \"" + draft->title() + "\"", true,
                            first200(draft->preparedBy));
  m_.trace("prep: approved draft " + id.string() + " from " + draft->preparedBy);
  return std::nullopt;
}

void PrepWiring::rejectDraft(const Uuid& id, std::optional<std::string> reason) {
  PrepStore& store = prep().store;
  const auto draft = store.draft(id);
  if (!draft) return;
  store.reject(id, reason);
  // Read back after the rejection, so the activity entry shows the reason the store holds rather
  // than the argument.
  const auto after = store.draft(id);
  m_.agents().agentAccess().addActivity("You", "this computer", "rejected \"" + draft->title() + "\"", true,
                            first200(after && after->rejectReason ? *after->rejectReason : std::string()));
}

// Expects a plan that has already been parsed and checked. A field the plan leaves out keeps its
// current setting. Config changes gather in a copy and are installed by one setConfig; the timer,
// room, deck, show hook and recap steps follow it.
void PrepWiring::applyPlan(const TalkPlan& plan, const std::string& preparedBy) {
  Config c = m_.config();
  const std::optional<PreparedTalk> before = c.prepared;
  if (plan.talk) {
    if (plan.talk->title) c.title = *plan.talk->title;
    if (plan.talk->presenter) c.presenterName = *plan.talk->presenter;
    if (plan.talk->meetupName) c.slug = *plan.talk->meetupName;
  }
  if (plan.join) {
    if (auto mode = PlanVocabulary::linkMode(plan.join->mode)) c.linkMode = *mode;
    if (plan.join->wifiSsid) c.joinWifiSSID = *plan.join->wifiSsid;
    if (plan.join->showWifiCode) c.showWifiCode = *plan.join->showWifiCode;
  }
  if (plan.languages) {
    // Has to come before the audience list, which is filtered against the language of this locale.
    if (plan.languages->spoken) c.presenterLocale = Config::cleanLocale(*plan.languages->spoken);
    if (plan.languages->audience) {
      const std::string own = Lang::fromSpeechLocale(c.presenterLocale);
      std::vector<std::string> langs;
      for (const std::string& code : *plan.languages->audience) {
        const std::string n = Lang::norm(code);
        // Drops the presenter's own language and repeats, keeping the order. With own "de", codes
        // that normalise to de, en, en, fr leave en, fr.
        if (n == own || std::find(langs.begin(), langs.end(), n) != langs.end()) continue;
        langs.push_back(n);
      }
      c.targetLangs = std::move(langs);
    }
  }
  if (plan.glossary && plan.glossary->doNotTranslate) c.glossary = *plan.glossary->doNotTranslate;
  if (plan.timer) {
    if (plan.timer->segments && !plan.timer->segments->empty()) {
      std::vector<TalkTimer::Section> sections;
      std::optional<double> qa;
      for (const auto& seg : *plan.timer->segments) {
        if (seg.kind && *seg.kind == "qa") {
          // Only the first Q&A segment counts, and it becomes a length instead of a section. Talk
          // 20, qa 10, talk 15, qa 5 gives two sections of 20 and 15 and qaMinutes 10.
          if (!qa) qa = seg.minutes;
        } else {
          sections.emplace_back(Uuid::random(), seg.name, seg.minutes);
        }
      }
      // A plan with nothing but Q&A segments keeps the current sections.
      if (!sections.empty()) c.talkPlan.sections = std::move(sections);
      if (qa) c.talkPlan.qaMinutes = *qa;
    }
    if (plan.timer->autoAdvance) c.talkPlan.autoAdvance = *plan.timer->autoAdvance;
    if (plan.timer->alerts) {
      const auto& a = *plan.timer->alerts;
      // The plan gives minutes, the setting holds seconds: 3 becomes 180.
      if (a.amberMinutesLeft) c.talkPlan.amberLeft = *a.amberMinutesLeft * 60;
      if (a.questionAlerts) c.questionAlerts = *a.questionAlerts;
      if (a.qaEndingWarning) c.qaEndingWarning = *a.qaEndingWarning;
    }
  }
  if (plan.polls) {
    // The plan's polls replace the whole list, so a list that is present but empty removes them
    // all.
    c.polls.clear();
    for (const auto& p : *plan.polls) {
      PollDraft d;
      d.id = Uuid::random();
      d.kind = pollKind(p.kind);
      d.question = p.question;
      d.options = p.options.value_or(std::vector<std::string>{});
      if (p.maxChoices) d.maxChoices = *p.maxChoices;
      d.duration = p.autoCloseSeconds.value_or(0);
      c.polls.push_back(std::move(d));
    }
  }
  if (plan.qa) {
    const auto& q = *plan.qa;
    if (q.moderation) c.qaModeration = *q.moderation;
    if (q.allowAnonymous) c.allowAnonymous = *q.allowAnonymous;
    if (q.mergeThreshold) c.mergeThreshold = *q.mergeThreshold;
    if (q.postTalkChat) c.chatPresenter = *q.postTalkChat;
    if (q.chatHours) c.chatHours = *q.chatHours;
  }
  if (plan.icebreakers) {
    if (plan.icebreakers->enabled) c.icebreakersEnabled = *plan.icebreakers->enabled;
    if (plan.icebreakers->seeds) {
      c.icebreakerSeeds.clear();
      for (const auto& s : *plan.icebreakers->seeds) c.icebreakerSeeds.push_back(Icebreaker{s.topic, s.prompt});
    }
  }
  PreparedTalk prepared;
  prepared.preparedBy = preparedBy;
  // Stored with a fixed offset taken off, so it is not a Unix time: a clock reading of 978307260
  // is kept as 60. Add the offset back before comparing it with one.
  prepared.approvedAt = secondsSince1970(m_.clock_()) - 978307200.0;
  // The record is replaced as a whole, so start and venue are carried over from the previous one
  // when the plan doesn't give them. The presenter's note is not carried over.
  prepared.startsAt = plan.talk && plan.talk->startsAt ? plan.talk->startsAt : (before ? before->startsAt : std::nullopt);
  prepared.venue = plan.talk && plan.talk->venue ? plan.talk->venue : (before ? before->venue : std::nullopt);
  if (plan.talk) prepared.noteForPresenter = plan.talk->noteForPresenter;
  c.prepared = std::move(prepared);
  // The copy is moved away here; later code has to read m_.config() instead.
  m_.setConfig(std::move(c));
  m_.timerWiring().planChanged();
  if (m_.isLive()) {
    m_.pushRoomConfig();
    if (m_.relay()) {
      PresenterMessage::QaSettings qa;
      qa.moderation = m_.config().qaModeration;
      qa.anonymous = m_.config().allowAnonymous;
      m_.send(PresenterMessage{qa});
    }
  }

  if (plan.deck && plan.deck->deckId) {
    // An id that doesn't parse, or a folder that doesn't load, leaves the current deck in place.
    // The folder name is built from the parsed id, not from the plan's own text.
    if (const auto deckId = Uuid::parse(*plan.deck->deckId)) {
      const std::filesystem::path folder = m_.deck().root() / deckId->string();
      if (auto loaded = DeckFolder::load(folder)) {
        m_.deck().set(*loaded, folder);
        m_.setPresentation(Presentation::fromDeck(*loaded));
      }
    }
  }
  // Runs after the deck switch, so the id handed over is that of the deck now loaded, or none
  // without a deck.
  if ((plan.stage || plan.polls || plan.timer || plan.deck) && planShowHook()) {
    const auto& current = m_.deck().deck();
    planShowHook()(m_, plan, current ? std::optional<Uuid>(current->id) : std::nullopt);
  }
  if (plan.recap) {
    if (plan.recap->release) {
      if (auto r = recapReleaseFromString(*plan.recap->release)) {
        // Changes one field of the current settings and writes them back, so the others keep their
        // values.
        RecapSettings s = m_.recap().settings();
        s.defaultRelease = *r;
        m_.recap().setSettings(s);
      }
    }
    if (plan.recap->offerEmail) {
      // The cast gives null when there is no email model or it is of another type; the plan's
      // choice is then skipped.
      if (auto* email = dynamic_cast<RecapEmailModel*>(m_.recap().email())) {
        RecapEmailSettings s = email->settings();
        s.offer = *plan.recap->offerEmail;
        email->setSettings(s);
      }
    }
  }
}

// Only files a submitted draft; the running setup doesn't change until approveDraft. Unreadable
// files, text that isn't JSON and plans that fail the checks each throw PlanFileError, before any
// draft is created.
TalkDraft PrepWiring::importPlanFile(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // A plan is a small document: anything past 8 MiB is not one and is not read whole.
  const std::optional<std::string> bytes = DeckFolder::readFile(file, kMaxPlanFileBytes);
  if (!bytes) throw PlanFileError("Couldn't read " + name + ".");
  const PlanValidator::Context context = prep().context();
  json::Json value;
  try {
    value = json::parse(*bytes);
  } catch (const std::exception&) {
    PlanValidationError e;
    // Wrapped as a validation problem with an empty path, so that the message is formatted like
    // those of the plan checks.
    e.problems.push_back({"", "This isn't JSON. A .quorvella-plan file is a JSON document (see get_plan_schema)."});
    throw PlanFileError(e.errorDescription());
  }
  PlanParseResult parsed = TalkPlan::parse(value, context);
  if (!parsed) throw PlanFileError(parsed.error.errorDescription());
  return prep().store.create(*parsed.plan, "File: " + name, TalkDraft::Status::submitted);
}

}  // namespace qv
