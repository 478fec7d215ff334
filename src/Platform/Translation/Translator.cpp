/*
 * Translates by asking the external engine first, then this machine's sessions, directly or
 * through English, and turns to the fallback only for codes outside appleLangs. The public calls
 * settle the trivial cases and go through protectedTranslate(), which masks glossary terms if
 * there are any and ends in translateRaw(). Sessions and missing pairs are remembered until
 * reset(). A coroutine may resume after the translator is gone, so it holds a weak pointer to
 * alive_ and tests it before using members again. The downloader at the end installs nothing: it
 * reports which packages a pair needs.
 */
#include "Platform/Translation/Translator.h"

#include "Platform/Translation/GlossaryTranslate.h"
#include "Shared/Language/Lang.h"

namespace qv {

Translator::Translator(std::shared_ptr<ApertiumTranslation> availability) : availability_(std::move(availability)) {}

QCoro::Task<std::optional<std::string>> Translator::translate(std::string text, std::string from, std::string to) {
  // This test comes before the one for empty text, so an empty text with equal languages comes
  // back as it is, not as nothing.
  if (to == from) co_return text;
  if (text.empty()) co_return std::nullopt;
  co_return co_await protectedTranslate(std::move(text), std::move(from), std::move(to));
}

QCoro::Task<Translator::Routed> Translator::translateRouted(std::string text, std::string from, std::string to) {
  if (to == from) co_return Routed{std::move(text), std::nullopt};
  if (text.empty()) co_return Routed{};
  // The slot is shared because translateRaw() fills it several coroutines further down; it stays
  // unset unless the external engine answers.
  Via via = std::make_shared<std::optional<std::string>>();
  std::optional<std::string> made = co_await protectedTranslate(std::move(text), std::move(from), std::move(to), via);
  // Moving from an optional leaves it engaged, so made still tells here whether there was a
  // translation.
  co_return Routed{std::move(made), made ? *via : std::nullopt};
}

QCoro::Task<std::optional<std::string>> Translator::protectedTranslate(std::string text, std::string from,
                                                                      std::string to, Via via) {
  if (glossary.empty()) co_return co_await translateRaw(std::move(text), std::move(from), std::move(to), via);
  std::weak_ptr<const bool> alive = alive_;
  // Glossary::translate may call this a second time after a wait, hence the test of alive before
  // this is used, and from and to being copied, not moved, into each call. The lambda is a
  // coroutine that reads its own captures, so the engine object must outlive each call;
  // Glossary::translate holds it as a parameter.
  auto engine = [this, alive, from, to, via](std::string part) -> QCoro::Task<std::optional<std::string>> {
    if (alive.expired()) co_return std::nullopt;
    co_return co_await translateRaw(std::move(part), from, to, via);
  };
  co_return co_await Glossary::translate(std::move(text), glossary, engine);
}

QCoro::Task<std::map<std::string, std::string>> Translator::translateAll(std::string text, std::string from,
                                                                        std::vector<std::string> targets) {
  std::map<std::string, std::string> out;
  if (text.empty()) co_return out;
  std::weak_ptr<const bool> alive = alive_;
  // One language after another: a stuck engine is given up on within its own bound, so it holds
  // the others for that long at most.
  for (const auto& target : targets) {
    if (target == from) continue;
    // What was translated so far is still returned. A language that gave nothing is simply absent
    // from the map.
    if (alive.expired()) break;
    auto translated = co_await protectedTranslate(text, from, target);
    if (translated) out[target] = std::move(*translated);
  }
  co_return out;
}

bool Translator::restarting(const std::string& from, const std::string& to) const {
  // While an external engine is named, texts do not depend on the pipelines first, so their
  // restarts are not reported.
  if (from == to || (externalName && externalName())) return false;
  if (!appleLangs.count(from) || !appleLangs.count(to)) return false;
  // Follows the order of translateRaw(): a route of its own decides alone, and otherwise both
  // halves count, so es to fr without a route asks es to en and en to fr.
  if (availability_->catalog().route(from, to)) return availability_->restarting(from, to);
  // Through English when the pair has no route of its own.
  if (Lang::base(from) == "en" || Lang::base(to) == "en") return false;
  return availability_->restarting(from, "en") || availability_->restarting("en", to);
}

void Translator::reset() {
  // Cached sessions hold the routes of the old catalogue. Copies already handed out keep valid
  // pointers, since reload() keeps the pipelines.
  sessions_.clear();
  unavailable_.clear();
  availability_->reload();
}

std::optional<TranslationSession> Translator::session(const std::string& from, const std::string& to) {
  // The key keeps the direction, so en>es and es>en are remembered separately.
  const std::string key = from + ">" + to;
  if (auto it = sessions_.find(key); it != sessions_.end()) return it->second;
  if (unavailable_.count(key)) return std::nullopt;
  if (availability_->status(from, to) != PairStatus::installed) {
    unavailable_.insert(key);  // a pair that needs a package waits for reset()
    return std::nullopt;
  }
  // An installed pair whose pipeline cannot run now is asked again: it is tried once more when it
  // is wanted again.
  auto made = availability_->session(from, to);
  if (!made) return std::nullopt;
  sessions_.emplace(key, *made);
  return made;
}

QCoro::Task<std::optional<std::string>> Translator::translateRaw(std::string text, std::string from, std::string to,
                                                                 Via via) {
  std::weak_ptr<const bool> alive = alive_;
  if (external) {
    // The text is copied, not moved, because the engines below still need it when this one gives
    // nothing.
    auto answer = co_await external(text, from, to);
    if (answer && !alive.expired() && via) {
      std::optional<std::string> name = externalName ? externalName() : std::nullopt;
      *via = name ? *name : std::string("the organisation's provider");
    }
    // An answer needs no member and is returned even if the translator is gone; without one, a
    // gone translator must stop here, as the lines below read members.
    if (answer || alive.expired()) co_return answer;
  }
  if (appleLangs.count(from) && appleLangs.count(to)) {
    if (auto direct = session(from, to)) co_return co_await direct->translate(std::move(text));
    // With English at one end, the detour would need the very pair that has just failed.
    if (Lang::base(from) == "en" || Lang::base(to) == "en") co_return std::nullopt;
    auto toEnglish = session(from, "en");
    if (!toEnglish) co_return std::nullopt;
    // Both halves are obtained before the first runs, so no text is translated into English
    // without a way onward.
    auto fromEnglish = session("en", to);
    if (!fromEnglish) co_return std::nullopt;
    auto english = co_await toEnglish->translate(std::move(text));
    // The second session points to pipelines that may have gone together with the translator
    // during the wait.
    if (!english || alive.expired()) co_return std::nullopt;
    co_return co_await fromEnglish->translate(std::move(*english));
  }
  if (fallback) co_return co_await fallback(std::move(text), std::move(from), std::move(to));
  co_return std::nullopt;
}

TranslationDownloader::TranslationDownloader(std::vector<std::pair<std::string, std::string>> pairs,
                                             std::function<void(const std::string&)> onProgress,
                                             std::function<void()> onDone,
                                             std::shared_ptr<ApertiumTranslation> availability)
    : pairs_(std::move(pairs)),
      onProgress_(std::move(onProgress)),
      onDone_(std::move(onDone)),
      availability_(std::move(availability)) {}

void TranslationDownloader::start() {
  index_ = 0;
  advance(true);
}

void TranslationDownloader::advance(bool initial) {
  // One pair after another; a pair that cannot be prepared does not stop the walk.
  bool first = initial;
  while (true) {
    if (!first) ++index_;
    first = false;
    // Also ends an empty list at once, with onDone_ and no progress line. The whole walk runs
    // within start().
    if (index_ >= pairs_.size()) {
      if (onDone_) onDone_();
      return;
    }
    const auto& [from, to] = pairs_[index_];
    if (onProgress_)
      onProgress_("Preparing " + from + " → " + to + " (" + std::to_string(index_ + 1) + "/" +
                  std::to_string(pairs_.size()) + ")");
    prepare(from, to);
  }
}

void TranslationDownloader::prepare(const std::string& from, const std::string& to) {
  // The reload comes before the catalogue reference is taken, because it replaces the catalogue
  // object.
  availability_->reload();
  const auto& catalog = availability_->catalog();
  if (catalog.status(from, to) == PairStatus::installed) return;
  std::string reason;
  auto packages = catalog.packagesFor(from, to);
  if (!packages.empty()) {
    reason = "install the Debian package";
    if (packages.size() > 1) reason += "s";
    // Two packages a and b read "install the Debian packages a, b", followed by the note on where
    // models come from.
    for (std::size_t i = 0; i < packages.size(); ++i) reason += (i ? ", " : " ") + packages[i];
    reason += " (translation models come from the system's package manager)";
  } else {
    reason = "no translation pair for these languages is available on this system";
  }
  if (onProgress_) onProgress_(from + "→" + to + ": " + reason);
}

}  // namespace qv
