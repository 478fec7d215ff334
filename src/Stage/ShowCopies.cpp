/*
 * Runs one copy of a show at a time on a service thread and reports how it ended on the
 * application's thread. copy() creates a Job that both threads share: the worker writes progress
 * into it and reads the stop flag from it, while running() and stop() do the opposite. When the
 * worker is finished it queues a call to done(), which clears the job, keeps the message and sends
 * the signals. Apart from the Job, the two threads share no state of this object.
 */
#include "Stage/ShowCopies.h"

#include <QCoreApplication>
#include <QPointer>

#include "Platform/ServiceThread.h"
#include "Shared/Foundation/Log.h"

namespace qv {

// The name and the template flag are written before the job is posted and not changed afterwards,
// so only the progress and the stop flag need to be atomic.
struct ShowCopies::Job {
  std::string source;
  bool asTemplate = false;
  std::atomic<std::uint64_t> done{0}, total{0};
  std::atomic<Stop> stop{Stop::none};
};

namespace {

ServiceThread& copyThread() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.shows.copy");
  return thread;
}

std::string inQuotes(const std::string& name) { return "\u201C" + name + "\u201D"; }

}  // namespace

ShowCopies::ShowCopies(ShowStore store, QObject* parent) : QObject(parent), store_(std::move(store)) {
  // Captures its own copy of the store and not `this`, because the worker may still be running it
  // after this object is destroyed.
  duplicate_ = [store = store_](const StageShow& show, const std::string& name, bool asTemplate,
                                const ShowStore::CopyProgress& progress) {
    return store.duplicate(show, name, asTemplate, systemNow(), progress);
  };
  // Quit stops a running copy, which then removes what it copied.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { stop(Stop::quit); });
}

// Only sets the flag and does not wait for the worker, which keeps the job alive through its own
// shared pointer.
ShowCopies::~ShowCopies() { stop(Stop::quit); }

std::optional<ShowCopies::Running> ShowCopies::running() const {
  if (!job_) return std::nullopt;
  return Running{job_->source, job_->asTemplate, job_->done, job_->total};
}

void ShowCopies::copy(const StageShow& show, const std::string& name, bool asTemplate) {
  if (job_) {
    // The running copy and the last outcome in ended_ are left untouched by a refusal.
    refused_ = inQuotes(show.name) + " wasn't copied: " + inQuotes(job_->source) +
               " is still being copied. Try again once it is done, or cancel it.";
    emit changed();
    return;
  }
  auto job = std::make_shared<Job>();
  job->source = show.name;
  job->asTemplate = asTemplate;
  job_ = job;
  ended_.reset();
  refused_.reset();
  emit changed();
  QPointer<ShowCopies> self(this);
  // Everything is captured by value, since the caller's show and name may be gone when the worker
  // starts. `self` is only passed along here and is not used on this thread.
  copyThread().post([self, job, duplicate = duplicate_, show, name, asTemplate] {
    bool made = false;
    std::optional<std::string> failure;
    try {
      duplicate(show, name, asTemplate, [&job](std::uint64_t done, std::uint64_t total) {
        job->done = done;
        job->total = total;
        // False once a stop was asked for, which makes the store give up at its next progress
        // report.
        return job->stop == Stop::none;
      });
      made = true;
    } catch (const ShowStoreCancelled&) {
    } catch (const std::exception& e) {
      // Kept only for real errors. A cancelled copy leaves both `made` and `failure` unset, which
      // is how done() tells the two apart.
      failure = e.what();
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // Queued on the application object, which lives on the main thread, because this object may
      // be gone already. `self` is therefore tested only when the call arrives there.
      QMetaObject::invokeMethod(app, [self, job, made, failure] {
        if (self) self->done(job, made, failure);
      }, Qt::QueuedConnection);
    }
  });
}

void ShowCopies::cancel() { stop(Stop::cancel); }

void ShowCopies::stop(Stop why) {
  // The first reason stays: a copy cancelled just before quitting is still reported as cancelled.
  if (!job_ || job_->stop != Stop::none) return;
  job_->stop = why;
  if (why == Stop::quit)
    log("shows: the copy of " + inQuotes(job_->source) + " was stopped because the application is quitting; nothing "
        "of it is kept");
}

void ShowCopies::done(const std::shared_ptr<Job>& job, bool made, const std::optional<std::string>& failure) {
  if (job_ != job) return;
  // Cleared before the signals go out, so a listener sees no running copy and may start the next
  // one at once.
  job_.reset();
  const std::string what = inQuotes(job->source);
  // Success is tested first, so a cancel that came too late to stop the copy still counts as a
  // finished copy.
  if (made) {
    ended_.reset();
  } else if (failure) {
    ended_ = (job->asTemplate ? "Couldn't save " + what + " as a template: " : "Couldn't duplicate " + what + ": ") +
             *failure + " Check that the shows folder has room and can be written, then try again.";
    log("shows: " + *ended_);
  } else {
    ended_ = what + (job->asTemplate ? " wasn't saved as a template" : " wasn't duplicated") +
             (job->stop == Stop::quit ? ": the application was quitting." : ": the copy was cancelled.");
  }
  emit changed();
  emit finished();
}

}  // namespace qv
