/*
 * Maps language pairs to the modes of their route and keeps one pipeline per mode, made on first
 * need and owned as a Qt child. Sessions carry plain pointers to those pipelines, so they must not
 * be used once this object is gone. The reasons in wants_ and the catalogue's routes together
 * decide each pipeline's verdict, so a change to either has to go through syncWanted(). Questions
 * about a pair's state only look pipelines up; session() and pipeline() are what create them.
 */
#include "Platform/Translation/ApertiumTranslation.h"

#include <algorithm>

#include <QPointer>

#include "Platform/SignalWait.h"

namespace qv {

namespace {

// Each leg's answer is the next leg's text, so the legs run strictly in order and the first one
// that gives nothing ends the chain. With no legs the text comes back unchanged.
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
  // This destroys the old catalogue, so a reference taken from catalog() must not be kept across a
  // reload.
  catalog_ = std::make_unique<ApertiumCatalog>(options_.dataDir, options_.executable);
  for (auto& [mode, pipeline] : pipelines_) pipeline->retry();
  syncWanted();  // the routes may have changed
}

// The first unavailable mode in route order is the one told. A mode without a pipeline counts as
// up, since nothing has failed yet. A pair without a route gives nothing as well, so this alone
// does not show that a pair translates.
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
  if (down(from, to)) return true;
  auto route = catalog_->route(from, to);
  if (!route) return false;
  for (const auto& mode : route->modes) {
    auto it = pipelines_.find(mode);
    // More than one launch tells a replacement from a first start, which captions may still wait
    // for.
    if (it != pipelines_.end() && it->second->life() == ApertiumPipeline::Life::starting && it->second->launches() > 1)
      return true;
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
  // Only this call is counted; statusText() and session() read the catalogue without adding to it.
  ++statusQueries_;
  return catalog_->status(from, to);
}

ApertiumPipeline* ApertiumTranslation::pipeline(const std::string& mode) {
  auto it = pipelines_.find(mode);
  if (it != pipelines_.end()) return it->second;
  auto opts = options_.pipeline;
  // A tool path the catalogue knows takes the place of the configured generator; an empty one
  // leaves that as it was.
  if (!catalog_->executable().empty()) opts.generator = catalog_->executable();
  opts.dataDir = options_.dataDir;
  auto* p = new ApertiumPipeline(mode, opts, this);
  const std::vector<std::string> by = wantedBy(mode);
  // The signal is connected only after this first verdict, so giving it never reaches the
  // listeners of pipelinesChanged().
  p->setWanted(!wants_ || !by.empty());
  connect(p, &ApertiumPipeline::availabilityChanged, this, &ApertiumTranslation::pipelinesChanged);
  pipelines_.emplace(mode, p);
  return p;
}

void ApertiumTranslation::want(const std::string& reason, std::set<Pair> pairs) {
  std::map<std::string, std::set<Pair>> one;
  one.emplace(reason, std::move(pairs));
  want(std::move(one));
}

void ApertiumTranslation::want(std::map<std::string, std::set<Pair>> byReason) {
  // Once set, wants_ is never unset: a pipeline made later starts unwanted unless a reason's route
  // takes its mode.
  if (!wants_) wants_.emplace();
  bool changed = false;
  for (auto& [reason, pairs] : byReason) {
    if (pairs.empty()) {
      // erase() stands before the || so that it runs even when an earlier reason has already set
      // changed.
      changed = wants_->erase(reason) > 0 || changed;
      continue;
    }
    // try_emplace copies the pairs, which leaves them whole for the comparison and the move below.
    // Naming the same set again changes nothing and costs no pass.
    auto [it, added] = wants_->try_emplace(reason, pairs);
    if (!added && it->second == pairs) continue;
    if (!added) it->second = std::move(pairs);
    changed = true;
  }
  if (changed) syncWanted();
}

std::shared_ptr<void> ApertiumTranslation::wantWhile(const std::string& reason, std::set<Pair> pairs) {
  // The counter keeps equal reasons apart: two handles for "recap" become "recap #1" and "recap
  // #2", and dropping one leaves the other's pairs wanted.
  const std::string own = reason + " #" + std::to_string(++held_);
  want(own, std::move(pairs));
  QPointer<ApertiumTranslation> self(this);
  // A shared pointer to null still runs its deleter when the last copy goes, so the handle works
  // although it tests false. The QPointer makes a late release do nothing.
  return std::shared_ptr<void>(nullptr, [self, own](void*) {
    if (self) self->want(own, {});
  });
}

std::vector<std::string> ApertiumTranslation::wantedBy(const std::string& mode) const {
  std::vector<std::string> reasons;
  if (!wants_) return reasons;
  for (const auto& [reason, pairs] : *wants_) {
    for (const auto& [from, to] : pairs) {
      auto route = catalog_->route(from, to);
      if (route && std::find(route->modes.begin(), route->modes.end(), mode) != route->modes.end()) {
        reasons.push_back(reason);
        // One matching pair is enough, so a reason is listed once however many of its pairs take
        // the mode.
        break;
      }
    }
  }
  return reasons;
}

void ApertiumTranslation::syncWanted() {
  if (!wants_) return;
  if (syncing_) {
    wantsChanged_ = true;  // the pass under way starts again from these
    return;
  }
  syncing_ = true;
  do {
    wantsChanged_ = false;
    // The modes of all reasons are joined first, so a mode two reasons share stays wanted until
    // both are gone. No setWanted() runs during this walk, so a listener cannot change wants_
    // under it.
    std::set<std::string> modes;
    for (const auto& [reason, pairs] : *wants_)
      for (const auto& [from, to] : pairs)
        if (auto route = catalog_->route(from, to)) modes.insert(route->modes.begin(), route->modes.end());
    // A pipeline created meanwhile takes its verdict as it is made; the map's nodes stay put.
    for (auto& [mode, pipeline] : pipelines_) {
      pipeline->setWanted(modes.count(mode) != 0);
      if (wantsChanged_) break;
    }
  } while (wantsChanged_);
  syncing_ = false;
}

QCoro::Task<bool> ApertiumTranslation::comingBack(std::string from, std::string to, std::chrono::milliseconds bound) {
  QPointer<ApertiumTranslation> self(this);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The object may be destroyed during the wait below, so self is tested before each use of a
  // member.
  while (self) {
    const std::optional<Down> d = down(from, to);
    if (!d) co_return true;
    if (!d->startingAgain || d->resting) co_return false;
    // The deadline is fixed at the start, so signals from unrelated pipelines do not extend the
    // wait: with a bound of 5 s and a signal after 2 s, the next wait is at most 3 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) co_return false;
    co_await firedWithin(this, &ApertiumTranslation::pipelinesChanged, left);
  }
  co_return false;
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
    // A pipeline made here stays in the map even when this or a later leg makes the call return
    // nothing.
    legs.push_back(pipeline(mode));
    // Reported when it failed. One being started again keeps the session, so the pair is not
    // remembered as unavailable and translates once the pipeline is back.
    if (!legs.back()->available() && !legs.back()->startingAgain()) return std::nullopt;
  }
  return TranslationSession(std::move(legs), route->via);
}

}  // namespace qv
