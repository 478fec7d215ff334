#pragma once

// The application model's language capabilities: what this machine can translate and recognise,
// found once at start-up, and which pairs of the talk still need a package. The model's
// speechLocalesChanged, missingPairsChanged and downloadingPairsChanged follow a real change.

#include <QObject>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "App/FeatureWiring.h"
#include "Shared/Language/LanguageReach.h"
#include "Shared/Speech/SpeechLocale.h"
#include "Translate/LanguageRoutes.h"

class QTimer;

namespace qv {

class LanguageWiring : public QObject, public FeatureWiring {
  Q_OBJECT
 public:
  using LanguagePair = std::pair<std::string, std::string>;  // (from, to)

  explicit LanguageWiring(AppModel& model);
  ~LanguageWiring() override;

  // Found once at start-up (a task started after the model's initializer returns); the
  // translator gets the same lists and the local helper as fallback.
  QCoro::Task<> load();
  // The pairs between the presenter's language and the targets whose models are known but not
  // installed; run after loading, after a download and on every change of those settings.
  QCoro::Task<> refreshMissingPairs();
  // A screen's download of the missing pairs ended: fresh translator sessions, pairs again.
  void pairsDownloaded();
  const std::vector<SpeechLocale>& speechLocales() const { return speechLocales_; }
  // How the code is reached from the presenter's current language, both ways, by the routes
  // the translator takes (the organisation's provider, Apertium, the local helper where found).
  LanguageReach reach(const std::string& code) const;
  // Why the local helper cannot run here, looked at again at most every two seconds.
  std::optional<std::string> helperMissing() const;
  // Whether a room language takes the local helper (both ways counted): the one rule for starting
  // it, for showing its status, and for the languages the picker offers through it.
  bool helperWanted() const;
  // The organisation's translation provider answering first, by name; none without one.
  std::optional<std::string> provider() const;
  // The talk's audience languages phones get no translated captions in, each once, in order.
  std::vector<Untranslated> untranslated() const;
  // The presenter's sentence about them, and the pre-flight line about those that no language
  // pack would bring (the missing pairs count the others); empty when there are none.
  std::string untranslatedWarning() const;
  // Their codes as the room is told them, at its creation and on a change; none while this
  // computer's languages are not known yet. They follow the languages the room was last given
  // (roomGiven), not the settings: a language removed in the settings stays the room's until
  // the room is given the new list.
  std::optional<std::vector<std::string>> roomUntranslated() const;
  // The room was given these languages (at its creation, or by "Apply to live session").
  void roomGiven(std::vector<std::string> languages);
  // The languages a multichannel talk's speakers are captioned from (the enterprise channels').
  void setSpeakerLanguages(std::vector<std::string> languages);
  std::string untranslatedSummary() const;
  // The presenter's sentence about the languages among them whose installed pair's pipeline could
  // not start (being started again, or unable to run here): what changes during a talk. Empty
  // when there are none.
  std::string notRunningWarning() const;
  // Why phones that pick `code` read it untranslated, as the mark of its token says; empty when
  // it is translated. Every view that marks one language asks here.
  std::string untranslatedReason(const std::string& code) const;
  // The short cause of a language left untranslated, as a recap's note names it ("language pack
  // missing"); for one translated now, that its translation gave nothing.
  std::string untranslatedCause(const std::string& code) const;
  const std::vector<LanguagePair>& missingPairs() const { return missingPairs_; }
  bool downloadingPairs() const { return downloadingPairs_; }
  // Whether the lists above have been found (scripted renders wait for it before setting their own).
  bool capabilitiesLoaded() const { return capabilitiesLoaded_; }
  // Set by the screens that start a download of the missing pairs.
  void setDownloadingPairs(bool downloading);
  // The lists of a scripted render, in place of the machine's own (each notifies on a change).
  void setSpeechLocalesForRender(std::vector<SpeechLocale> locales);
  void setMissingPairsForRender(std::vector<LanguagePair> pairs);
  // What untranslated() gives in a scripted render, whatever this machine translates.
  void setUntranslatedForRender(std::vector<Untranslated> languages);

 signals:
  // A route changed under the same settings: the organisation's provider came or went, the
  // helper was installed or removed, or its status moved.
  void routesChanged();

 private:
  LanguageRoutes routes() const;
  std::vector<Untranslated> untranslatedOf(const std::vector<std::string>& languages) const;
  // What the live room's readers want translated (its captions, its attendees' questions and
  // chats, its speakers'): only their pipelines are tried again after a failed start, none once
  // the room is gone.
  void syncWanted();
  // On a first launch, the default audience languages no route reaches give way to ones this
  // computer translates.
  void adaptFreshLanguages();
  // Tells the room which of its languages phones read untranslated, when that changes.
  void syncRoom();
  void checkRoutes();

  std::vector<SpeechLocale> speechLocales_;
  std::vector<LanguagePair> missingPairs_;
  bool downloadingPairs_ = false;
  mutable std::optional<std::string> helperMissing_;
  mutable std::optional<std::chrono::steady_clock::time_point> helperChecked_;
  bool capabilitiesLoaded_ = false;  // settings changes refresh the pairs only once they are known
  bool freshRecord_ = false;         // no settings were stored before this launch
  std::optional<std::vector<Untranslated>> untranslatedForRender_;
  std::optional<std::vector<std::string>> roomUntranslated_;  // what the live room was last told
  std::optional<std::vector<std::string>> roomLanguages_;     // the languages it was last given
  std::vector<std::string> speakerLanguages_;
  QTimer* routeCheck_ = nullptr;
  std::optional<std::string> lastProvider_, lastHelperMissing_;
};

}  // namespace qv
