#include "CaptionPipeline.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>

#include "Platform/SignalWait.h"
#include "Platform/Translation/ApertiumPipeline.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Log.h"
#include "Shared/PresenterMessage.h"

namespace qv {

namespace {

// Far enough back that the first partial after creation goes out at once.
const Instant distantPast = instantFromSecondsSince1970(-62'135'596'800.0);

// The caption in the room's languages; none without a translator or when it fails (logged after
// `failure`). `translate` is read before the wait only: the pipeline may be gone after it.
QCoro::Task<CaptionPipeline::Translations> translatedOrNone(const CaptionPipeline::TranslateAll& translate,
                                                            const std::string& text,
                                                            const CaptionPipeline::Context& context,
                                                            const char* failure) {
  CaptionPipeline::Translations translations;
  try {
    if (translate) translations = co_await translate(text, context.sourceLang, context.roomLangs);
  } catch (const std::exception& e) {
    log(failure + std::string(e.what()));
  }
  co_return translations;
}

}  // namespace

CaptionPipeline::CaptionPipeline(Collaborators collaborators, QObject* parent)
    : QObject(parent),
      c_(std::move(collaborators)),
      lastPartialAt_(distantPast),
      lastCaptionAt_(distantPast),
      transcribingSince_(distantPast) {
  if (!c_.clock) c_.clock = systemClock();
  if (!c_.languageWait)
    c_.languageWait = std::chrono::duration<double>(ApertiumPipeline::Options{}.requestTimeout).count();
  if (!c_.after) {
    c_.after = [this](double seconds, std::function<void()> fire) {
      QTimer::singleShot(std::chrono::milliseconds(std::int64_t(std::max(0.0, seconds) * 1000.0 + 0.5)), this,
                         std::move(fire));
    };
  }
  // Segment ids start at the creation time in whole seconds times 100, so ids of one run never
  // meet those of an earlier run in the same room.
  segId_ = std::int64_t(secondsSince1970(now())) * 100;
}

CaptionPipeline::~CaptionPipeline() {
  *alive_ = false;
  if (engine_) {
    engine_->onEvent = nullptr;
    engine_->onLevel = nullptr;
  }
}

void CaptionPipeline::setTranscribing(bool on) {
  if (isTranscribing_ == on) return;
  isTranscribing_ = on;
  emit isTranscribingChanged();
}

void CaptionPipeline::setLines(std::vector<TranscriptLine> lines) {
  if (lines_ == lines) return;
  lines_ = std::move(lines);
  emit linesChanged();
}

QCoro::Task<void> CaptionPipeline::start() {
  // An engine still stopping (its engine_ already taken) does not hold up the next talk's.
  if ((isTranscribing_ && engine_) || starting_) co_return;
  if (!c_.makeEngine) {
    if (c_.setError) c_.setError("No speech engine is available");
    if (c_.setStatus) c_.setStatus("Mic stopped");
    co_return;
  }
  starting_ = true;
  QPointer<CaptionPipeline> self(this);
  std::shared_ptr<SpeechEngine> engine = c_.makeEngine();
  std::weak_ptr<bool> alive = alive_;
  engine->onLevel = [this, alive](float level) {
    if (alive.lock() && *alive.lock() && c_.onLevel) c_.onLevel(level);
  };
  engine->onEvent = [this, alive](const TranscriptEvent& event) {
    if (alive.lock() && *alive.lock()) onTranscript(event);
  };
  engine_ = engine;
  if (c_.setStatus) c_.setStatus("Starting mic…");

  const SpeechLocale locale(c_.locale ? c_.locale() : std::string("en-US"));
  std::vector<std::string> keywords = c_.keywords ? c_.keywords() : std::vector<std::string>{};
  if (keywords.size() > maxKeywords) keywords.resize(maxKeywords);

  std::optional<std::string> failure;
  try {
    co_await engine->start(locale, std::move(keywords));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) co_return;
  starting_ = false;
  if (engine_ != engine) {
    // Stopped while starting: the stop already cleared the state; this engine must not run on.
    engine->onEvent = nullptr;
    engine->onLevel = nullptr;
    if (!failure) co_await engine->stop();
    co_return;
  }
  if (failure) {
    engine_.reset();
    engine->onEvent = nullptr;
    engine->onLevel = nullptr;
    if (c_.setError) c_.setError(*failure);
    if (c_.setStatus) c_.setStatus("Mic stopped");
    co_return;
  }
  transcribingSince_ = now();
  setTranscribing(true);
  if (c_.setStatus) c_.setStatus("Listening");
  if (c_.onStarted) c_.onStarted();
}

QCoro::Task<void> CaptionPipeline::stop() {
  QPointer<CaptionPipeline> self(this);
  std::shared_ptr<SpeechEngine> engine = std::move(engine_);
  engine_.reset();
  if (engine) {
    co_await engine->stop();
    engine->onEvent = nullptr;
    engine->onLevel = nullptr;
  }
  if (!self) co_return;
  if (engine_ || starting_) co_return;  // started again while this one stopped: that state stands
  setTranscribing(false);
}

void CaptionPipeline::onTranscript(const TranscriptEvent& event) {
  lastCaptionAt_ = now();
  const std::int64_t id = segId_;
  if (!event.isFinal()) {
    upsertLine(id, event.text, false);
    pendingPartial_ = event.text;  // an older unsent partial is replaced
    pumpPartial();
    return;
  }
  segId_ = id + 1;
  finalized_.insert(id);
  pendingPartial_.reset();  // a partial not yet sent is dropped
  upsertLine(id, event.text, true);
  auto round = std::make_shared<Round>();
  round->id = id;
  round->text = event.text;
  round->context = c_.context ? c_.context() : Context{};
  round->final = true;
  if (c_.logFinal) round->log = c_.logFinal();
  if (c_.talk) round->talk = c_.talk();
  ++finalsOut_;
  translate(std::move(round));
}

void CaptionPipeline::appendLine(TranscriptLine line) {
  lines_.push_back(std::move(line));
  if (lines_.size() > maxLines) lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(lines_.size() - maxLines));
  emit linesChanged();
}

void CaptionPipeline::upsertLine(std::int64_t id, const std::string& text, bool final) {
  auto it = std::find_if(lines_.rbegin(), lines_.rend(), [&](const TranscriptLine& l) { return l.id == id; });
  if (it != lines_.rend()) {
    if (it->text == text && it->final == final) return;
    it->text = text;
    it->final = final;
    emit linesChanged();
    return;
  }
  if (text.empty()) return;
  lines_.push_back(TranscriptLine{id, text, final, {}});
  if (lines_.size() > maxLines) lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(lines_.size() - maxLines));
  emit linesChanged();
}

