/*
 * Carries a talk's recap e-mails from the offer to attendees, through stored consent, to delivery.
 * A request becomes a ConsentRecord in the EventStore, may go on to the newsletter tool, and is
 * mailed by the release's passes, by the request itself when the recap is already out, or by the
 * presenter's retry. The coroutines share those stored records, the set of ids in flight and the
 * outbox of one session. Other steps can run at each co_await, so afterwards they check a QPointer
 * before touching the model and reread a record before changing it.
 */
#include "Recap/Email/RecapEmailModel.h"

#include <QPointer>
#include <map>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Config.h"
#include "Platform/Defaults/AtomicFile.h"
#include "Platform/OffMain.h"
#include "Recap/Email/ConsentLog.h"
#include "Recap/Email/EmailProviders.h"
#include "Recap/Email/RecapEmailContent.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/PresenterMessage.h"
#include "Shared/QuorvellaBundleRecords.h"
#include "Shared/RecapDocument.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/RelayMessage.h"

namespace qv {

namespace {

constexpr const char* interruptedDetail =
    "The send was interrupted before it finished; this email may have gone out. Retry only if the attendee didn't "
    "get it.";

// Where an attendee stands, as the cards show it: a record left "sending" by an earlier run (a
// quit or a crash mid-send) can't be known to have gone out or not, so it reads as failed.
ConsentRecord current(ConsentRecord record, const std::set<std::string>& inFlight) {
  // An id in flight belongs to a send this model is running, so its "sending" is true and stays.
  // Any other one reads as failed, which only failedToSend accepts: a release never mails it again
  // by itself, a retry can.
  if (record.recap == ConsentRecord::RecapStatus::sending && !inFlight.contains(record.id)) {
    record.recap = ConsentRecord::RecapStatus::failed;
    record.recapDetail = interruptedDetail;
  }
  return record;
}

// openPreview() recognises its own earlier notes by these two beginnings, so a note about a failed
// preview has to start with one of them to be withdrawn later.
constexpr const char* kPreviewFailed = "Preview failed: ";
constexpr const char* kPreviewNotOpened = "No application could open the preview. It is at ";

// write() may take fewer bytes than asked: of 10000 bytes a first call may take 4096, and the next
// then asks for the remaining 5904. On false, errno still holds the reason for the caller.
bool writeWhole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal that came before any byte was taken is no failure; the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> privatePreviewPath() {
  // lstat() looks at the entry itself, so a symbolic link fails the directory test even when it
  // points to a directory. Mode 0700 passes, as 0700 & 077 is 0; mode 0750 leaves 050 and is
  // refused.
  auto usable = [](const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
  };
  std::string dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && usable(runtime)) {
    dir = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    // For user id 1000 without TMPDIR this is /tmp/quorvella-1000, so users sharing a temp folder
    // don't collide.
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvella-" + std::to_string(::getuid());
    // A folder that is already there is accepted at this point, but mkdir() leaves its owner and
    // mode as they were; that is why usable() has to look at it next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!usable(dir)) return std::nullopt;
  }
  return dir + "/quorvella-recap-email-preview.html";
}

RecapEmailModel::RecapEmailModel(UserDefaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), settings_(RecapEmailSettings::load(defaults)) {
  // Both factories take the settings at the time of the call, so each send or subscription works
  // with the settings then in force, not with those loaded here.
  makeSender = [](const RecapEmailSettings& s) { return s.makeSender(HttpClient::shared()); };
  makeNewsletter = [](const RecapEmailSettings& s) { return s.makeNewsletter(HttpClient::shared()); };
  if (const char* path = std::getenv("QUORVELLA_E2E_CONSENT_CSV"); path && *path) consentCSVPath = path;
  readAhead();
}

void RecapEmailModel::readAhead() {
  std::vector<EmailSecret> secrets = settings_.senderSecrets();
  for (EmailSecret secret : settings_.newsletterSecrets()) secrets.push_back(secret);
  if (!EmailSecrets::prefetch(secrets)) return;
  QPointer<RecapEmailModel> self(this);
  // The lambda object is gone as soon as this statement ends, while its coroutine may still be
  // suspended. Everything it needs is therefore a parameter, which lives in the coroutine frame; a
  // capture would dangle after the first wait.
  [](QPointer<RecapEmailModel> self, std::vector<EmailSecret> secrets) -> QCoro::Task<> {
    co_await EmailSecrets::read(std::move(secrets));
    if (!self) co_return;
    emit self->secretsRead();
    // An offer already open is worked out and sent again now that the read is over, since its two
    // flags come from what the settings report as problems.
    if (self->offerOpen_) self->pushOffer();
  }(self, std::move(secrets));
}

RecapEmailModel::~RecapEmailModel() = default;

void RecapEmailModel::wire(Collaborators collaborators) { c_ = std::move(collaborators); }

// Replaces two of the collaborators given to wire(). A later wire() overwrites the whole set,
// these two included, so this call has to come after it.
void RecapEmailModel::setDesktop(std::function<std::optional<std::string>(const SavePanel&)> chooseSavePath,
                                 std::function<bool(const std::string&)> openFile) {
  c_.chooseSavePath = std::move(chooseSavePath);
  c_.openFile = std::move(openFile);
}

void RecapEmailModel::trace(const std::string& text) { qv::log("recap email: " + text); }

// May be null. Callers test the result, and deliver() asks again after its wait instead of keeping
// the earlier pointer.
EventStore* RecapEmailModel::store() const {
  if (storeOverride) return storeOverride;
  return c_.store ? c_.store() : nullptr;
}

Instant RecapEmailModel::now() const { return c_.clock ? c_.clock() : systemNow(); }

void RecapEmailModel::setNote(std::optional<std::string> text) {
  assignIfChanged(note_, std::move(text), this, &RecapEmailModel::noteChanged);
}

void RecapEmailModel::setTesting(bool on) { assignIfChanged(testing_, on, this, &RecapEmailModel::testingChanged); }

// Equal settings end here without a save, a signal or a new read. Otherwise settings_ is replaced
// first, because the save, the push and the read ahead all work from it.
void RecapEmailModel::setSettings(RecapEmailSettings settings) {
  if (settings == settings_) return;
  settings_ = std::move(settings);
  if (persist) settings_.save(defaults_);
  emit settingsChanged();
  // Attendees' pages learn of the change through the offer: if the new settings have a sender
  // problem, the open offer goes out as closed.
  if (offerOpen_) pushOffer();
  readAhead();
}

void RecapEmailModel::setOfferOpen(bool open) {
  assignIfChanged(offerOpen_, open, this, &RecapEmailModel::offerOpenChanged);
}

// ---- the offer --------------------------------------------------------------------------------

void RecapEmailModel::talkEnded() {
  if (!settings_.offer) return;
  openOffer();
}

QCoro::Task<> RecapEmailModel::openOffer() {
  QPointer<RecapEmailModel> self(this);
  // Read ahead at start; a read still under way is waited for here, never on the window. The
  // SMTP password is optional: whether the sender can send does not hang on it.
  std::vector<EmailSecret> needed = settings_.senderSecrets();
  std::erase(needed, EmailSecret::smtpPassword);
  const std::optional<std::string> unread = co_await EmailSecrets::read(std::move(needed));
  // The wait may have outlasted the model, or the presenter may have turned the offer off
  // meanwhile, so both are checked before anything is shown.
  if (!self || !settings_.offer) co_return;
  if (unread) {
    trace("offer skipped: " + *unread);
    co_return;
  }
  if (auto problem = settings_.senderProblem()) {
    trace("offer skipped: " + *problem);
    co_return;
  }
  // The flag has to be set before the push, which reads it; in the other order a closed offer
  // would go out.
  setOfferOpen(true);
  pushOffer();
  if (auto session = c_.liveSession ? c_.liveSession() : nullptr) show(*session);
}

void RecapEmailModel::pushOffer() {
  // offerOpen_ alone isn't enough: with the flag set and a sender problem present, the message
  // says closed while the flag stays set, so a later push can open the offer again once the
  // problem is gone.
  const bool open = offerOpen_ && !settings_.senderProblem();
  const bool newsletter = settings_.newsletter != NewsletterChannel::none && !settings_.newsletterProblem();
  // A sendOffer function, when set, takes the place of the relay; the offer never goes to both.
  if (sendOffer) {
    sendOffer(open, newsletter);
  } else if (c_.sendToRelay) {
    c_.sendToRelay(PresenterMessage{PresenterMessage::RecapEmailOffer{open, newsletter}});
  }
  trace(std::string("offer ") + (open ? "open" : "closed") + (open && newsletter ? " (newsletter box)" : ""));
}

void RecapEmailModel::handle(const RelayMessage& message) {
  if (message.is<RelayMessage::Welcome>()) {
    if (offerOpen_) pushOffer();
  } else if (const auto* request = std::get_if<RelayMessage::RecapEmail>(&message.value)) {
    // The shared pointer is handed on to receive(), which keeps the session alive across its waits
    // even if the talk stops being the live one.
    auto session = c_.liveSession ? c_.liveSession() : nullptr;
    if (!session) {
      trace("request without a live session, dropped");
      return;
    }
    // Runs on; its result is not needed here.
    receive(request->request, std::move(session));
  }
}

// ---- requests ---------------------------------------------------------------------------------

void RecapEmailModel::save(const ConsentRecord& record, Session& session) {
  // Without a store nothing is written, and the caller isn't told.
  if (EventStore* s = store()) ConsentLog::save(*s, record, session, now());
}

// Reads, edits and saves one record with no wait in between, so no other coroutine of this model
// can slip in and lose its update. The edit should set only the caller's own fields. Nothing comes
// back when there is no store or no such record, and a removed record is not created again.
std::optional<ConsentRecord> RecapEmailModel::change(Session& session, const std::string& id,
                                                     const std::function<void(ConsentRecord&)>& edit) {
  EventStore* s = store();
  if (!s) return std::nullopt;
  // Read again: another step may have changed the record while this one waited; a record that
  // retention removed meanwhile stays removed.
  std::optional<ConsentRecord> record = ConsentLog::record(*s, session, id);
  if (!record) return std::nullopt;
  edit(*record);
  save(*record, session);
  return record;
}

// Keeps one record per address and session. A new address is saved, passed to the newsletter tool
// if wished, and mailed at once if the recap is out; a known one at most gains the newsletter
// wish.
QCoro::Task<std::optional<ConsentRecord>> RecapEmailModel::receive(RecapEmailRequest request,
                                                                   std::shared_ptr<Session> session) {
  QPointer<RecapEmailModel> self(this);
  EventStore* s = store();
  const auto email = relay::ERCore::normalizeEmail(request.email);
  if (!s || !session || !email || !isValidConsentVersion(request.consentVersion)) {
    trace("malformed request dropped");
    co_return std::nullopt;
  }
  std::vector<std::string> langs = session->languages();
  // Keeps the list from being empty, which langs.front() below relies on.
  if (langs.empty()) langs = {"en"};
  // In a talk held in de and en, a request for fr is recorded as de, the first language of the
  // list.
  const std::string lang =
      std::find(langs.begin(), langs.end(), request.lang) != langs.end() ? request.lang : langs.front();
  // A tick counts only while a newsletter channel is set; otherwise the record says no wish was
  // made.
  const bool wish = request.newsletter && settings_.newsletter != NewsletterChannel::none;
  const std::string wanted = asciiLowercased(*email);

  for (const ConsentRecord& existing : ConsentLog::records(*s, *session)) {
    if (asciiLowercased(existing.email) != wanted) continue;
    // A repeated request without a new newsletter wish changes nothing and sends nothing. Leaving
    // the box unticked does not take back an earlier wish.
    if (!(wish && !existing.newsletter)) co_return existing;
    const Instant at = now();
    // The consent version and time move to this request, as it is the one that gave the newsletter
    // consent.
    std::optional<ConsentRecord> asked = change(*session, existing.id, [&](ConsentRecord& r) {
      r.newsletter = true;
      r.consentVersion = request.consentVersion;
      r.at = at;
    });
    if (!asked) co_return existing;
    ConsentRecord subscribed = co_await subscribe(std::move(*asked), session);
    if (!self) co_return std::nullopt;
    show(*session);
    co_return subscribed;
  }

  ConsentRecord record;
  record.id = Uuid::random().string();
  record.at = now();
  record.email = *email;
  record.lang = lang;
  record.newsletter = wish;
  record.consentVersion = request.consentVersion;
  record.sessionId = session->id().string();
  record.talk = session->title();
  if (auto event = session->event()) record.event = event->name();
  // Saved before the first wait, so the consent is kept whatever the newsletter tool answers, and
  // a release running meanwhile can find the record.
  save(record, *session);
  trace("consent recorded (" + lang + ", newsletter " + (wish ? "ticked" : "not ticked") + ")");
  if (wish) {
    record = co_await subscribe(std::move(record), session);
    if (!self) co_return std::nullopt;
  }
  // The recap may have been released while the newsletter tool answered, and that release may
  // have mailed this record already: its stored state decides. While a release runs its text is
  // still being made: that release mails this record once it is.
  if (auto recap = session->recap(); recap && recap->status == RecapArtifact::Status::released && !recap->releasing) {
    // No prepared pages are passed, so deliver() makes the one page itself. With waitingForRecap
    // as the rule, a record the release has already mailed comes back as stored, without a second
    // mail.
    record = co_await deliver(std::move(record), session, {}, waitingForRecap);
    if (!self) co_return std::nullopt;
  }
  show(*session);
  co_return record;
}

// Asks the newsletter tool to add the attendee and stores its answer. A std::exception from the
// tool becomes a failed status with its text as detail, so a newsletter failure doesn't keep
// receive() from going on to the recap.
QCoro::Task<ConsentRecord> RecapEmailModel::subscribe(ConsentRecord record, std::shared_ptr<Session> session) {
  if (!record.newsletter) co_return record;
  QPointer<RecapEmailModel> self(this);
  ConsentRecord::NewsletterStatus status = ConsentRecord::NewsletterStatus::failed;
  std::optional<std::string> tool;
  std::optional<std::string> detail;
  if (settings_.newsletter == NewsletterChannel::csv) {
    // With the CSV channel no service is contacted; the status only marks the wish for the export.
    status = ConsentRecord::NewsletterStatus::csvOnly;
    tool = "CSV";
  } else if (std::optional<std::string> unread = co_await EmailSecrets::read(settings_.newsletterSecrets())) {
    if (!self) co_return record;
    // The status stays failed, its starting value, and the reason the secret couldn't be read
    // becomes the detail.
    detail = std::move(unread);
  } else if (!self) {
    // The read succeeded but the model is gone. This has to be tested before the next branch,
    // which uses makeNewsletter and settings_.
    co_return record;
  } else if (auto made = makeNewsletter ? makeNewsletter(settings_) : nullptr) {
    // Taken before the request, so the record names the tool even when the request fails.
    tool = made->label();
    NewsletterSubscriber subscriber{record.email, record.lang, record.consentVersion, session->title(), record.at};
    try {
      NewsletterOutcome outcome = co_await made->requestDoubleOptIn(std::move(subscriber));
      status = outcome.kind == NewsletterOutcome::Kind::alreadyKnown ? ConsentRecord::NewsletterStatus::alreadyKnown
                                                                     : ConsentRecord::NewsletterStatus::confirmationSent;
      detail = outcome.detail;
    } catch (const std::exception& e) {
      status = ConsentRecord::NewsletterStatus::failed;
      detail = e.what();
    }
    if (!self) co_return record;
  } else {
    detail = settings_.newsletterProblem().value_or("No newsletter tool set up");
  }
  trace("newsletter: " + std::string(toString(status)) + " " + detail.value_or(""));
  // Only the newsletter's fields are this step's: a send that finished meanwhile keeps its state.
  auto apply = [&](ConsentRecord& r) {
    r.newsletterStatus = status;
    r.newsletterTool = tool;
    r.newsletterDetail = detail;
  };
  if (!store()) {
    // With no store left, the answer lives only in the record handed back.
    apply(record);
    co_return record;
  }
  std::optional<ConsentRecord> updated = change(*session, record.id, apply);
  // The record was removed during the wait: it comes back as it was, without the tool's answer,
  // and nothing is saved.
  if (!updated) co_return record;
  co_return current(std::move(*updated), inFlight_);
}

// ---- delivery ---------------------------------------------------------------------------------

struct RecapEmailModel::Prepared {
  // Built once for a whole pass, so its recipients all get their mail from the same copy of the
  // talk.
  RecapDocument doc;
  // Finished one-pagers by language: 200 recipients in two languages need two entries, not 200.
  std::map<std::string, std::string> pages;
};

QCoro::Task<std::shared_ptr<const RecapEmailModel::Prepared>> RecapEmailModel::prepare(
    std::shared_ptr<Session> session, const std::vector<ConsentRecord>& records) {
  auto prepared = std::make_shared<Prepared>();
  EventStore* s = store();
  if (!s || !session) co_return prepared;
  prepared->doc = RecapDocument(*session, *s);
  std::set<std::string> langs;
  // Uses the same language choice as deliver(), so the keys made here are the ones looked up
  // there.
  for (const auto& r : records) langs.insert(RecapEmailComposer::language(prepared->doc, r));
  // The pages are large and pure: they are drawn on a worker while the loop keeps running.
  WorkerThread worker([&prepared, &langs] {
    // The worker reaches this coroutine's locals by reference. That holds because the coroutine
    // stays suspended, and touches neither of them, until the worker has finished.
    for (const auto& lang : langs) prepared->pages[lang] = prepared->doc.onePagerHTML(lang);
  });
  co_await worker.finished();
  co_return prepared;
}

// Replaces one row instead of rereading the whole log after each step of a send. When the outbox
// shows another session or lacks the row, show() rebuilds it and moves it to this session.
void RecapEmailModel::updateOutbox(const ConsentRecord& record, const Session& session) {
  if (outboxSession_ != session.id()) {
    show(session);
    return;
  }
  auto it = std::find_if(outbox_.begin(), outbox_.end(), [&](const auto& r) { return r.id == record.id; });
  if (it == outbox_.end()) {
    show(session);
    return;
  }
  ConsentRecord shown = current(record, inFlight_);
  // An unchanged row ends here, with no signal and no rewrite of the CSV file.
  if (*it == shown) return;
  *it = std::move(shown);
  emit outboxChanged();
  writeConsentCSV();
}

void RecapEmailModel::writeConsentCSV() {
  // A scripted run's side file; a failed write leaves the outbox as it is.
  if (consentCSVPath) (void)writeFileAtomically(QString::fromStdString(*consentCSVPath), ConsentCSV::make(outbox_));
}

// What a release may mail. noSender is in this rule and in failedToSend, so such a record goes out
// with the next release or with a retry; a failed one waits for a retry, and a sent one fits
// neither.
bool RecapEmailModel::waitingForRecap(ConsentRecord::RecapStatus status) {
  return status == ConsentRecord::RecapStatus::waiting || status == ConsentRecord::RecapStatus::noSender;
}

bool RecapEmailModel::failedToSend(ConsentRecord::RecapStatus status) {
  return status == ConsentRecord::RecapStatus::failed || status == ConsentRecord::RecapStatus::noSender;
}

// Mails the recap to one attendee at most once at a time and stores the outcome. The record
// returned is the caller's own, the stored one or the updated one, depending on how far the send
// got.
QCoro::Task<ConsentRecord> RecapEmailModel::deliver(ConsentRecord record, std::shared_ptr<Session> session,
                                                    std::shared_ptr<const Prepared> prepared,
                                                    bool (*due)(ConsentRecord::RecapStatus)) {
  EventStore* s = store();
  // There is no wait between this test and the insert below, so two overlapping calls can't both
  // claim the same id.
  if (!s || inFlight_.contains(record.id)) co_return record;
  // What the caller read may be old by now (another step sent it meanwhile): the stored state
  // decides whether this send is still due.
  std::optional<ConsentRecord> stored = ConsentLog::record(*s, *session, record.id);
  if (!stored) co_return record;
  record = current(std::move(*stored), inFlight_);
  // Two passes may both have picked a waiting record: once the first has sent it, the second reads
  // "sent" here and stops.
  if (!due(record.recap)) co_return record;
  QPointer<RecapEmailModel> self(this);
  const std::string id = record.id;
  // Marks the id as taken. From here on, each return with the model alive has to erase it again;
  // an id left behind would block later sends to this attendee and keep a "sending" row from
  // reading as interrupted.
  inFlight_.insert(id);
  // The sender's secret: read ahead at start, else now, off the main thread.
  const std::optional<std::string> unread = co_await EmailSecrets::read(settings_.senderSecrets());
  if (!self) co_return record;
  s = store();
  if (!s) {
    inFlight_.erase(id);
    co_return record;
  }
  // A send that cannot start ends here with its status and why.
  auto settle = [&](ConsentRecord::RecapStatus status, const std::optional<std::string>& why) {
    if (auto updated = change(*session, id, [&](ConsentRecord& r) {
          r.recap = status;
          r.recapDetail = why;
        })) {
      record = std::move(*updated);
    }
    inFlight_.erase(id);
    updateOutbox(record, *session);
  };
  if (unread) {
    // An unread secret counts as failed, so only a retry picks the record up; a missing sender,
    // below, also leaves it to the next release.
    settle(ConsentRecord::RecapStatus::failed, unread);
    co_return record;
  }
  auto sender = makeSender ? makeSender(settings_) : nullptr;
  if (!sender) {
    settle(ConsentRecord::RecapStatus::noSender, settings_.senderProblem());
    co_return record;
  }
  // Saved before the mail goes out. If the program ends during the send, the next run finds
  // "sending" and shows it as interrupted; a record still "waiting" would be mailed again without
  // asking.
  if (auto updated = change(*session, id, [](ConsentRecord& r) { r.recap = ConsentRecord::RecapStatus::sending; })) {
    record = std::move(*updated);
  }
  updateOutbox(record, *session);
  EmailMessage message;
  if (prepared) {
    const std::string lang = RecapEmailComposer::language(prepared->doc, record);
    auto page = prepared->pages.find(lang);
    // The page made for the whole pass is used when there is one; otherwise the composer makes it
    // for this recipient.
    message = page != prepared->pages.end()
                  ? RecapEmailComposer::message(prepared->doc, record, settings_, page->second)
                  : RecapEmailComposer::message(prepared->doc, record, settings_);
  } else {
    message = RecapEmailComposer::message(RecapDocument(*session, *s), record, settings_);
  }
  ConsentRecord::RecapStatus outcome = ConsentRecord::RecapStatus::sent;
  std::string detail;
  try {
    detail = co_await sender->send(message);
    trace("recap sent (" + record.lang + ") via " + sender->label());
  } catch (const std::exception& e) {
    outcome = ConsentRecord::RecapStatus::failed;
    detail = e.what();
    trace(std::string("recap failed: ") + e.what());
  }
  // The injected clock belongs to the model, so once that is gone the system time is used.
  const Instant sentAt = self ? now() : systemNow();
  auto apply = [&](ConsentRecord& r) {
    r.recap = outcome;
    r.recapDetail = detail;
    // A failed attempt leaves any earlier sending time as it was.
    if (outcome == ConsentRecord::RecapStatus::sent) r.recapSentAt = sentAt;
  };
  // Without the model there is no store to write to: the outcome goes only to the caller, and the
  // stored record keeps the status it had during the send.
  if (!self) {
    apply(record);
    co_return record;
  }
  // Only the delivery's fields are this step's: a newsletter answer or a repeated request that
  // came meanwhile keeps what it wrote.
  if (auto updated = change(*session, id, apply)) {
    record = std::move(*updated);
  } else {
    // The record was removed while the mail was on its way. It isn't saved again, but the returned
    // copy carries the outcome so deliverAll() can count it.
    apply(record);
  }
  inFlight_.erase(id);
  updateOutbox(record, *session);
  co_return record;
}

QCoro::Task<RecapMailing> RecapEmailModel::recapReleased(std::shared_ptr<Session> session) {
  if (!store() || !session) co_return RecapMailing{};
  QPointer<RecapEmailModel> self(this);
  RecapMailing mailing;
  // Counted before the first pass, so mails sent by this release don't appear among the earlier
  // ones.
  for (const ConsentRecord& record : records(*session))
    if (record.recap == ConsentRecord::RecapStatus::sent) ++mailing.mailedBefore;
  // Who signs up while the release runs waits for it: each pass takes those who came during the
  // last, until a look (with no wait before the release ends) finds none.
  std::set<std::string> tried;
  // With A and B waiting, the first pass mails them; if C signs up meanwhile, the second look
  // finds C, and the third finds nobody and ends the loop.
  for (;;) {
    std::set<std::string> due;
    for (const ConsentRecord& record : records(*session))
      if (waitingForRecap(record.recap) && !tried.count(record.id)) due.insert(record.id);
    if (due.empty()) break;
    const RecapMailing pass = co_await deliverAll(session, waitingForRecap, &tried);
    if (!self) co_return mailing;
    mailing.sent += pass.sent;
    mailing.notSent += pass.notSent;
    // A record left at noSender still fits waitingForRecap, so without this set the loop would
    // pick it again and never end.
    tried.insert(due.begin(), due.end());
  }
  co_return mailing;
}

QCoro::Task<> RecapEmailModel::retryFailed(std::shared_ptr<Session> session) {
  if (!store() || !session) co_return;
  auto recap = session->recap();
  if (!recap || recap->status != RecapArtifact::Status::released) {
    setNote("Release the recap first.");
    co_return;
  }
  // The presenter's retry may show the keyring's unlock prompt again, once for all the sends.
  if (EmailSecrets::toRead(settings_.senderSecrets())) Keychain::askAgain();
  co_await deliverAll(std::move(session), failedToSend);
}

// Picks the due records, has their pages made together, then mails them one after another. A
// record in skip isn't tried.
QCoro::Task<RecapMailing> RecapEmailModel::deliverAll(std::shared_ptr<Session> session,
                                                      bool (*isDue)(ConsentRecord::RecapStatus),
                                                      const std::set<std::string>* skip) {
  QPointer<RecapEmailModel> self(this);
  RecapMailing mailing;
  std::vector<ConsentRecord> due;
  for (ConsentRecord& record : records(*session)) {
    if (isDue(record.recap) && !(skip && skip->count(record.id))) due.push_back(std::move(record));
  }
  const auto prepared = co_await prepare(session, due);
  if (!self) co_return mailing;
  for (ConsentRecord& record : due) {
    // The same rule goes along, so deliver() can apply it again to the stored state when this
    // record's turn comes.
    const ConsentRecord done = co_await deliver(std::move(record), session, prepared, isDue);
    if (!self) co_return mailing;
    // Counts by the state that came back, so a record another step mailed meanwhile counts as sent
    // too. One still waiting, for instance because another step is sending it, counts as neither.
    if (done.recap == ConsentRecord::RecapStatus::sent) ++mailing.sent;
    else if (done.recap == ConsentRecord::RecapStatus::failed || done.recap == ConsentRecord::RecapStatus::noSender)
      ++mailing.notSent;
  }
  // Each delivery kept the outbox current; read it afresh only when it shows another talk.
  if (outboxSession_ != session->id() || due.empty()) show(*session);
  co_return mailing;
}

// Gives the stored records as the cards should show them, with interrupted sends as failed; empty
// without a store.
std::vector<ConsentRecord> RecapEmailModel::records(const Session& session) const {
  EventStore* s = store();
  if (!s) return {};
  std::vector<ConsentRecord> out = ConsentLog::records(*s, session);
  for (auto& r : out) r = current(std::move(r), inFlight_);
  return out;
}

void RecapEmailModel::show(const Session& session) {
  const bool sessionChanged = outboxSession_ != session.id();
  outboxSession_ = session.id();
  std::vector<ConsentRecord> rows = records(session);
  // A change of session is announced even when the rows are equal, as with two talks that both
  // have no records.
  if (sessionChanged || rows != outbox_) {
    outbox_ = std::move(rows);
    emit outboxChanged();
  }
  writeConsentCSV();
}

void RecapEmailModel::exportCSV(const Session& session) {
  if (!c_.chooseSavePath) return;
  // The rows come from the store for the given session, so the export doesn't depend on which talk
  // the outbox shows. A dismissed panel leaves no note.
  auto path = c_.chooseSavePath(
      SavePanel{"Export consent log", QuorvellaBundle::safeName("consent " + session.title()) + ".csv"});
  if (!path) return;
  if (auto failure = writeFileAtomically(QString::fromStdString(*path), ConsentCSV::make(records(session)))) {
    setNote("Export failed: " + *failure);
    return;
  }
  // For /tmp/out/consent.csv the note reads "Saved consent.csv"; a path without a slash is shown
  // whole.
  const std::size_t slash = path->rfind('/');
  setNote("Saved " + (slash == std::string::npos ? *path : path->substr(slash + 1)));
}

// ---- preview and test -------------------------------------------------------------------------

RecapDocument RecapEmailModel::previewDocument(const std::string&) const {
  if (EventStore* s = store()) {
    std::shared_ptr<Session> latest;
    for (const auto& session : s->allSessions()) {
      // Skips talks still running, which also makes it valid to dereference both end times in the
      // comparison below.
      if (!session->endedAt()) continue;
      if (!latest || *session->endedAt() > *latest->endedAt()) latest = session;
    }
    // Only the talk that ended last is considered: if it has no recap, the sample below is used,
    // not an older talk's recap.
    if (latest && latest->recap()) return RecapDocument(*latest, *s);
  }
  const Config* config = c_.config ? c_.config() : nullptr;
  RecapDocument doc;
  doc.sessionId = Uuid::random();
  doc.title = config && !config->title.empty() ? config->title : "Your talk";
  doc.presenterName = config ? config->presenterName : "";
  doc.slug = "preview";
  doc.startedAt = now();
  doc.endedAt = now();
  doc.languages = {"en"};
  if (config) {
    // The presenter's language goes first because presenterLang is taken from the front; without a
    // config the list still holds "en".
    doc.languages = {Lang::fromSpeechLocale(config->presenterLocale)};
    for (const auto& l : config->targetLangs) doc.languages.push_back(l);
  }
  doc.presenterLang = doc.languages.front();
  RecapArtifact sample;
  sample.source = "sample";
  sample.status = RecapArtifact::Status::released;
  sample.summaries[doc.presenterLang] = "- The main idea of your talk\n- A second key point";
  sample.generatedAt = now();
  doc.recap = sample;
  return doc;
}

// Runs a made-up record through the same composer as a real delivery, so the preview follows the
// current settings. The record is never stored. Without a language it takes the presenter's.
EmailMessage RecapEmailModel::previewMessage(const std::string& to, const std::optional<std::string>& lang) const {
  const RecapDocument doc = previewDocument(lang.value_or(""));
  ConsentRecord record;
  record.id = Uuid::random().string();
  record.at = now();
  record.email = to;
  record.lang = lang.value_or(doc.presenterLang);
  record.consentVersion = "preview";
  record.sessionId = doc.sessionId.string();
  record.talk = doc.title;
  return RecapEmailComposer::message(doc, record, settings_);
}

std::string RecapEmailModel::openPreview(const std::optional<std::string>& lang) {
  const std::string contact = settings_.contactAddress();
  const EmailMessage message = previewMessage(contact.empty() ? "attendee@example.org" : contact, lang);
  auto path = privatePreviewPath();
  if (!path) {
    setNote(std::string(kPreviewFailed) + "no private folder to write it in.");
    return {};
  }
  // A fresh file beside the target, renamed over it: the rename replaces a link, never follows it.
  const std::string temp = *path + ".tmp-" + Uuid::random().string();
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (!writeWhole(fd, message.html)) error = errno ? errno : EIO;
    // close() can report a write error that came late, so it counts too, but an earlier error is
    // kept. The rename follows only when both went well, so a partly written page never replaces
    // the preview.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path->c_str()) != 0) error = errno;
    if (error) ::unlink(temp.c_str());
  }
  // An older preview left at the path is not this one: nothing is opened.
  if (error) {
    setNote(kPreviewFailed + std::string(std::strerror(error)));
    return {};
  }
  if (c_.openFile && !c_.openFile(*path)) {
    setNote(kPreviewNotOpened + *path);
  } else if (note_ && (note_->starts_with(kPreviewFailed) || note_->starts_with(kPreviewNotOpened))) {
    setNote(std::nullopt);  // an earlier preview's failure is no longer so
  }
  // The path is returned even when no application opened it, since the file itself was written; an
  // empty string means there is no new preview.
  return *path;
}

