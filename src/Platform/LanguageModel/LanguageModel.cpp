/*
 * Backs system() with one shared model that always reports itself unavailable.
 */
#include "Platform/LanguageModel/LanguageModel.h"

#include "Shared/Foundation/Err.h"

namespace qv {

namespace {

class NoSystemModel final : public LanguageModel {
 public:
  bool available() const override { return false; }
  QCoro::Task<std::string> respond(std::string) override {
    throw Err("There is no on-device language model on this computer.");
    // Never reached, but co_return makes this a coroutine, so the Err surfaces when the task is
    // awaited.
    co_return std::string();
  }
};

}  // namespace

LanguageModel& LanguageModel::system() {
  static NoSystemModel model;
  return model;
}

}  // namespace qv
