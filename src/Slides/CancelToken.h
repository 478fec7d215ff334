#pragma once

// A flag shared between an import and the work it started: set when the presenter cancels or
// when the import has ended (a time-out included), so late work writes nothing.

#include <atomic>
#include <memory>

namespace qv {

class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}
  // A token that also counts as cancelled when parent is.
  static CancelToken child(const CancelToken& parent) {
    CancelToken t;
    t.state_->parent = parent.state_;
    return t;
  }
  void cancel() const { state_->flag.store(true); }
  bool cancelled() const {
    for (const State* s = state_.get(); s; s = s->parent.get())
      if (s->flag.load()) return true;
    return false;
  }

 private:
  struct State {
    std::atomic<bool> flag{false};
    std::shared_ptr<State> parent;
  };
  std::shared_ptr<State> state_;
};

}  // namespace qv
