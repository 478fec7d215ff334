#include "Shared/Relay/ERQueue.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Shared/Relay/ERQueueImpl.h"

namespace qv::relay {

ERWorkItem::~ERWorkItem() = default;

namespace {

class TimerWorkItem final : public ERWorkItem, public std::enable_shared_from_this<TimerWorkItem> {
 public:
  explicit TimerWorkItem(boost::asio::io_context& io) : timer_(io) {}
  void arm(std::chrono::nanoseconds delay, std::function<void()> fn) {
    fn_ = std::move(fn);
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) {
      if (self->cancelled_) return;
      self->cancelled_ = true;  // ran: a later cancel is a no-op
      auto fn = std::move(self->fn_);
      if (fn) fn();
    });
  }
  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    fn_ = nullptr;
    timer_.cancel();
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  boost::asio::steady_timer timer_;
  std::function<void()> fn_;
  bool cancelled_ = false;
};

}  // namespace

ERQueue::ERQueue(std::string label) : label_(std::move(label)), impl_(std::make_shared<Impl>()) {
  thread_ = std::thread([impl = impl_, name = label_] {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    // A handler that throws must not take the relay (and the application) down with it.
    for (;;) {
      try {
        impl->io.run();
        break;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvella: relay: unhandled error: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvella: relay: unhandled error\n");
      }
    }
  });
  threadId_ = thread_.get_id();
}

ERQueue::~ERQueue() {
  finish();
  if (thread_.joinable()) thread_.detach();  // finishing on its own thread; it ends right after
}

void ERQueue::post(std::function<void()> fn) { boost::asio::post(impl_->io, std::move(fn)); }

std::shared_ptr<ERWorkItem> ERQueue::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  auto item = std::make_shared<TimerWorkItem>(impl_->io);
  item->arm(delay, std::move(fn));
  return item;
}

bool ERQueue::isCurrent() const { return std::this_thread::get_id() == threadId_; }

void ERQueue::finish() {
  // A raw pointer: a handler that never runs is destroyed with the io_context, and must not keep
  // it alive. The guard is only touched on the queue.
  post([impl = impl_.get()] { impl->guard.reset(); });
  if (!isCurrent() && thread_.joinable()) thread_.join();
}

}  // namespace qv::relay
