// Around the end of a talk: the draft started at "End talk", and the window after the session
// during which the room stays reachable on its link so that a recap released meanwhile still
// reaches it.

#include <QCoroTimer>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

void RecapModel::setReviewPending(std::optional<Uuid> id) {
  assignIfChanged(reviewPending_, std::move(id), this, &RecapModel::reviewPendingChanged);
}

std::string RecapModel::shortTime(Instant at) {
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(at) * 1000.0)).toLocalTime();
  return QLocale::system().toString(local.time(), QLocale::ShortFormat).toStdString();
}

// An injected sleep takes the seconds as they are; otherwise a negative wait becomes 0 and a huge
// one stops at 1.0e9 seconds, which as milliseconds still fits the integer.
QCoro::Task<> RecapModel::pause(double seconds) {
  if (c_.sleep) {
    co_await c_.sleep(seconds);
    co_return;
  }
  const double clamped = std::clamp(seconds, 0.0, 1.0e9);
  co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(clamped * 1000.0)));
}

// ---- the draft at "End talk" ------------------------------------------------------------------

void RecapModel::talkEnded(const std::shared_ptr<Session>& session) {
  if (!session) return;
  const Uuid id = session->id();
  // The insert fails for an id already there, so a second end of the same session starts no second
  // draft.
  if (!madeAtTalkEnd_.insert(id).second) return;
  // Runs from the event loop after the caller returns, and is dropped if the model is destroyed
  // first.
  QTimer::singleShot(0, this, [this, id] { talkEndTask(id); });
}

QCoro::Task<> RecapModel::talkEndTask(Uuid id) {
  // The model can be destroyed during any wait below, so self is checked after each before a
  // member is touched.
  QPointer<RecapModel> self(this);
  co_await pause(1.5);
  if (!self) co_return;
  EventStore* s = store();
  if (!s) co_return;
  // Looked up by id only after the pause, since the session may have been deleted meanwhile.
  std::shared_ptr<Session> session = s->session(id);
  if (!session) co_return;
  saveStore();
  co_await generate(session);
  if (!self) co_return;
  std::optional<RecapArtifact> recap = session->recap();
  if (session->recapRelease() == "auto" && recap && recap->status == RecapArtifact::Status::draft) {
    co_await release(session);
    if (!self) co_return;
  }
  // Read again because release() may have changed the status. A recap that is still a draft,
  // whether release is manual or the automatic one did not go through, is put up for review.
  recap = recapOf(*session);
  if (recap && recap->status == RecapArtifact::Status::draft) {
    setReviewPending(id);
    setSelected(id);
  }
  trace("recap at End talk: " + (recap ? std::string(toString(recap->status)) : std::string("none")));
}

// ---- the link window ----------------------------------------------------------------------------

void RecapModel::keepLink(std::string slug, std::string base, Instant until, std::function<QCoro::Task<>()> teardown) {
  // The task of an earlier window finds its generation gone and does nothing.
  const std::uint64_t generation = ++lingerGeneration_;
  linger_ = Linger{std::move(slug), std::move(base), until};
  assignIfChanged(linkUntil_, std::optional<Instant>(until), this, &RecapModel::linkUntilChanged);
  lingerTask(generation, until, std::move(teardown));
}

QCoro::Task<> RecapModel::lingerTask(std::uint64_t generation, Instant until, std::function<QCoro::Task<>()> teardown) {
  QPointer<RecapModel> self(this);
  // An end already past gives a wait of 0, so the teardown follows at once.
  co_await pause(std::max(0.0, secondsBetween(now(), until)));
  if (!self || lingerGeneration_ != generation) co_return;
  if (teardown) co_await teardown();
  // Checked a second time because keepLink() may open a new window while the teardown waits;
  // without this, the lines below would clear that newer window.
  if (!self || lingerGeneration_ != generation) co_return;
  linger_.reset();
  assignIfChanged(linkUntil_, std::optional<Instant>(), this, &RecapModel::linkUntilChanged);
  ++lingerGeneration_;
  trace("post-talk window over: recap link closed");
}

// The waiting task is not stopped: it wakes at its time, finds another generation and returns
// without calling its teardown.
void RecapModel::cancelLinger() {
  ++lingerGeneration_;
  linger_.reset();
  assignIfChanged(linkUntil_, std::optional<Instant>(), this, &RecapModel::linkUntilChanged);
}

}  // namespace qv
