// The model's side of talk preparation: the draft store and the preparation service made on
// first use and handed the running talk, this computer's capabilities and the submission handler;
// and the running configuration read back as a talk plan.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <QPointer>

#include "Prep/PrepWiring.h"

#include "App/AppModel.h"
#include "Translate/LanguageWiring.h"
#include "Stage/StageWiring.h"
#include "Recap/RecapWiring.h"
#include "MCP/MCPWiring.h"
#include "MCP/AgentAccess.h"
#include "Prep/PlanFit.h"
#include "Prep/PlanVocabulary.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Language/Lang.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "Stage/StageControl.h"

namespace qv {

namespace {

std::optional<std::string> nonEmpty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// A scripted run keeps its drafts in a folder of its own, made with a fresh name (a name after
// the process id could be another live run's in a shared temporary folder), and removes it when
// the process ends, by its own exit or a termination signal.
const std::filesystem::path& scriptedDraftsFolder() {
  // The path is made once and never deleted, so the exit handlers registered below can still read
  // it while other static objects are being destroyed.
  static const std::filesystem::path* const folder = [] {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and after success it holds the real folder name. On failure the function returns
    // before any handler is registered, so nothing is removed at exit.
    std::string pattern = (temp / "quorvella-drafts-XXXXXX").string();
    // Where no folder can be made, the store reports it when it first writes.
    if (!::mkdtemp(pattern.data())) return new std::filesystem::path(pattern);
    const auto remove = [] {
      // The error code keeps remove_all from throwing during exit. Should both registered handlers
      // run, the second finds no folder and does nothing.
      std::error_code ec;
      std::filesystem::remove_all(*folder, ec);
    };
    std::atexit(remove);
    addExitHook(remove);
    return new std::filesystem::path(pattern);
  }();
  return *folder;
}

}  // namespace

PrepWiring::PrepWiring(AppModel& model) : FeatureWiring(model) {}

PrepWiring::~PrepWiring() = default;

PrepService& AppModel::prep() { return prepWiring_->prep(); }

// Later calls return the same service, so the choice of drafts folder and the deck root handed
// over below are settled by the first call. A deck model that appears afterwards does not change
// what was passed here.
PrepService& PrepWiring::prep() {
  if (prep_) return *prep_;
  const std::filesystem::path folder =
      AgentAccess::scripted(m_.environment_) ? scriptedDraftsFolder() : PrepStore::defaultFolder();
  prepStore_ = std::make_shared<PrepStore>(folder);
  const std::filesystem::path root = m_.deck_ ? m_.deck_->root() : DeckFolder::libraryRoot();
  prep_ = std::make_shared<PrepService>(*prepStore_, root);
  // The callbacks below hold this guarded pointer instead of the model itself. It turns null when
  // the model is destroyed, and they then answer with an empty plan, false or a default
  // environment. They read the model when called, so they see the settings of that moment.
  QPointer<AppModel> self(&m_);
  prep_->currentPlan = [self] { return self ? self->prepWiring().currentPlan() : TalkPlan{}; };
  prep_->shareNotes = [self] { return self && self->agents().agentAccess().settings().shareNotes; };
  prep_->environment = [self] {
    PrepEnvironment env;
    if (!self) return env;
    // An empty list leaves the optional unset rather than set to an empty set, so a reader can
    // tell "no list available" from "nothing supported". The translation languages below follow
    // the same rule.
    if (!self->languages().speechLocales().empty()) {
      env.speechLocales.emplace();
      for (const auto& l : self->languages().speechLocales()) env.speechLocales->insert(l.identifier());
    }
    if (!self->translationLangs_.empty()) {
      env.translationLangs.emplace(self->translationLangs_.begin(), self->translationLangs_.end());
      // The presenter's own language is added because the translation list need not contain it.
      env.translationLangs->insert(Lang::fromSpeechLocale(self->config_.presenterLocale));
    }
    // The email answer keeps its default unless a recap model exists and its email part really is
    // a RecapEmailModel; the cast gives null for anything else.
    if (const RecapModel* recap = self->recapWiring_ ? self->recapWiring_->model() : nullptr)
      if (const auto* email = dynamic_cast<const RecapEmailModel*>(recap->email()))
        env.emailReady = !email->settings().senderProblem();
    env.agentConfigured = self->config_.llmProvider != LLMProvider::none;
    return env;
  };
  prepStore_->onSubmitted = [self](const TalkDraft& d) {
    if (self) self->prepWiring().draftSubmitted(d);
  };
  return *prep_;
}

// Calling prep() makes the service if nothing has used it yet, which is why this method can't be
// const like currentPlan().
FittedPlan PrepWiring::exportablePlan() { return PlanFit::fit(currentPlan(), prep().context()); }

void PrepWiring::draftSubmitted(const TalkDraft& draft) {
  m_.trace("prep: " + draft.preparedBy + " submitted \"" + draft.title() + "\" for review");
}

// Builds the plan afresh from the configuration, the deck, the open show and the recap settings,
// and changes none of them. Parts with no source stay unset, which matters because applying a plan
// changes only the fields it sets.
TalkPlan PrepWiring::currentPlan() const {
  const Config& c = m_.config_;
  TalkPlan plan;
  TalkPlan::Talk talk;
  talk.title = c.title;
  talk.presenter = c.presenterName;
  if (c.prepared) {
    talk.startsAt = c.prepared->startsAt;
    talk.venue = c.prepared->venue;
  }
  // An empty slug becomes an unset name, not a name set to empty text.
  talk.meetupName = nonEmpty(c.slug);
  plan.talk = talk;
  plan.join = TalkPlan::Join{PlanVocabulary::joinMode(c.linkMode), nonEmpty(c.joinWifiSSID), c.showWifiCode};
  plan.languages = TalkPlan::Languages{c.presenterLocale, c.targetLangs};
  plan.glossary = TalkPlan::GlossaryPlan{c.glossary};
  if (m_.deck_ && m_.deck_->deck()) {
    const SlideDeck& d = *m_.deck_->deck();
    plan.deck = TalkPlan::DeckPlan{d.id.string(), d.sourceName, static_cast<int>(d.slides.size())};
  }
  // Kept outside the stage block because the polls further down look up their slides in the same
  // show.
  std::optional<StageShow> show;
  if (StageControl* stage = m_.stageWiring_->current()) show = stage->openShow();
  if (show) {
    TalkPlan::StagePlan s;
    // A show may have no default layout. The template and the caption languages then stay unset,
    // while the look, timer, overlays and branding are still read.
    const StageLayout* layout = show->defaultLayout();
    if (layout) s.template_ = layout->templateKey;
    s.style = PlanVocabulary::style(show->look, PrepService::appStyle());
    s.publicTimer = show->publicTimer;
    s.liveTally = show->overlays.liveTally;
    s.lowerThird = show->overlays.lowerThird;
    s.seriesName = show->branding.seriesName;
    if (layout)
      for (const auto& z : layout->zones)
        if (z.element == StageElement::captions) {
          // The first captions zone decides: the loop ends there even when that zone lists no
          // further languages.
          if (!z.style.alsoLanguages.empty()) s.captionAlsoLanguages = z.style.alsoLanguages;
          break;
        }
    plan.stage = s;
  }
  TalkPlan::TimerPlan timer;
  std::vector<TalkPlan::Segment> segments;
  for (const auto& section : c.talkPlan.sections)
    segments.push_back({section.name, section.minutes, PlanVocabulary::kind(section.name)});
  // The configuration keeps the Q&A minutes apart from the sections, while a plan holds them as
  // its last segment. Two sections therefore give three segments.
  segments.push_back({"Q&A", c.talkPlan.qaMinutes, std::string("qa")});
  timer.segments = segments;
  timer.autoAdvance = c.talkPlan.autoAdvance;
  // The amber mark is stored in seconds and written in minutes: 90 becomes 1.5, and an unset mark
  // becomes 2.0. Dividing by 60.0 keeps the fraction.
  timer.alerts = TalkPlan::Alerts{c.talkPlan.amberLeft ? *c.talkPlan.amberLeft / 60.0 : 2.0, c.questionAlerts,
                                  c.qaEndingWarning};
  plan.timer = timer;
  std::vector<TalkPlan::PollPlan> polls;
  for (const auto& p : c.polls) {
    TalkPlan::PollPlan q;
    q.kind = std::string(toString(p.kind));
    q.question = p.question;
    if (p.kind == PollKind::single || p.kind == PollKind::multi) q.options = p.cleanOptions();
    if (p.maxChoices) q.maxChoices = static_cast<int>(*p.maxChoices);
    q.autoCloseSeconds = static_cast<int>(p.duration);
    // Configured polls are matched to the show's polls by question text, and the first match that
    // has a slide wins. The stored index counts from zero, so 4 is written as slide 5. Two polls
    // with the same question get the same slide.
    if (show)
      for (const auto& sp : show->polls)
        if (sp.question == p.question && sp.slide) {
          q.slide = static_cast<int>(*sp.slide + 1);
          break;
        }
    polls.push_back(std::move(q));
  }
  plan.polls = polls;
  plan.qa = TalkPlan::QAPlan{c.qaModeration, c.allowAnonymous, c.mergeThreshold, c.chatPresenter,
                             static_cast<int>(c.chatHours)};
  TalkPlan::IcebreakersPlan ice;
  ice.enabled = c.icebreakersEnabled;
  if (!c.icebreakerSeeds.empty()) {
    ice.seeds.emplace();
    for (const auto& s : c.icebreakerSeeds) ice.seeds->push_back({s.topic, s.prompt});
  }
  plan.icebreakers = ice;
  TalkPlan::RecapPlan recap;
  const RecapModel* recapModel = m_.recapWiring_ ? m_.recapWiring_->model() : nullptr;
  // "auto" needs both a recap model and a default release other than review; without a model the
  // answer is "review".
  recap.release = recapModel && recapModel->settings().defaultRelease != RecapRelease::review ? "auto" : "review";
  if (recapModel)
    if (const auto* email = dynamic_cast<const RecapEmailModel*>(recapModel->email())) recap.offerEmail = email->settings().offer;
  // With no email model to ask, the plan says false outright instead of leaving the field unset.
  if (!recap.offerEmail) recap.offerEmail = false;
  plan.recap = recap;
  return plan;
}

}  // namespace qv
