#pragma once

// The application model's observed state: its fields, their readers, the values derived from them
// and one NOTIFY signal each, emitted only on a real change (assignIfChanged). AppModel derives
// from it and holds the operations and the features; a feature's wiring reads and writes these
// fields as a friend of AppModel.

#include <QObject>
#include <qcoro/qcorotask.h>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Config.h"
#include "Shared/AlertCenter.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Presentation.h"
#include "Shared/RelayClient.h"
#include "Shared/RoomRecords.h"
#include "Shared/SessionRecords.h"
#include "Shared/SlideDeck.h"
#include "Shared/TalkTimer.h"

namespace qv {

struct TranscriptLine;

class AppModelState : public QObject {
  Q_OBJECT
 public:
  enum class LinkKind { none, branded, quick, local, custom };
  // The live talk's statistics, stored with its session at the end.
  using Aggregates = SessionAggregates;

  const Config& config() const { return config_; }
  bool persistConfig() const { return persistConfig_; }
  const std::optional<RoomInfo>& room() const { return room_; }
  const std::optional<std::string>& joinURL() const { return joinURL_; }
  // The join link of a room: the base without surrounding blanks and slashes, "/m/", the slug.
  static std::string joinURL(const std::string& base, const std::string& slug);
  RelayClient::State relayState() const { return relayState_; }
  bool isStarting() const { return isStarting_; }
  bool linkPending() const { return linkPending_; }
  float level() const { return level_; }
  const std::string& status() const { return status_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // Every present value written is echoed to standard error, also when equal.
  void setLastError(std::optional<std::string> message);
  std::int64_t attendees() const { return attendees_; }
  const std::map<std::string, std::int64_t>& byLang() const { return byLang_; }
  const std::vector<QuestionFull>& questions() const { return questions_; }
  LinkKind linkKind() const { return linkKind_; }
  const std::vector<std::string>& translationLangs() const { return translationLangs_; }
  const std::set<std::string>& appleLangs() const { return appleLangs_; }
  const std::set<std::string>& extendedLangs() const { return extendedLangs_; }
  bool menuBarIconHidden() const { return menuBarIconHidden_; }
  void setMenuBarIconHidden(bool hidden);
  const TalkTimer& timer() const { return timer_; }
  const AlertCenter& alerts() const { return alerts_; }
  // Removes every standing alert with this id, as one change (the presenter dismissed it).
  void dismissAlert(const Uuid& id);
  Instant now() const { return now_; }
  const std::optional<Instant>& questionAlertAt() const { return questionAlertAt_; }
  // The plain-text presentation and the live deck's current deck, set by the deck wiring.
  const std::optional<Presentation>& presentation() const { return presentation_; }
  const std::optional<SlideDeck>& currentDeck() const { return currentDeck_; }
  void setPresentation(std::optional<Presentation> next);
  void setCurrentDeck(std::optional<SlideDeck> next);
  // Read by tests and by the features that count the talk.
  const Aggregates& aggregates() const { return aggregates_; }

  // Assignments for scripted renders and tests: no relay, engine or window is touched.
  void setQuestions(std::vector<QuestionFull> questions);
  void setRoom(std::optional<RoomInfo> room);
  void updateRoom(const std::function<void(RoomInfo&)>& change);
  void setJoinURL(std::optional<std::string> url);
  void setAttendees(std::int64_t count);
  void setAudienceForRender(std::int64_t attendees, std::map<std::string, std::int64_t> byLang);
  void setRelayStateForRender(RelayClient::State state);
  void setLevelForRender(float level);
  void setAlerts(AlertCenter alerts);
  void setTimer(TalkTimer timer);
  void setNow(Instant now);
  void setQuestionAlertAt(std::optional<Instant> at);

  // Derived values.
  bool isLive() const { return room_.has_value(); }
  std::vector<std::string> roomLangs() const;
  std::vector<QuestionFull> sortedQuestions() const;
  // The same questions in the same order, read in place (valid until the list next changes).
  std::vector<const QuestionFull*> sortedQuestionsInPlace() const;
  // How many questions of `sortedQuestions` are not answered, without copying the list.
  std::size_t openQuestionCount() const;
  std::optional<QuestionFull> pinnedQuestion() const;
  std::string captionText(const TranscriptLine& line) const;
  // The question's text in the presenter's language.
  std::string presenterLangText(const QuestionFull& question) const;
  // Whether the join card offers the presenter's Wi-Fi (local network, a network name set).
  bool joinWifiWanted() const;
  // The Wi-Fi join code with the password as far as the keyring has answered: none while it has
  // not (no read is started here), as when no Wi-Fi is offered.
  std::optional<std::string> joinWifiPayload() const;
  // Whether the keyring has given the Wi-Fi password (or this run set it): `joinWifiPayload`
  // then has what it needs.
  bool joinWifiPasswordKnown() const;
  // The same once the password's read has answered, read off the main thread, for the settings
  // as they were when it was asked; none when the keyring gave no answer. The password is read
  // even while no Wi-Fi is offered, so that it is known once the presenter turns the code on.
  QCoro::Task<std::optional<std::string>> fetchJoinWifiPayload() const;

 signals:
  void configChanged();
  void roomChanged();
  void joinURLChanged();
  void relayStateChanged();
  void isStartingChanged();
  void linkPendingChanged();
  void isTranscribingChanged();
  void levelChanged();
  void statusChanged();
  void lastErrorChanged();
  void attendeesChanged();
  void byLangChanged();
  void linesChanged();
  void questionsChanged();
  void jobsChanged();
  void jobStatesChanged();
  void linkKindChanged();
  void openPanelsChanged();
  void translationLangsChanged();
  void appleLangsChanged();
  void extendedLangsChanged();
  void menuBarIconHiddenChanged();
  void timerChanged();
  void alertsChanged();
  void nowChanged();
  void questionAlertAtChanged();
  void presentationChanged();
  void currentDeckChanged();
  // The stage program started or stopped, or its outputs moved (emitted by the stage runtime).
  void stageRunningChanged();
  // The deck's look may have changed (emitted by the deck wiring on a real change).
  void deckLookChanged();
  void speechLocalesChanged();
  void missingPairsChanged();
  void downloadingPairsChanged();

 protected:
  explicit AppModelState(QObject* parent) : QObject(parent) {}

  void setStatus(std::string text);
  void setLinkKind(LinkKind kind);

  Config config_;
  bool persistConfig_ = true;
  // The default relay address rewritten to the LAN address for this run only: never saved.
  std::optional<std::pair<std::string, std::string>> lanRelayRewrite_;  // (stored, in memory)
  std::optional<RoomInfo> room_;
  std::optional<std::string> joinURL_;
  RelayClient::State relayState_ = RelayClient::State::disconnected;
  bool isStarting_ = false;
  bool linkPending_ = false;
  float level_ = 0;
  std::string status_ = "Idle";
  std::optional<std::string> lastError_;
  std::int64_t attendees_ = 0;
  std::map<std::string, std::int64_t> byLang_;
  std::vector<QuestionFull> questions_;
  LinkKind linkKind_ = LinkKind::none;
  std::vector<std::string> translationLangs_;
  std::set<std::string> appleLangs_;
  std::set<std::string> extendedLangs_;
  bool menuBarIconHidden_ = false;
  TalkTimer timer_;
  AlertCenter alerts_;
  Instant now_;
  std::optional<Instant> questionAlertAt_;
  std::optional<Presentation> presentation_;
  std::optional<SlideDeck> currentDeck_;
  Aggregates aggregates_;
  bool sessionOpen_ = false;  // a stored session of the live talk exists
  std::uint64_t slugRequest_ = 0;  // the newest random-name request
};

}  // namespace qv
