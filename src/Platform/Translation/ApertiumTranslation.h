#pragma once

// The machine's own translation, on Apertium: pair availability from the catalogue and one
// persistent pipeline per mode, shared by every session that uses it. Main thread only.

#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/ApertiumCatalog.h"
#include "Platform/Translation/ApertiumPipeline.h"

namespace qv {

// A pair ready to translate: one pipeline, or two chained through a middle language.
class TranslationSession {
 public:
  TranslationSession(std::vector<ApertiumPipeline*> legs, std::string via) : legs_(std::move(legs)), via_(std::move(via)) {}
  QCoro::Task<std::optional<std::string>> translate(std::string text) const;
  const std::string& via() const { return via_; }
  const std::vector<ApertiumPipeline*>& legs() const { return legs_; }

 private:
  std::vector<ApertiumPipeline*> legs_;
  std::string via_;
};

class ApertiumTranslation : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::string dataDir;                         // empty: Apertium's own data folder
    std::optional<std::string> executable;       // mode tool; none: found on the search path
    ApertiumPipeline::Options pipeline;
  };

  explicit ApertiumTranslation(Options options = {}, QObject* parent = nullptr);

  // Virtual so that tests can stand in for language packs this machine cannot have.
  virtual PairStatus status(const std::string& from, const std::string& to);
  // The catalogue's line, or why an installed pair's pipeline could not start.
  std::string statusText(const std::string& from, const std::string& to) const;
  // A session for an installed pair; nothing otherwise. A pair whose pipeline is being started
  // again has its session: it gives nothing until that pipeline answers again.
  virtual std::optional<TranslationSession> session(const std::string& from, const std::string& to);

  // An installed pair that does not translate now: a pipeline of its route could not start.
  struct Down {
    std::string mode;
    std::string why;
    bool startingAgain = false;  // it did not start in time and is being tried again by itself
    bool resting = false;        // ... once a talk wants it again: nothing tries it now
  };
  std::optional<Down> down(const std::string& from, const std::string& to) const;
  // Whether a text of the pair would get nothing now or wait on a start: down, or a pipeline of its
  // route being started again after its child ended (not its first start). Live captions do not
  // wait on such a pair.
  bool restarting(const std::string& from, const std::string& to) const;
  // Every code an installed pair or a known pair package serves.
  virtual std::vector<std::string> translationLanguages() const { return catalog_->translationLanguages(); }
  const ApertiumCatalog& catalog() const { return *catalog_; }

  // Reads the installed modes again (after the presenter installed a package).
  void reload();

  using Pair = std::pair<std::string, std::string>;  // (from, to)
  // Who wants which pairs: each reader of translations (the live room's captions, its attendees'
  // questions and chats, a multichannel talk's speakers, a recap being written) names its pairs
  // under its own reason; no pairs takes the reason back. A pipeline is wanted, and so tried again
  // after a failed start, while a reason wants a pair its route takes. Until a reason is first
  // given, every pipeline is wanted (an ingest node, the self-test).
  void want(const std::string& reason, std::set<Pair> pairs);
  // Several readers' reasons at once, applied in one pass: a reader that names all of its own
  // gives each pipeline one verdict, not one per reason.
  void want(std::map<std::string, std::set<Pair>> byReason);
  // As want, under a reason of its own that is taken back when the handle goes.
  std::shared_ptr<void> wantWhile(const std::string& reason, std::set<Pair> pairs);
  // The reasons that want a mode's pipeline now.
  std::vector<std::string> wantedBy(const std::string& mode) const;
  // Waits while a pipeline of the pair's route is being started again for a reason that wants it,
  // at most `bound`; true when the pair translates at the end.
  QCoro::Task<bool> comingBack(std::string from, std::string to, std::chrono::milliseconds bound);
  // The bound of one try of a pipeline, from its start to its first answer.
  std::chrono::milliseconds tryBound() const { return options_.pipeline.retryTimeout; }
  // The modes a pair's route takes; none when no installed pair serves it.
  std::vector<std::string> modesOf(const std::string& from, const std::string& to) const;

  int statusQueries() const { return statusQueries_; }
  // The pipeline of a mode, created on first use and kept.
  ApertiumPipeline* pipeline(const std::string& mode);

 signals:
  // A pipeline could not start, is being started again, or translates again.
  void pipelinesChanged();

 private:
  Options options_;
  std::unique_ptr<ApertiumCatalog> catalog_;
  std::map<std::string, ApertiumPipeline*> pipelines_;
  // Gives each pipeline its verdict from every reason. A pipeline's signal may run a reader that
  // names new pairs before the pass is over: the pass then starts again from the new reasons, so
  // no pipeline keeps a verdict made from the old ones.
  void syncWanted();
  bool syncing_ = false;
  bool wantsChanged_ = false;
  std::optional<std::map<std::string, std::set<Pair>>> wants_;  // by reason
  int held_ = 0;
  int statusQueries_ = 0;
};

}  // namespace qv
