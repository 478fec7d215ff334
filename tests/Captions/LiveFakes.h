#pragma once
// Hand-driven collaborators for the live-session feature models: translations and engine starts
// that finish when the test says so, and a scheduler on a manual clock.

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Speech/SpeechEngine.h"

namespace qv::test {

// A value the test hands over later; awaiting it suspends until then.
template <class T>
struct Gate {
  std::optional<T> value;
  std::optional<std::string> error;
  std::coroutine_handle<> waiting;

  void open(T v) {
    value = std::move(v);
    if (auto h = std::exchange(waiting, nullptr)) h.resume();
  }
  void fail(std::string message) {
    error = std::move(message);
    if (auto h = std::exchange(waiting, nullptr)) h.resume();
  }

  struct Awaiter {
    std::shared_ptr<Gate> gate;
    bool await_ready() const { return gate->value || gate->error; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
    T await_resume() {
      if (gate->error) throw std::runtime_error(*gate->error);
      return *gate->value;
    }
  };
};

using Translations = std::map<std::string, std::string>;

// Every translateAll call waits until the test answers it.
struct FakeTranslator {
  struct Call {
    std::string text, from;
    std::vector<std::string> to;
    std::shared_ptr<Gate<Translations>> gate = std::make_shared<Gate<Translations>>();
  };
  std::vector<Call> calls;

  std::function<QCoro::Task<Translations>(std::string, std::string, std::vector<std::string>)> function() {
    return [this](std::string text, std::string from, std::vector<std::string> to) -> QCoro::Task<Translations> {
      calls.push_back(Call{text, from, to});
      // A named awaiter: g++ 12 destroys a temporary awaiter of co_return co_await twice.
      typename Gate<Translations>::Awaiter wait{calls.back().gate};
      Translations out = co_await wait;
      co_return out;
    };
  }
  // Answers call i with "<lang>:<text>" for every target.
  void answer(std::size_t i) {
    Translations out;
    for (const auto& lang : calls.at(i).to)
      if (lang != calls[i].from) out[lang] = lang + ":" + calls[i].text;
    calls[i].gate->open(out);
  }
  std::size_t unanswered() const {
    return std::size_t(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.gate->waiting; }));
  }
};

// Delayed work on a manual clock: run when the test moves the clock past its time.
struct ManualScheduler {
  ManualClock clock;
  struct Item {
    Instant due;
    std::function<void()> fire;
  };
  std::vector<Item> items;

  std::function<void(double, std::function<void()>)> function() {
    return [this](double seconds, std::function<void()> fire) {
      items.push_back({addSeconds(clock.now(), seconds), std::move(fire)});
    };
  }
  void advance(double seconds) {
    clock.advance(seconds);
    for (;;) {
      auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.due <= clock.now(); });
      if (it == items.end()) return;
      auto fire = std::move(it->fire);
      items.erase(it);
      fire();
    }
  }
};

// An engine whose start finishes when the test opens its gate.
class GatedEngine : public SpeechEngine {
 public:
  std::shared_ptr<Gate<bool>> started = std::make_shared<Gate<bool>>();
  std::optional<SpeechLocale> locale;
  std::vector<std::string> hints;
  int stops = 0;
  // When set, a stop waits on it (an engine slow to let go of its device).
  std::shared_ptr<Gate<bool>> stopping;

  QCoro::Task<void> start(SpeechLocale l, std::vector<std::string> contextualStrings) override {
    locale = l;
    hints = std::move(contextualStrings);
    Gate<bool>::Awaiter wait{started};
    co_await wait;
  }
  QCoro::Task<void> stop() override {
    ++stops;
    if (stopping) {
      Gate<bool>::Awaiter wait{stopping};
      co_await wait;
    }
  }
};

}  // namespace qv::test
