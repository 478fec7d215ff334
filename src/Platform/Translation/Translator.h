#pragma once

// The one translation front of an owner (the application, an ingest node, the self-test).
// Sources, in order: the external function (a cloud router), the machine's own translation for
// pairs whose two codes it serves (Apertium, one session per pair, a pivot through English),
// and otherwise the fallback (the local translation helper). Glossary terms are masked before
// any source sees a text. Nothing here throws: a translation that cannot be made is absent.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/ApertiumTranslation.h"

namespace qv {

class Translator {
 public:
  using PairStatus = qv::PairStatus;
  // (text, source code, target code) -> translation or nothing.
  using Function = std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string, std::string)>;

  explicit Translator(std::shared_ptr<ApertiumTranslation> availability = std::make_shared<ApertiumTranslation>());
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  // Set by the owner.
  Function fallback;
  std::set<std::string> appleLangs;  // the codes the machine's own translation serves
  Function external;
  // The name of the provider `external` asks now ("DeepL"); none while it has none, when every
  // pair goes on to this machine's translation.
  std::function<std::optional<std::string>()> externalName;
  std::vector<std::string> glossary;

  // Whether the machine's models for the pair are installed, could be installed, or not at all.
  PairStatus status(const std::string& from, const std::string& to) { return availability_->status(from, to); }
  // The presenter's line for the pair (what serves it, which package to install, or nothing).
  std::string statusText(const std::string& from, const std::string& to) const {
    return availability_->statusText(from, to);
  }

  QCoro::Task<std::optional<std::string>> translate(std::string text, std::string from, std::string to);
  // As translate, and the name of the external provider when it made the text (none: this
  // computer did, or nothing did).
  struct Routed {
    std::optional<std::string> text;
    std::optional<std::string> provider;
  };
  QCoro::Task<Routed> translateRouted(std::string text, std::string from, std::string to);
  // The text in each target language, asked one after another; the languages that could be made.
  QCoro::Task<std::map<std::string, std::string>> translateAll(std::string text, std::string from,
                                                              std::vector<std::string> targets);

  // Forgets the sessions and the pairs found unavailable, and reads the installed pairs again.
  void reset();

  // Whether a text of the pair would find this computer's translation not answering now (its
  // pipeline down or being started again), with no provider asked first.
  bool restarting(const std::string& from, const std::string& to) const;

  ApertiumTranslation& availability() { return *availability_; }
  bool isUnavailable(const std::string& key) const { return unavailable_.count(key) > 0; }
  bool hasSession(const std::string& key) const { return sessions_.count(key) > 0; }

 private:
  // `via` (when given) hears the external provider's name when it answered.
  using Via = std::shared_ptr<std::optional<std::string>>;
  QCoro::Task<std::optional<std::string>> translateRaw(std::string text, std::string from, std::string to,
                                                       Via via = nullptr);
  QCoro::Task<std::optional<std::string>> protectedTranslate(std::string text, std::string from, std::string to,
                                                             Via via = nullptr);
  std::optional<TranslationSession> session(const std::string& from, const std::string& to);

  std::map<std::string, TranslationSession> sessions_;
  std::set<std::string> unavailable_;
  std::shared_ptr<ApertiumTranslation> availability_;
  // Gone with the translator: a translation still awaiting its engine then ends without touching it.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// Walks pairs whose models are missing. Apertium pairs come from the system's package manager,
// so instead of downloading, each missing pair is reported with the package to install.
class TranslationDownloader {
 public:
  TranslationDownloader(std::vector<std::pair<std::string, std::string>> pairs,
                        std::function<void(const std::string&)> onProgress, std::function<void()> onDone,
                        std::shared_ptr<ApertiumTranslation> availability);

  // Runs the walk: a progress line per pair, a line per pair that cannot be prepared, then done.
  void start();

 private:
  void advance(bool initial);
  void prepare(const std::string& from, const std::string& to);

  std::vector<std::pair<std::string, std::string>> pairs_;
  std::function<void(const std::string&)> onProgress_;
  std::function<void()> onDone_;
  std::shared_ptr<ApertiumTranslation> availability_;
  std::size_t index_ = 0;
};

}  // namespace qv
