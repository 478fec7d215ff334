/*
 * Passes batches from the submitting thread to one worker thread and back. submit puts a batch on
 * queued_; run takes the oldest, draws it with help from a pool, moves it to done_ and calls
 * ready_; takeDone empties done_. mutex_ guards both queues, drawing_ and stopping_, while wake_
 * starts the worker and idle_ releases waitIdle.
 */
#include "Stage/StageRenderThread.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <pthread.h>


namespace qv {

StageRenderThread::StageRenderThread(std::function<void()> ready) : ready_(std::move(ready)) {
  thread_ = std::thread([this] {
    // Normal priority: these are the recording's frames; only the encoder runs as batch work.
    pthread_setname_np(pthread_self(), "quorvella.stage");
    run();
  });
}

StageRenderThread::~StageRenderThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  wake_.notify_all();
  // The join comes before the pool is dropped because run uses pool_ without the lock.
  if (thread_.joinable()) thread_.join();
  // The pool's threads end here, before the application's per-thread font caches.
  pool_.reset();
}

bool StageRenderThread::submit(std::unique_ptr<StageRenderBatch>& batch) {
  {
    std::lock_guard lock(mutex_);
    // Drawn batches waiting in done_ don't count here. The move comes after this check, so a
    // refused batch stays with the caller.
    if (stopping_ || queued_.size() + drawing_ >= maxInFlight) return false;
    queued_.push_back(std::move(batch));
  }
  wake_.notify_one();
  return true;
}

std::vector<std::unique_ptr<StageRenderBatch>> StageRenderThread::takeDone() {
  std::lock_guard lock(mutex_);
  std::vector<std::unique_ptr<StageRenderBatch>> out;
  out.reserve(done_.size());
  for (auto& b : done_) out.push_back(std::move(b));
  done_.clear();
  return out;
}

void StageRenderThread::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queued_.empty() && drawing_ == 0; });
}

bool StageRenderThread::busy() {
  std::lock_guard lock(mutex_);
  return !queued_.empty() || drawing_ > 0 || !done_.empty();
}

void StageRenderThread::run() {
  while (true) {
    std::unique_ptr<StageRenderBatch> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) break;
      batch = std::move(queued_.front());
      queued_.pop_front();
      ++drawing_;
    }
    auto& items = batch->items;
    if (!items.empty()) {
      // Each output draws into its own picture, so they draw at once.
      QSemaphore drawn;
      for (std::size_t i = 1; i < items.size(); ++i) {
        if (!pool_) {
          pool_ = std::make_unique<QThreadPool>();
          pool_->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        }
        StageOffscreenOutput::Job* job = &items[i].job;
        pool_->start([job, &drawn] {
          job->draw();
          drawn.release();
        });
      }
      items.front().job.draw();
      // Waits for the pooled jobs, which hold a reference to `drawn` and pointers into `items`.
      // With one item this acquires 0 and returns at once.
      drawn.acquire(static_cast<int>(items.size() - 1));
    }
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(batch));
      // Under the same lock as the push, so busy never finds the batch in neither place.
      --drawing_;
    }
    idle_.notify_all();
    if (ready_) ready_();
  }
  std::lock_guard lock(mutex_);
  idle_.notify_all();
}

}  // namespace qv