// Goes through the same secrets, sender factory and composer as a real delivery, but stores no
// record. The outcome appears only as a note.
QCoro::Task<> RecapEmailModel::sendTest(std::string to) {
  const auto address = relay::ERCore::normalizeEmail(to);
  if (!address) {
    setNote("That isn't an email address.");
    co_return;
  }
  QPointer<RecapEmailModel> self(this);
  // A secret not read yet is read first, off the main thread; the button says so meanwhile.
  const std::vector<EmailSecret> secrets = settings_.senderSecrets();
  // The presenter's press may show the keyring's unlock prompt again, once, after one was dismissed.
  if (EmailSecrets::toRead(secrets)) Keychain::askAgain();
  if (EmailSecrets::prefetch(secrets)) setTesting(true);
  const std::optional<std::string> unread = co_await EmailSecrets::read(secrets);
  if (!self) co_return;
  if (unread) {
    // Each way out with the model alive clears the testing state, which may have been set for the
    // read above.
    setNote("Test failed: " + *unread);
    setTesting(false);
    co_return;
  }
  auto sender = makeSender ? makeSender(settings_) : nullptr;
  if (!sender) {
    setNote(settings_.senderProblem().value_or("Set up a sender first."));
    setTesting(false);
    co_return;
  }
  setTesting(true);
  const EmailMessage message = previewMessage(*address, std::nullopt);
  std::string note;
  try {
    const std::string accepted = co_await sender->send(message);
    note = "Test sent to " + *address + " (" + accepted + ").";
  } catch (const std::exception& e) {
    note = std::string("Test failed: ") + e.what();
  }
  // The note was built in a local string, so nothing of the model is touched before this check.
  if (!self) co_return;
  setNote(note);
  setTesting(false);
}

}  // namespace qv