void CaptionPipeline::pumpPartial() {
  if (partialInFlight_) return;  // the running translation pumps again when it ends
  if (!pendingPartial_ || pendingPartial_->empty()) return;
  const double delay = partialInterval - secondsBetween(lastPartialAt_, now());
  if (delay > 0) {
    std::weak_ptr<bool> alive = alive_;
    c_.after(delay, [this, alive] {
      if (auto a = alive.lock(); a && *a) pumpPartial();
    });
    return;
  }
  partialInFlight_ = true;
  std::string text = std::move(*pendingPartial_);
  pendingPartial_.reset();
  lastPartialAt_ = now();
  const std::int64_t id = segId_;
  Context context = c_.context ? c_.context() : Context{};
  auto round = std::make_shared<Round>();
  if (c_.talk) round->talk = c_.talk();
  if (c_.send && reachesRoom(*round))
    c_.send(PresenterMessage{PresenterMessage::Segment{id, false, text, {}, context.speaker, context.sourceLang}});
  round->id = id;
  round->text = std::move(text);
  round->context = std::move(context);
  translate(std::move(round));
}

void CaptionPipeline::translate(std::shared_ptr<Round> round) {
  // Every room language but the source, once; an empty text has none to wait for.
  std::vector<std::string> langs;
  if (!round->text.empty()) {
    for (const std::string& lang : round->context.roomLangs) {
      if (lang == round->context.sourceLang) continue;
      if (std::find(langs.begin(), langs.end(), lang) != langs.end()) continue;
      if (!round->final && partialLangsOut_.count(lang)) continue;  // still on an earlier partial
      langs.push_back(lang);
    }
  }
  // A language known not to answer now is asked all the same (it may come late) but not waited on.
  for (const std::string& lang : langs)
    if (!knownDown(round->context, lang)) round->awaiting.insert(lang);
  round->handing = true;
  for (const std::string& lang : langs) {
    if (!round->final) partialLangsOut_.insert(lang);
    translateLanguage(round, lang);
  }
  round->handing = false;
  if (round->awaiting.empty()) {
    deliver(round);  // nothing to wait on, or every language answered at once
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  c_.after(*c_.languageWait, [this, alive, round] {
    if (auto a = alive.lock(); a && *a && !round->sent) deliver(round);
  });
}

bool CaptionPipeline::knownDown(const Context& context, const std::string& lang) const {
  return silent_.count(lang) > 0 || (c_.languageDown && c_.languageDown(context.sourceLang, lang));
}

QCoro::Task<void> CaptionPipeline::translateLanguage(std::shared_ptr<Round> round, std::string lang) {
  QPointer<CaptionPipeline> self(this);
  Context one = round->context;
  one.roomLangs = {lang};
  const char* failure = round->final ? "caption translation failed: " : "partial caption translation failed: ";
  Translations got = co_await translatedOrNone(c_.translate, round->text, one, failure);
  if (!self) co_return;
  if (!round->final) partialLangsOut_.erase(lang);
  round->awaiting.erase(lang);
  auto it = got.find(lang);
  const bool came = it != got.end();
  if (came) silent_.erase(lang);
  if (round->sent) {
    // After the wait: a final takes it as a follow-up; a partial has been overtaken.
    if (round->final && came) {
      round->ready[lang] = std::move(it->second);
      // Not written now: asked again, so that its talk's log gets it.
      if (deliverLate(round, lang) == Logged::failed) noteMissed(round, lang);
    } else if (round->final) {
      noteMissed(round, lang);
    }
  } else {
    if (came) round->ready[lang] = std::move(it->second);
    else if (round->final) noteMissed(round, lang);
    if (round->awaiting.empty() && !round->handing) deliver(round);
  }
  // The language answers: what it gave nothing for earlier is asked again.
  if (came) retryMissed(lang);
}

void CaptionPipeline::deliver(const std::shared_ptr<Round>& round) {
  round->sent = true;
  const Round& r = *round;
  // A language whose wait ran out is not waited on again until it answers.
  for (const std::string& lang : r.awaiting) silent_.insert(lang);
  const PresenterMessage::Segment segment{r.id, r.final, r.text, r.ready, r.context.speaker, r.context.sourceLang};
  if (!r.final) {
    partialInFlight_ = false;
    if (!finalized_.count(r.id)) {
      if (c_.send && reachesRoom(r)) c_.send(PresenterMessage{segment});
      auto it = std::find_if(lines_.rbegin(), lines_.rend(), [&](const TranscriptLine& l) { return l.id == r.id; });
      if (it != lines_.rend() && !it->final && it->translations != r.ready) {
        it->translations = r.ready;
        emit linesChanged();
      }
    }
    pumpPartial();
    return;
  }
  setFinalTranslations(r.id, r.ready);  // replaces what the partials had put there
  if (r.log) r.log(logged(r));
  if (c_.send && reachesRoom(r)) c_.send(PresenterMessage{segment});
  if (finalsOut_ > 0 && --finalsOut_ == 0) emit finalsDelivered();
}

CaptionPipeline::Logged CaptionPipeline::deliverLate(const std::shared_ptr<Round>& round, const std::string& lang,
                                                     bool retried) {
  const Round& r = *round;
  setFinalTranslations(r.id, r.ready);
  // Its talk over, the room (if any) is another talk's: the late text goes into its own log only.
  const Logged kept = r.log ? r.log(logged(r)) : Logged::kept;
  const bool live = reachesRoom(r);
  log("caption " + std::to_string(r.id) + ": its " + lang + " translation came " +
      (retried ? "when asked again" : "after it went out") + "; " + (live ? "sent again" : "its talk having ended") +
      (kept == Logged::kept       ? (live ? "" : ", logged")
       : kept == Logged::refused  ? ", not logged: its talk's recap has gone out with the line as it was said"
                                  : ", not logged yet: asked again"));
  // An update: a room that no longer keeps the segment drops it rather than show it as new.
  if (live && c_.send)
    c_.send(PresenterMessage{
        PresenterMessage::Segment{r.id, true, r.text, r.ready, r.context.speaker, r.context.sourceLang, true}});
  return kept;
}

void CaptionPipeline::noteMissed(const std::shared_ptr<Round>& round, const std::string& lang) {
  if (!round->final) return;
  round->missed.insert(lang);
  if (std::find(missed_.begin(), missed_.end(), round) != missed_.end()) return;
  missed_.push_back(round);
  if (missed_.size() > maxMissed) missed_.erase(missed_.begin());
}

void CaptionPipeline::retryMissed() {
  std::set<std::string> langs;
  for (const auto& round : missed_) langs.insert(round->missed.begin(), round->missed.end());
  for (const std::string& lang : langs) retryMissed(lang);
}

void CaptionPipeline::retryMissed(const std::string& lang) {
  if (askingAgain_.count(lang)) return;
  const bool any = std::any_of(missed_.begin(), missed_.end(),
                               [&](const auto& round) { return round->sent && round->missed.count(lang); });
  if (!any) return;
  askingAgain_.insert(lang);
  askAgain(lang);
}

QCoro::Task<void> CaptionPipeline::askAgain(std::string lang) {
  QPointer<CaptionPipeline> self(this);
  // One at a time, so the live captions of the language are not queued behind all of them.
  for (;;) {
    auto next = std::find_if(missed_.begin(), missed_.end(),
                             [&](const auto& round) { return round->sent && round->missed.count(lang); });
    if (next == missed_.end()) break;
    std::shared_ptr<Round> round = *next;
    auto down = [&] { return c_.languageDown && c_.languageDown(round->context.sourceLang, lang); };
    if (down()) break;  // asked again once it answers
    Context one = round->context;
    one.roomLangs = {lang};
    Translations got = co_await translatedOrNone(c_.translate, round->text, one, "caption translation failed: ");
    if (!self) co_return;
    auto it = got.find(lang);
    if (it == got.end() && down()) break;  // down again: this one waits for the next time
    if (it != got.end()) {
      silent_.erase(lang);
      round->ready[lang] = std::move(it->second);
      // Struck off once its talk's log has it (or refuses it for good); a failed write is asked
      // again the next time the language answers.
      if (deliverLate(round, lang, true) == Logged::failed) break;
    }
    // Kept, or nothing from a language that answers: that text has no translation.
    round->missed.erase(lang);
    if (round->missed.empty()) std::erase(missed_, round);
  }
  askingAgain_.erase(lang);
  emit missedAskedAgain();
}

QCoro::Task<bool> CaptionPipeline::caughtUp(std::string lang, std::chrono::milliseconds bound) {
  QPointer<CaptionPipeline> self(this);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // A pipeline that has just come back is told to the captions in the same turn: the asking may
  // start only then.
  retryMissed(lang);
  while (self && askingAgain_.count(lang)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) co_return false;
    co_await firedWithin(this, &CaptionPipeline::missedAskedAgain, left);
  }
  co_return bool(self);
}

void CaptionPipeline::setFinalTranslations(std::int64_t id, const Translations& translations) {
  auto it = std::find_if(lines_.begin(), lines_.end(), [&](const TranscriptLine& l) { return l.id == id; });
  if (it == lines_.end() || it->translations == translations) return;
  it->translations = translations;
  emit linesChanged();
}

CaptionPipeline::FinalSegment CaptionPipeline::logged(const Round& r) {
  // The presenter's own language is left out of the log.
  std::optional<std::string> lang;
  if (r.context.sourceLang != r.context.presenterLang) lang = r.context.sourceLang;
  return FinalSegment{r.id, r.text, r.ready, r.context.speaker, lang};
}

}  // namespace qv
