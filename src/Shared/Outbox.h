#pragma once

// What a link is asked to send while it is down: kept in order and sent once the link is back,
// at most `limit` items, each for at most `wait`. An item that cannot wait (one too many, waited
// too long, the link given up) goes to `undelivered`, so the presenter hears of it where it was
// sent. Main thread only.

#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace qv {

template <class Item>
class Outbox {
 public:
  struct Limits {
    std::chrono::milliseconds wait{30000};
    std::size_t limit = 200;
  };

  Outbox() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { expire(); });
  }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  std::function<void(const Item&)> undelivered;

  void setLimits(Limits limits) { limits_ = limits; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  void push(QString frame, Item item) {
    if (entries_.size() >= limits_.limit) {
      report(item);
      return;
    }
    entries_.push_back(Entry{std::move(frame), std::move(item), Clock::now() + limits_.wait});
    if (!timer_.isActive()) arm();
  }

  // Every frame, oldest first, for the link that is back; the box is empty afterwards.
  std::vector<QString> take() { return takeAll(&Entry::frame); }

  // Every item, oldest first, for another link that sends them itself; the box is empty afterwards.
  std::vector<Item> takeItems() { return takeAll(&Entry::item); }

  // The link is given up: every item waiting is undelivered.
  void abandon() {
    timer_.stop();
    std::deque<Entry> gone = std::move(entries_);
    entries_.clear();
    for (const Entry& e : gone) report(e.item);
  }

  // The link closed for good with nothing left to say: dropped without a word.
  void discard() {
    timer_.stop();
    entries_.clear();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    QString frame;
    Item item;
    Clock::time_point until;
  };

  template <typename T>
  std::vector<T> takeAll(T Entry::*field) {
    timer_.stop();
    std::vector<T> taken;
    for (Entry& e : entries_) taken.push_back(std::move(e.*field));
    entries_.clear();
    return taken;
  }

  void report(const Item& item) {
    if (auto callback = undelivered) callback(item);
  }

  void arm() {
    if (entries_.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(entries_.front().until - Clock::now());
    timer_.start(std::max(left, std::chrono::milliseconds(0)));
  }

  void expire() {
    std::vector<Item> late;
    while (!entries_.empty() && entries_.front().until <= Clock::now()) {
      late.push_back(std::move(entries_.front().item));
      entries_.pop_front();
    }
    arm();
    for (const Item& item : late) report(item);
  }

  Limits limits_;
  std::deque<Entry> entries_;
  QTimer timer_;
};

}  // namespace qv
