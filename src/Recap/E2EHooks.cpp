/*
 * Delays two actions on the model, ending the session and marking a question answered, when its
 * environment asks for them. The public hooks read the variables and start a coroutine without
 * awaiting it, so the caller carries on at once. The coroutines hold the model in a QPointer and
 * test it again after the wait.
 */
#include "Recap/E2EHooks.h"

#include <QCoroTimer>
#include <QPointer>

#include <charconv>
#include <chrono>
#include <cmath>

#include "App/AppModel.h"
#include "Shared/PresenterMessage.h"

namespace qv::E2EHooks {

namespace {

QCoro::Task<> wait(double seconds) {
  // A negative delay becomes 0, and the upper bound keeps the milliseconds within 64 bits; 2.5
  // becomes 2500.
  const double clamped = std::clamp(seconds, 0.0, 1.0e9);
  co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<std::int64_t>(clamped * 1000.0)));
}

QCoro::Task<> endAfter(QPointer<AppModel> app, double delay) {
  co_await wait(delay);
  // During the wait the model may have been destroyed or the session ended.
  if (!app || !app->isLive()) co_return;
  co_await app->endSession(true);
}

QCoro::Task<> markAnswered(QPointer<AppModel> app, std::string id) {
  co_await wait(1.5);
  if (!app) co_return;
  AppModel::trace("e2e: marking " + id + " answered");
  if (RelayClient* relay = app->relay()) {
    PresenterMessage::QuestionModerate moderate;
    moderate.id = id;
    moderate.answered = true;
    relay->send(PresenterMessage{moderate});
  }
}

}  // namespace

std::optional<double> seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading plus, so one is stepped over: "+2.5" gives 2.5, "++2.5" gives
  // none.
  if (*first == '+') ++first;
  if (first == last || *first == '+' || *first == ' ') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Text left over, as in "5s", is refused; from_chars also reads "inf" and "nan", hence the
  // finite test.
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  // The whole seconds go into the trace as a 64-bit integer.
  if (std::trunc(value) >= 9.2233720368547758e18 || std::trunc(value) < -9.2233720368547758e18) return std::nullopt;
  return value;
}

void afterGoLive(AppModel& app) {
  const std::optional<std::string> text = variable(app.environment(), "QUORVELLA_E2E_END_AFTER");
  if (!text) return;
  const std::optional<double> delay = seconds(*text);
  if (!delay || !app.isLive()) return;
  AppModel::trace("e2e: ending the session in " + std::to_string(static_cast<long long>(std::trunc(*delay))) + " s");
  endAfter(QPointer<AppModel>(&app), *delay);
}

void questionArrived(const QuestionFull& question, AppModel& app) {
  if (variable(app.environment(), "QUORVELLA_E2E_ANSWER_ALL") != "1") return;
  markAnswered(QPointer<AppModel>(&app), question.id);
}

}  // namespace qv::E2EHooks
