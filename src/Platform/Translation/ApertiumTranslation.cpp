#include "Platform/Translation/ApertiumTranslation.h"

namespace qv {

namespace {

QCoro::Task<std::optional<std::string>> runLegs(std::vector<ApertiumPipeline*> legs, std::string text) {
  std::optional<std::string> current = std::move(text);
  for (auto* leg : legs) {
    current = co_await leg->translate(*current);
    if (!current) co_return std::nullopt;
  }
  co_return current;
}

}  // namespace

// The legs are copied into the coroutine: the session value may be gone before they answer.
QCoro::Task<std::optional<std::string>> TranslationSession::translate(std::string text) const {
  return runLegs(legs_, std::move(text));
}

ApertiumTranslation::ApertiumTranslation(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  reload();
}

void ApertiumTranslation::reload() {
  catalog_ = std::make_unique<ApertiumCatalog>(options_.dataDir, options_.executable);
  for (auto& [mode, pipeline] : pipelines_) pipeline->retry();
}

std::optional<ApertiumTranslation::Down> ApertiumTranslation::down(const std::string& from, const std::string& to) const {
  auto route = catalog_->route(from, to);
  if (!route) return std::nullopt;
  for (const auto& mode : route->modes) {
    auto it = pipelines_.find(mode);
    if (it != pipelines_.end() && !it->second->available())
      return Down{mode, it->second->why(), it->second->startingAgain(), it->second->resting()};
  }
  return std::nullopt;
}

bool ApertiumTranslation::restarting(const std::string& from, const std::string& to) const {
  auto route = catalog_->route(from, to);
  if (!route) return false;
  for (const auto& mode : route->modes) {
    auto it = pipelines_.find(mode);
    if (it == pipelines_.end()) continue;
    const ApertiumPipeline& p = *it->second;
    if (!p.available() || (p.life() == ApertiumPipeline::Life::starting && p.launches() > 1)) return true;
  }
  return false;
}

std::string ApertiumTranslation::statusText(const std::string& from, const std::string& to) const {
  if (auto d = down(from, to))
    return from + " → " + to + ": not available; Apertium " + d->mode + " could not start (" + d->why + ")" +
           (d->resting ? "; it is started again once a talk wants it" : d->startingAgain ? "; it is being started again" : "");
  return catalog_->statusText(from, to);
}

PairStatus ApertiumTranslation::status(const std::string& from, const std::string& to) {
  ++statusQueries_;
  return catalog_->status(from, to);
}

ApertiumPipeline* ApertiumTranslation::pipeline(const std::string& mode) {
  auto it = pipelines_.find(mode);
  if (it != pipelines_.end()) return it->second;
  auto opts = options_.pipeline;
  if (!catalog_->executable().empty()) opts.generator = catalog_->executable();
  opts.dataDir = options_.dataDir;
  auto* p = new ApertiumPipeline(mode, opts, this);
  p->setWanted(!wanted_ || wanted_->count(mode) != 0);
  connect(p, &ApertiumPipeline::availabilityChanged, this, &ApertiumTranslation::pipelinesChanged);
  pipelines_.emplace(mode, p);
  return p;
}

void ApertiumTranslation::setWanted(std::set<std::string> modes) {
  wanted_ = std::move(modes);
  for (auto& [mode, pipeline] : pipelines_) pipeline->setWanted(wanted_->count(mode) != 0);
}

std::vector<std::string> ApertiumTranslation::modesOf(const std::string& from, const std::string& to) const {
  auto route = catalog_->route(from, to);
  return route ? route->modes : std::vector<std::string>{};
}

std::optional<TranslationSession> ApertiumTranslation::session(const std::string& from, const std::string& to) {
  auto route = catalog_->route(from, to);
  if (!route) return std::nullopt;
  std::vector<ApertiumPipeline*> legs;
  for (const auto& mode : route->modes) {
    legs.push_back(pipeline(mode));
    // Reported when it failed. One being started again keeps the session, so the pair is not
    // remembered as unavailable and translates once the pipeline is back.
    if (!legs.back()->available() && !legs.back()->startingAgain()) return std::nullopt;
  }
  return TranslationSession(std::move(legs), route->via);
}

}  // namespace qv
