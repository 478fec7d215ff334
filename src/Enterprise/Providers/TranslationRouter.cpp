/*
 * Answers a translation request from the remembered texts first, then from the cloud provider, and
 * returns nullopt when neither has one. A failure starts a pause of cooldown seconds during which
 * the provider is not asked, while remembered translations are still served.
 */
#include "Enterprise/Providers/TranslationRouter.h"

#include <algorithm>

#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/Providers/ProviderError.h"

namespace qv {

namespace {

std::string problemText(TranslationProviderKind kind, const std::string& failure) {
  return displayName(kind) + " translation failed (" + failure + "). Using on-device translation for now.";
}

}  // namespace

QCoro::Task<std::optional<std::string>> TranslationRouter::translate(std::string text, std::string from, std::string to) {
  if (auto it = pre_.find(text); it != pre_.end()) {
    if (auto t = it->second.find(to); t != it->second.end()) co_return t->second;
  }
  std::shared_ptr<TranslationProvider> current = provider;
  if (!current || clock_() < restUntil) co_return std::nullopt;
  resting = false;
  // Holds the router alive across the await, so it must be owned by a shared_ptr. The copy in
  // current likewise survives a change of provider.
  auto keep = shared_from_this();
  std::string failure;
  try {
    std::vector<std::string> one{text};
    std::vector<std::string> out = co_await current->translate(std::move(one), from, to);
    if (out.empty()) co_return std::nullopt;
    co_return out.front();
  } catch (const ProviderError& e) {
    // Status 400 yields no answer but starts no pause and reports no problem.
    if (e.which() == ProviderError::Case::http && e.status() == 400) co_return std::nullopt;
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  restUntil = addSeconds(clock_(), cooldown);
  resting = true;
  if (onProblem) onProblem(problemText(current->kind(), failure));
  co_return std::nullopt;
}

void TranslationRouter::remember(const std::string& text, const std::map<std::string, std::string>& translations) {
  if (translations.empty()) return;
  auto [it, added] = pre_.try_emplace(text);
  // Only a new text enters the order, so repeats merge languages without renewing their age; the
  // 401st text evicts the oldest.
  if (added) order_.push_back(text);
  for (const auto& [lang, translation] : translations) it->second[lang] = translation;
  if (order_.size() > maxRemembered) {
    pre_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

}  // namespace qv
