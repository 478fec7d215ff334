#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qv::relay {

// Delayed work on the relay queue that can be called off; cancel it on the queue.
class ERWorkItem {
 public:
  virtual ~ERWorkItem();
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

// The relay's serial queue: one thread that runs every relay action in order. Nothing that runs
// on it takes a lock. Work posted from any thread runs there, one item after another.
class ERQueue {
 public:
  explicit ERQueue(std::string label);
  ~ERQueue();
  ERQueue(const ERQueue&) = delete;
  ERQueue& operator=(const ERQueue&) = delete;

  const std::string& label() const { return label_; }
  // Runs fn on the queue, after what is already queued. Thread-safe.
  void post(std::function<void()> fn);
  // Runs fn on the queue once delay has passed, unless cancelled first. Call on the queue.
  std::shared_ptr<ERWorkItem> after(std::chrono::nanoseconds delay, std::function<void()> fn);
  // True on the queue's own thread.
  bool isCurrent() const;
  // Lets the thread end once its outstanding work is done, and waits for that unless called on
  // the queue itself.
  void finish();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::string label_;
  std::shared_ptr<Impl> impl_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace qv::relay
