#pragma once

// The recap e-mail model: opens the "Email me the recap" offer at "End talk", turns the relay's
// requests into consent records, hands newsletter sign-ups to the newsletter tool, mails the
// released recap to every waiting attendee (one after another), retries failures, exports the
// consent log, and keeps the outbox and a status note for the cards. Main thread only; its
// collaborators are handed over by the application model.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Recap/Email/EmailSender.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Recap/RecapEmailOutbox.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/RecapEmailRecords.h"

namespace qv {

class EventStore;
class Session;
class UserDefaults;
struct Config;
struct PresenterMessage;
struct RelayMessage;
struct RecapDocument;

class RecapEmailModel : public QObject, public RecapEmailOutbox {
  Q_OBJECT
 public:
  struct SavePanel {
    std::string title;
    std::string proposedName;
  };
  struct Collaborators {
    std::function<EventStore*()> store;
    std::function<std::shared_ptr<Session>()> liveSession;
    // Sends to the presenter's relay client; false when there is none.
    std::function<bool(const PresenterMessage&)> sendToRelay;
    std::function<const Config*()> config;
    Clock clock;
    // A chosen file path, or none when cancelled.
    std::function<std::optional<std::string>(const SavePanel&)> chooseSavePath;
    // Opens a file with its default application; false when none took it.
    std::function<bool(const std::string&)> openFile;
  };

  // Settings from the environment override, else the user defaults (null: the standard ones).
  explicit RecapEmailModel(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
  ~RecapEmailModel() override;

  void wire(Collaborators collaborators);
  // The desktop's save panel and file opener, once the windows exist.
  void setDesktop(std::function<std::optional<std::string>(const SavePanel&)> chooseSavePath,
                  std::function<bool(const std::string&)> openFile);

  // ---- observed state ----
  const RecapEmailSettings& settings() const { return settings_; }
  // A different value is saved (when persisting) and re-announced while the offer is open.
  void setSettings(RecapEmailSettings settings);
  bool offerOpen() const { return offerOpen_; }
  void setOfferOpen(bool open) override;
  const std::vector<ConsentRecord>& outbox() const { return outbox_; }
  const std::optional<Uuid>& outboxSession() const { return outboxSession_; }
  const std::optional<std::string>& note() const { return note_; }
  bool testing() const { return testing_; }

  // ---- seams ----
  bool persist = true;
  EventStore* storeOverride = nullptr;
  std::function<std::shared_ptr<EmailSender>(const RecapEmailSettings&)> makeSender;
  std::function<std::shared_ptr<NewsletterTool>(const RecapEmailSettings&)> makeNewsletter;
  std::function<void(bool open, bool newsletter)> sendOffer;
  // QUORVELLA_E2E_CONSENT_CSV: every outbox refresh writes the consent CSV there.
  std::optional<std::string> consentCSVPath;

  // ---- operations ----
  void talkEnded();
  void handle(const RelayMessage& message);
  QCoro::Task<std::optional<ConsentRecord>> receive(RecapEmailRequest request, std::shared_ptr<Session> session);
  QCoro::Task<RecapMailing> recapReleased(std::shared_ptr<Session> session) override;
  QCoro::Task<> retryFailed(std::shared_ptr<Session> session);
  std::vector<ConsentRecord> records(const Session& session) const;
  void exportCSV(const Session& session);
  void show(const Session& session);

  // ---- preview and test ----
  RecapDocument previewDocument(const std::string& lang) const;
  EmailMessage previewMessage(const std::string& to, const std::optional<std::string>& lang) const;
  // Writes the preview's HTML to a private file and opens it; returns the file's path.
  std::string openPreview(const std::optional<std::string>& lang);
  QCoro::Task<> sendTest(std::string to);

  // "quorvella: recap email: " and the text. Never given an address.
  static void trace(const std::string& text);

 signals:
  void settingsChanged();
  void offerOpenChanged();
  void outboxChanged();
  void noteChanged();
  void testingChanged();
  // The keyring answered for secrets the settings need: what depends on them is worth a look again.
  void secretsRead();

 private:
  // Reads ahead of need the secrets the settings name, off the main thread.
  void readAhead();
  QCoro::Task<> openOffer();
  EventStore* store() const;
  Instant now() const;
  void setNote(std::optional<std::string> text);
  void setTesting(bool on);
  void pushOffer();
  void save(const ConsentRecord& record, Session& session);
  // The record's stored state with `edit` applied, saved; none without a store or once the
  // record is gone. Every step after a wait changes its own fields this way.
  std::optional<ConsentRecord> change(Session& session, const std::string& id,
                                      const std::function<void(ConsentRecord&)>& edit);
  static bool waitingForRecap(ConsentRecord::RecapStatus status);
  static bool failedToSend(ConsentRecord::RecapStatus status);
  QCoro::Task<ConsentRecord> subscribe(ConsentRecord record, std::shared_ptr<Session> session);
  // The recap document of a release and its one-pager per language, made once for all recipients.
  struct Prepared;
  QCoro::Task<std::shared_ptr<const Prepared>> prepare(std::shared_ptr<Session> session,
                                                       const std::vector<ConsentRecord>& records);
  // Sends the recap to each of the talk's sign-ups whose state `isDue`, one after the other, but
  // those whose id is in `skip`.
  QCoro::Task<RecapMailing> deliverAll(std::shared_ptr<Session> session, bool (*isDue)(ConsentRecord::RecapStatus),
                                       const std::set<std::string>* skip = nullptr);
  // Sends the recap to the record when its stored state is still `due`.
  QCoro::Task<ConsentRecord> deliver(ConsentRecord record, std::shared_ptr<Session> session,
                                     std::shared_ptr<const Prepared> prepared,
                                     bool (*due)(ConsentRecord::RecapStatus));
  // The outbox with one record's new state, without reading the store again.
  void updateOutbox(const ConsentRecord& record, const Session& session);
  void writeConsentCSV();

  Collaborators c_;
  UserDefaults* defaults_;
  RecapEmailSettings settings_;
  bool offerOpen_ = false;
  std::vector<ConsentRecord> outbox_;
  std::optional<Uuid> outboxSession_;
  std::optional<std::string> note_;
  bool testing_ = false;
  std::set<std::string> inFlight_;
};

// Where the preview goes: $XDG_RUNTIME_DIR, else a 0700 folder of this user in the temporary
// folder; never through a symbolic link. None when no private folder can be had.
std::optional<std::string> privatePreviewPath();

}  // namespace qv
