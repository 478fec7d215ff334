#pragma once

// Every caption translation asks here first: a remembered translation, else the cloud provider
// unless it rests after a failure; no answer means translate on this computer.

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Enterprise/Providers/TranslationProviders.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

class TranslationRouter : public std::enable_shared_from_this<TranslationRouter> {
 public:
  static constexpr std::size_t maxRemembered = 400;

  explicit TranslationRouter(Clock clock = systemClock()) : clock_(std::move(clock)) {}

  std::shared_ptr<TranslationProvider> provider;
  std::function<void(const std::string&)> onProblem;
  double cooldown = 60;
  bool resting = false;
  Instant restUntil{};

  QCoro::Task<std::optional<std::string>> translate(std::string text, std::string from, std::string to);
  void remember(const std::string& text, const std::map<std::string, std::string>& translations);

  const std::map<std::string, std::map<std::string, std::string>>& pre() const { return pre_; }
  const std::vector<std::string>& order() const { return order_; }

 private:
  Clock clock_;
  std::map<std::string, std::map<std::string, std::string>> pre_;
  std::vector<std::string> order_;
};

}  // namespace qv
