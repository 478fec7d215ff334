#pragma once

// The presenter's live poll engine. It turns a draft into a poll translated into the room's
// languages and sends it, follows the relay's tallies (the relay counts and closes; the model
// never counts), raises the half-the-room alert once, records every closed poll, translates
// word-cloud answers into one presenter-language cloud and hides answers on request.
//
// It never reaches the network, the translator, the alerts or the session store itself: the
// application model sets the closures below once. Main thread only. Every awaiting operation
// re-checks the model, the session generation and the active poll after each suspension, so a
// reset (the end of a session) stops what an earlier session began from reaching the next room.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/PollDraft.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/PollMath.h"
#include "Shared/PollRecords.h"
#include "Shared/PresenterMessage.h"
#include "Shared/SessionRecords.h"

namespace qv {

class PollModel : public QObject {
  Q_OBJECT
 public:
  struct Langs {
    std::string presenter;
    std::vector<std::string> room;
  };
  using Translate = std::function<QCoro::Task<std::optional<std::string>>(std::string text, std::string from,
                                                                          std::string to)>;
  using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

  explicit PollModel(QObject* parent = nullptr);
  ~PollModel() override;

  // ---- injected; the defaults serve previews and renders without a room -------------------
  std::function<void(const PresenterMessage&)> send;  // fire and forget
  Translate translate;                                // no text when it failed
  std::function<Langs()> langs;                       // presenter's language, room languages
  std::function<std::int64_t()> attendees;
  std::function<void(const PollRecord&)> onClosed;    // the record of a closed poll
  std::function<void(const std::string&)> onMilestone;
  std::function<bool()> ready;                        // translation may begin
  std::function<void(const std::string&)> trace;
  // A variable of the environment, read when a scripted poll is stepped.
  std::function<std::optional<std::string>(const std::string&)> environment;
  // A pause on a monotonic clock (the readiness wait, the scripted delay).
  Sleep sleep;

  // ---- observed state --------------------------------------------------------------------
  const std::optional<PollFull>& active() const { return active_; }
  const std::optional<PollTally>& tally() const { return tally_; }
  const std::set<std::string>& hidden() const { return hidden_; }
  const std::map<std::string, std::string>& presenterWords() const { return presenterWords_; }
  const std::vector<PollRecord>& history() const { return history_; }
  bool isOpening() const { return isOpening_; }
  // Why the last poll opened did not reach the room; none once a poll goes out again.
  const std::optional<std::string>& unsent() const { return unsent_; }
  const std::set<Uuid>& openedDrafts() const { return openedDrafts_; }
  void markOpened(const Uuid& draft);
  // The polls of this session that were recorded (history also keeps those of earlier talks).
  std::size_t pollsRun() const { return recordedThisSession_.size(); }

  // ---- operations ------------------------------------------------------------------------
  QCoro::Task<> open(PollDraft draft);
  void apply(const PollTally& tally);
  // The room's running poll after a reconnect. A poll this presenter has since replaced stays
  // replaced: the room had not yet read the newer poll when it said so, and will close it.
  void restore(const PollFull& poll, const std::optional<PollTally>& tally);
  // The room never got the opening of this poll (the connection stayed down): it is not shown as
  // open, the poll it would have replaced is active again, and `unsent` says so.
  void undelivered(const std::string& pollId);
  void reset();
  // The talk ends: a poll still open, and every replaced poll whose closing tally has not come,
  // is recorded as closed with the last tally the room sent (no final tally can come once the
  // room is gone), or with no votes when none came. An open poll the room never spoke of (its
  // opening still waited for the link) never ran: it is dropped, not recorded.
  void finishOpen();
  // The talk ends with the room still there: the room is told to close the open poll and its
  // final tally (every vote counted, the room's tallies being throttled) is awaited for at most
  // `wait`, with the closing tallies of replaced polls; without them the polls are finished as
  // finishOpen does. Returns at once when no poll is open or closing.
  QCoro::Task<> closeOpen(std::chrono::milliseconds wait);

  bool isOpen() const;
  std::optional<double> remaining(Instant now) const;
  std::vector<PollRow> rows(const std::string& lang) const;
  void toggleHidden(const PollRow& row);
  void setHidden(std::set<std::string> hidden);
  void setPresenterWords(std::map<std::string, std::string> words);

  // ---- agents and scripted runs -----------------------------------------------------------
  // {"closed": [...], "current": {...}}: the closed polls oldest first, and the active poll.
  json::Json mcpSnapshot(const std::string& lang) const;
  // A JSON array of drafts, or one draft, as the scripted queue; anything else leaves it.
  void queueE2E(const std::string& json);
  // Opens the next scripted draft after the scripted delay, unless a poll is open.
  void openNextE2E();
  const std::vector<PollDraft>& e2eQueue() const { return e2eQueue_; }
  // The scripted delay in milliseconds for a value of QUORVELLA_E2E_POLL_DELAY: 800 unless
  // the whole text is a finite number whose milliseconds fit; negative values give 0.
  static std::int64_t e2eDelayMs(const std::optional<std::string>& text);

  // The translation cache (source, ">", target, ":", text); read by tests and benchmarks.
  const std::map<std::string, std::string>& translationCache() const { return trCache_; }

 signals:
  void activeChanged();
  void tallyChanged();
  void hiddenChanged();
  void presenterWordsChanged();
  void historyChanged();
  void isOpeningChanged();
  void unsentChanged();
  void openedDraftsChanged();

 private:
  // A poll a newer one replaced while open, with the words it had then and the last tally seen,
  // which records it when the talk ends before the room's closing tally arrives.
  struct Closing {
    PollFull poll;
    std::map<std::string, std::string> presenterWords;
    std::set<std::string> hidden;
    std::optional<PollTally> last;
    std::string replacedBy;
  };

  void finishReplaced();

  void setActive(std::optional<PollFull> poll);
  void setTally(std::optional<PollTally> tally);
  void setIsOpening(bool on);
  void finalize(PollFull poll, const PollTally& tally, const std::map<std::string, std::string>& words,
                const std::set<std::string>& hidden);
  void cluster(const std::vector<PollTally::FreeText>& items);
  QCoro::Task<> translateWords(std::string pollId, std::uint64_t generation);
  QCoro::Task<std::optional<std::string>> tr(std::string text, std::string from, std::string to);
  QCoro::Task<> openAfterDelay(PollDraft draft, std::int64_t ms, std::uint64_t generation);
  static json::Json describe(const PollFull& poll, const std::optional<PollTally>& tally,
                             const std::map<std::string, std::string>& words, const std::set<std::string>& hidden,
                             const std::string& lang);

  std::optional<PollFull> active_;
  std::optional<PollTally> tally_;
  std::set<std::string> hidden_;
  std::map<std::string, std::string> presenterWords_;
  std::vector<PollRecord> history_;
  bool isOpening_ = false;
  std::optional<std::string> unsent_;
  std::set<Uuid> openedDrafts_;

  std::set<std::string> milestoneFired_;
  // Polls the room has spoken of (a tally or a restore), and polls a newer one replaced; both
  // for this session.
  std::set<std::string> reached_;
  std::set<std::string> superseded_;
  std::set<std::string> recordedThisSession_;
  std::map<std::string, Closing> closing_;
  std::vector<PollTally::FreeText> queuedWords_;
  std::set<std::string> wordsInFlight_;
  bool translatingWords_ = false;
  std::map<std::string, std::string> trCache_;
  std::vector<PollDraft> e2eQueue_;
  // Raised by every reset: work begun in an earlier session installs and sends nothing.
  std::uint64_t generation_ = 0;
};

}  // namespace qv
