// The session store of the application model: opened on first use, today's event and a new
// session recorded at going live, the live session's log written while it runs, its end stored,
// retention swept once at start-up. Every writer does nothing without a store or a live session.

#include <QPointer>
#include <QTimer>

#include "AppModel.h"
#include "App/LinkLife.h"
#include "Recap/RecapWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

// One entry of the live talk's log; a failed write is traced and the talk goes on.
bool appendOrTrace(EventStore& store, Session& session, const LogEntry& entry, const std::string& what) {
  try {
    store.append(session, entry);
    return true;
  } catch (const std::exception& e) {
    AppModel::trace(what + " was not logged: " + e.what());
    return false;
  }
}

}  // namespace

EventStore* AppModel::store() {
  if (store_ || storeTried_) return store_.get();
  storeTried_ = true;
  try {
    // Cloud sync is kept in the settings but there is no cloud database here.
    const RecapModel* recap = recapWiring_ ? recapWiring_->model() : nullptr;
    const bool cloud = recap && recap->settings().iCloudSync && RecapSettings::hasICloudEntitlement;
    store_ = std::make_unique<EventStore>(!persistConfig_, std::nullopt, cloud);
  } catch (const std::exception& e) {
    trace(std::string("event store unavailable: ") + e.what());
  }
  return store_.get();
}

void AppModel::applyStoreRetention() {
  QPointer<AppModel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    EventStore* s = self->store();
    if (!s) return;
    try {
      s->applyRetention(self->clock_(), std::nullopt);
    } catch (const std::exception& e) {
      trace(std::string("retention sweep at start-up failed: ") + e.what());
    }
  });
}

void AppModel::recordSession(const std::string& slug) {
  EventStore* s = store();
  if (!s || session_) return;
  const Instant now = clock_();
  // What an earlier change left pending reaches the disk first, so that a failure below rolls
  // back only what this go-live adds.
  try {
    if (s->hasChanges()) s->save();
  } catch (const std::exception& e) {
    trace(std::string("the talk is not recorded: ") + e.what());
    return;
  }
  try {
    std::shared_ptr<Event> event = s->todaysEvent(now);
    auto session = Session::make(config_.title, config_.presenterName, slug, roomLangs(), event);
    session->setPlan(config_.talkPlan);
    session->setStartedAt(now);
    s->insert(session);
    s->save();
    session_ = session;
    sessionOpen_ = true;
    session_->setRecapRelease(std::string(toString(recapWiring_->recap().settings().defaultRelease)));
  } catch (const std::exception& e) {
    s->rollback();
    trace(std::string("the talk is not recorded: ") + e.what());
  }
}

void AppModel::closeStoredSession(bool keep) {
  std::shared_ptr<Session> session = session_;
  if (!keep) session_.reset();
  if (!session || !store_) return;
  try {
    store_->end(*session, aggregates_, clock_());
  } catch (const std::exception& e) {
    trace(std::string("the end of the talk was not stored: ") + e.what());
  }
  recapWiring_->recap().sessionEnded(session);
}

CaptionPipeline::LogUpdate AppModel::logSegment() {
  if (!sessionOpen_) return {};
  ++aggregates_.segments;
  if (!session_ || !store_) return {};
  // Its entries go into the session it was said in, also once the talk has ended (its
  // translations can come after that); the transcript reads the newest entry of a segment where
  // it was first said.
  QPointer<AppModel> self(this);
  std::weak_ptr<Session> session = session_;
  auto first = std::make_shared<bool>(true);
  using Logged = CaptionPipeline::Logged;
  return [self, session, first](const CaptionPipeline::FinalSegment& segment) {
    std::shared_ptr<Session> s = session.lock();
    if (!self || !s || !self->store_ || s->store() != self->store_.get() || s->isDeleted()) return Logged::refused;
    // A language that comes later is not written under a recap that has gone out: the transcript
    // stays the one it went out with. A release still completing its languages has not read it
    // yet, and the lines a language coming back for it brings go into what it reads.
    if (!std::exchange(*first, false)) {
      if (auto recap = s->recap(); recap && recap->status == RecapArtifact::Status::released &&
                                   (!recap->releasing || self->recapWiring_->recap().transcriptTaken(s->id())))
        return Logged::refused;
    }
    return appendOrTrace(*self->store_, *s, LogEntry{0, self->clock_(), "segment", encodePayload(segment), false},
                         "a caption")
               ? Logged::kept
               : Logged::failed;
  };
}

CaptionPipeline::TalkLive AppModel::captionTalk() {
  QPointer<AppModel> self(this);
  return [self, serial = life_->talkSerial] { return self && self->life_->talkSerial == serial && self->isLive(); };
}

void AppModel::logQuestion(const QuestionFull& question) {
  if (!session_ || !store_) return;
  appendOrTrace(*store_, *session_, LogEntry{0, clock_(), "question", encodePayload(question), true}, "a question");
}

void AppModel::logPoll(const PollRecord& record) {
  if (!session_ || !store_) {
    trace("poll " + record.poll.id + " closed without a stored session; not logged");
    return;
  }
  try {
    store_->append(*session_, LogEntry{0, clock_(), "poll", encodePayload(record), false});
    store_->save();
  } catch (const std::exception& e) {
    trace(std::string("poll ") + record.poll.id + " was not logged: " + e.what());
  }
}

}  // namespace qv
