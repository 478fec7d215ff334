// The recap e-mail model with fake senders and newsletter tools at its seams, on a store in memory.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoroTimer>
#include <sys/stat.h>

#include "App/Config.h"
#include "Recap/Email/ConsentLog.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/EventStore.h"
#include "Shared/RelayMessage.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "SmtpReadySettings.h"

using namespace qv;
using namespace qv::test;

namespace {

// Keeps each message it is handed and answers with an id, with an error, or not until hold is
// cleared.
class FakeSender : public EmailSender {
 public:
  std::string label() const override { return "Fake"; }
  QCoro::Task<std::string> send(EmailMessage message) override {
    // Stored before the wait and before the failure. Tests can therefore wait for sent to grow to
    // know that a send is under way, and a refused message counts as well.
    sent.push_back(message);
    while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    // Compared after the wait, so a held send can still be made to fail. The empty default matches
    // no message that has a recipient.
    if (message.to == failFor) throw EmailError("Fake answered 550: no");
    co_return "id-" + std::to_string(sent.size());
  }
  std::vector<EmailMessage> sent;
  std::string failFor;
  bool hold = false;  // answers once cleared
};

// Works like FakeSender: the subscriber is stored before the wait, so a test can see the question
// while the answer is held back.
class FakeTool : public NewsletterTool {
 public:
  std::string label() const override { return "FakeList"; }
  QCoro::Task<NewsletterOutcome> requestDoubleOptIn(NewsletterSubscriber s) override {
    asked.push_back(s);
    while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    co_return NewsletterOutcome{NewsletterOutcome::Kind::confirmationSent, "FakeList: pending"};
  }
  std::vector<NewsletterSubscriber> asked;
  bool hold = false;
};

// Wires a model to the fakes through its factory hooks, with a live session in the store. Tests
// change settings, noSender or the fakes' fields midway, and the hooks read the current values
// when they are called.
class EmailModel : public ::testing::Test {
 protected:
  void SetUp() override {
    model.persist = false;
    model.storeOverride = &store;
    model.setSettings(smtpReady());
    model.makeSender = [this](const RecapEmailSettings& s) -> std::shared_ptr<EmailSender> {
      // Null means that no sender is available, either because the settings have a problem or
      // because the test asks for it.
      if (s.senderProblem() || noSender) return nullptr;
      return sender;
    };
    model.makeNewsletter = [this](const RecapEmailSettings&) { return tool; };
    // Keeps each announced offer as a pair: whether it is open, and whether it shows the
    // newsletter box.
    model.sendOffer = [this](bool open, bool newsletter) { offers.emplace_back(open, newsletter); };
    // The title holds & and angle brackets so that tests see it arrive unescaped in records and
    // subjects. The order of the languages matters: the first one is the fallback.
    session = Session::make("Rust & <Friends>", "Ann", "rust", {"en", "de"}, store.todaysEvent(systemNow()));
    store.insert(session);
    RecapEmailModel::Collaborators c;
    c.liveSession = [this] { return session; };
    model.wire(c);
  }
  RecapEmailRequest request(std::string email, std::string lang = "en", bool newsletter = false,
                            std::string version = "v1") {
    return RecapEmailRequest{std::move(email), std::move(lang), newsletter, std::move(version)};
  }
  // Runs receive to its end on the fixture's session. Where a held fake would keep the call
  // waiting, tests start the coroutine themselves and poll with runUntil.
  std::optional<ConsentRecord> receive(RecapEmailRequest r) { return runTask(model.receive(std::move(r), session)); }
  // Only marks the recap as released on the session and mails nothing. Waiting attendees get their
  // mail from recapReleased, which tests call separately.
  void release() {
    RecapArtifact recap;
    recap.status = RecapArtifact::Status::released;
    recap.summaries = {{"en", "- One"}};
    session->setRecap(recap);
  }

  EventStore store{true, std::nullopt, false};
  std::shared_ptr<Session> session;
  // Declared after the store, so it is destroyed first: it holds a pointer to the store through
  // storeOverride.
  RecapEmailModel model{nullptr};
  std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
  std::shared_ptr<FakeTool> tool = std::make_shared<FakeTool>();
  bool noSender = false;
  std::vector<std::pair<bool, bool>> offers;
};

}  // namespace

TEST_F(EmailModel, OpensTheOfferOnlyWithAReadySender) {
  RecapEmailSettings none = smtpReady();
  // With no channel chosen the settings have a sender problem. Its sentence ends up in the trace,
  // and the offer stays closed.
  none.channel = EmailChannel::none;
  model.setSettings(none);
  testing::internal::CaptureStderr();
  model.talkEnded();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("recap email: offer skipped: Choose how recap emails are sent."),
            std::string::npos);
  EXPECT_TRUE(offers.empty());
  EXPECT_FALSE(model.offerOpen());

  RecapEmailSettings csv = smtpReady();
  csv.newsletter = NewsletterChannel::csv;
  model.setSettings(csv);
  testing::internal::CaptureStderr();
  model.talkEnded();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("offer open (newsletter box)"), std::string::npos);
  EXPECT_EQ(offers, (std::vector<std::pair<bool, bool>>{{true, true}}));
  // The end of the talk also fixes which session the outbox shows.
  EXPECT_EQ(model.outboxSession(), session->id());

  model.handle(RelayMessage{RelayMessage::Welcome{}});  // a reconnection re-announces it
  RecapEmailSettings changed = csv;
  changed.fromName = "Ann";
  model.setSettings(changed);  // so does a change of the settings
  model.setSettings(changed);  // but not an equal value
  // One offer comes from the end of the talk, one from the reconnection and one from the changed
  // settings. Setting the equal value again adds none.
  EXPECT_EQ(offers.size(), 3u);
  // Closing the offer here calls no hook either, so the count stays at three, and a later
  // reconnection has nothing to announce.
  model.setOfferOpen(false);
  model.handle(RelayMessage{RelayMessage::Welcome{}});
  EXPECT_EQ(offers.size(), 3u);
}

TEST_F(EmailModel, RecordsEachAttendeeOnceInASessionLanguage) {
  testing::internal::CaptureStderr();
  const auto first = receive(request("  Bob@Example.COM ", "de"));
  const std::string traced = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first);
  // The spaces around the address are trimmed and the domain is lower-cased, but the part before
  // the @ keeps its case.
  EXPECT_EQ(first->email, "Bob@example.com");
  EXPECT_EQ(first->lang, "de");
  EXPECT_EQ(first->talk, "Rust & <Friends>");
  EXPECT_EQ(first->recap, ConsentRecord::RecapStatus::waiting);
  EXPECT_NE(traced.find("consent recorded (de, newsletter not ticked)"), std::string::npos);
  EXPECT_EQ(traced.find("Bob@"), std::string::npos);  // never an address on the log

  // Attendees are matched without regard to case, in the part before the @ as well. A repeated
  // request returns the existing record instead of adding one.
  EXPECT_EQ(receive(request("bob@EXAMPLE.com"))->id, first->id);
  // French is not a language of this session, so the record falls back to the first one, English.
  EXPECT_EQ(receive(request("eve@example.com", "fr"))->lang, "en");
  // A consent version of 33 characters, with a space or a slash in it, or empty, has the whole
  // request refused and no record made.
  for (const std::string& bad : {std::string(33, 'v'), std::string("v 1"), std::string("a/b"), std::string()}) {
    EXPECT_FALSE(receive(request("x@example.com", "en", false, bad)));
  }
  EXPECT_FALSE(receive(request("not-an-address")));
  // Only Bob and Eve are on record; the refused requests left nothing behind.
  EXPECT_EQ(model.records(*session).size(), 2u);
  EXPECT_TRUE(sender->sent.empty());  // nothing goes out before the release

  // A session with no languages leaves nothing to choose from, so even a request for German is
  // recorded as English.
  auto bare = Session::make("T", "", "", {}, nullptr);
  store.insert(bare);
  EXPECT_EQ(runTask(model.receive(request("x@example.com", "de"), bare))->lang, "en");
}

TEST_F(EmailModel, ALaterNewsletterWishUpdatesTheSameRecord) {
  RecapEmailSettings s = smtpReady();
  s.newsletter = NewsletterChannel::brevo;
  model.setSettings(s);
  const auto first = receive(request("bob@example.com"));
  EXPECT_FALSE(first->newsletter);
  // The second request ticks the newsletter and brings a newer consent version. Both go into the
  // record that exists, and only now is the tool asked.
  const auto again = receive(request("bob@example.com", "en", true, "v2"));
  EXPECT_EQ(again->id, first->id);
  EXPECT_TRUE(again->newsletter);
  EXPECT_EQ(again->consentVersion, "v2");
  EXPECT_EQ(again->newsletterStatus, ConsentRecord::NewsletterStatus::confirmationSent);
  EXPECT_EQ(again->newsletterTool, "FakeList");
  // One question for two requests: the one without the tick never reached the tool.
  ASSERT_EQ(tool->asked.size(), 1u);
  EXPECT_EQ(tool->asked[0].source, "Rust & <Friends>");
  EXPECT_TRUE(sender->sent.empty());

  // The CSV channel has no service to ask. The wish is only marked for the export, under the tool
  // name "CSV".
  s.newsletter = NewsletterChannel::csv;
  model.setSettings(s);
  testing::internal::CaptureStderr();
  const auto csv = receive(request("eve@example.com", "en", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("newsletter: csvOnly \n"), std::string::npos);
  EXPECT_EQ(csv->newsletterStatus, ConsentRecord::NewsletterStatus::csvOnly);
  EXPECT_EQ(csv->newsletterTool, "CSV");
}

TEST_F(EmailModel, ReleaseMailsEveryWaitingAttendeeOneAfterAnother) {
  receive(request("a@example.com"));
  receive(request("b@example.com", "de"));
  receive(request("c@example.com"));
  // The middle attendee fails, which shows that one refusal does not stop the mails after it.
  sender->failFor = "b@example.com";
  release();
  testing::internal::CaptureStderr();
  runTask(model.recapReleased(session));
  const std::string traced = testing::internal::GetCapturedStderr();
  const auto sent = traced.find("recap sent (en) via Fake");
  const auto failed = traced.find("recap failed: Fake answered 550: no");
  // npos is the largest value, so a missing success line fails here. A missing failure line fails
  // in the next check, whose search would start at npos.
  EXPECT_LT(sent, failed);
  EXPECT_NE(traced.find("recap sent (en) via Fake", failed), std::string::npos);

  ASSERT_EQ(sender->sent.size(), 3u);
  // The second attendee chose German, so the subject is German too. The title stands in it as it
  // is, without HTML escapes.
  EXPECT_EQ(sender->sent[1].subject, "Rückblick: Rust & <Friends>");
  const auto rows = model.outbox();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].recap, ConsentRecord::RecapStatus::sent);
  EXPECT_EQ(rows[0].recapDetail, "id-1");
  EXPECT_TRUE(rows[0].recapSentAt);
  EXPECT_EQ(rows[1].recap, ConsentRecord::RecapStatus::failed);
  EXPECT_EQ(rows[1].recapDetail, "Fake answered 550: no");

  // A request after the release goes out at once; a retry sends only the failed one.
  EXPECT_EQ(receive(request("d@example.com"))->recap, ConsentRecord::RecapStatus::sent);
  sender->failFor.clear();
  runTask(model.retryFailed(session));
  // Three from the release, the refused one included, one for the late request and one for the
  // retry.
  EXPECT_EQ(sender->sent.size(), 5u);
  EXPECT_EQ(sender->sent.back().to, "b@example.com");
}

// While a release runs its text is still being made (the translations of the presenter's
// summary): who signs up meanwhile is not mailed the text from before it, but by that release,
// those who sign up while it mails included. A later release says how many it mailed before.
TEST_F(EmailModel, ASignUpWhileAReleaseRunsIsMailedWhatThatReleaseSends) {
  receive(request("a@example.com"));
  RecapArtifact recap;
  recap.status = RecapArtifact::Status::released;
  recap.summaries = {{"en", "- Before the release"}};
  // While this time is set the release is still running, so a sign-up has to wait although the
  // status already says released.
  recap.releasing = systemNow();
  session->setRecap(recap);
  EXPECT_EQ(receive(request("b@example.com"))->recap, ConsentRecord::RecapStatus::waiting);
  EXPECT_TRUE(sender->sent.empty());

  recap.summaries = {{"en", "- What the release sends"}};
  session->setRecap(recap);
  // Holds the release at its first mail, so that the next sign-up arrives in the middle of the
  // mailing.
  sender->hold = true;
  // Empty until the coroutine ends, which is how the test knows that the release is done.
  std::optional<RecapMailing> mailing;
  // The lambda needs a name: its captures live in the lambda object and not in the coroutine
  // frame, so the object must outlive the suspended coroutine.
  auto releasing = [&]() -> QCoro::Task<> { mailing = co_await model.recapReleased(session); };
  auto running = releasing();
  ASSERT_TRUE(runUntil([&] { return sender->sent.size() == 1; }));
  // The outer optional says whether receive has returned. The inner one is its answer, which is
  // empty for a refused request.
  std::optional<std::optional<ConsentRecord>> late;
  auto signingUp = [&]() -> QCoro::Task<> { late = co_await model.receive(request("c@example.com"), session); };
  auto signing = signingUp();
  // The sign-up returns while the sender is still held, so it does not wait for the mail that the
  // release will send.
  ASSERT_TRUE(runUntil([&] { return late.has_value(); }));
  EXPECT_EQ((*late)->recap, ConsentRecord::RecapStatus::waiting);
  sender->hold = false;
  ASSERT_TRUE(runUntil([&] { return mailing.has_value(); }));
  // The third is the attendee who signed up after the mailing had begun: the release looks again
  // for waiting records before it ends.
  EXPECT_EQ(mailing->sent, 3u);
  EXPECT_EQ(mailing->mailedBefore, 0u);
  ASSERT_EQ(sender->sent.size(), 3u);
  for (const EmailMessage& sent : sender->sent) {
    EXPECT_NE(sent.text.find("What the release sends"), std::string::npos) << sent.to;
    EXPECT_EQ(sent.text.find("Before the release"), std::string::npos) << sent.to;
  }
  // The release is over. A second one finds all three already mailed, so it sends nothing and
  // reports them as mailed before.
  recap.releasing.reset();
  session->setRecap(recap);
  const RecapMailing again = runTask(model.recapReleased(session));
  EXPECT_EQ(again.sent, 0u);
  EXPECT_EQ(again.mailedBefore, 3u);
  EXPECT_EQ(sender->sent.size(), 3u);
}

TEST_F(EmailModel, StepsThatOverlapOnOneRecordKeepEachOthersFields) {
  RecapEmailSettings s = smtpReady();
  s.newsletter = NewsletterChannel::brevo;
  model.setSettings(s);
  // Reads the record from the store and not from a returned copy, since the test is about what the
  // overlapping steps leave there.
  auto stored = [&] { return ConsentLog::records(store, *session).at(0); };

  // The newsletter tool answers after the release has mailed the attendee: one e-mail, and the
  // record stays sent with its newsletter answer beside.
  tool->hold = true;
  std::optional<std::optional<ConsentRecord>> asked;
  auto receiving = [&]() -> QCoro::Task<> { asked = co_await model.receive(request("ann@example.com", "en", true), session); };
  auto running = receiving();
  // Once the tool has been asked, receive is suspended. The release below finds the attendee all
  // the same, so the record is stored before the question goes out.
  ASSERT_TRUE(runUntil([&] { return tool->asked.size() == 1; }));
  release();
  runTask(model.recapReleased(session));
  ASSERT_EQ(sender->sent.size(), 1u);
  tool->hold = false;
  // Receive now goes on with a recap that has been released in the meantime. It must notice that
  // the mail has gone out, or the attendee would get a second one.
  ASSERT_TRUE(runUntil([&] { return asked.has_value(); }));
  EXPECT_EQ(sender->sent.size(), 1u);
  // Had receive written back its copy from before the question, the status would be waiting again
  // and the id lost.
  EXPECT_EQ(stored().recap, ConsentRecord::RecapStatus::sent);
  EXPECT_EQ(stored().recapDetail, "id-1");
  EXPECT_EQ(stored().newsletterStatus, ConsentRecord::NewsletterStatus::confirmationSent);
  runTask(model.recapReleased(session));  // a second release finds nothing waiting
  EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(EmailModel, AnOptInTickedWhileTheRecapIsBeingSentIsKept) {
  RecapEmailSettings s = smtpReady();
  s.newsletter = NewsletterChannel::brevo;
  model.setSettings(s);
  receive(request("bob@example.com"));
  release();
  // This time the sender is held and the tool is not, so the second request can run to its end
  // while the mail is still under way.
  sender->hold = true;
  bool released = false;
  auto releasing = [&]() -> QCoro::Task<> {
    co_await model.recapReleased(session);
    released = true;
  };
  auto running = releasing();
  ASSERT_TRUE(runUntil([&] { return sender->sent.size() == 1; }));
  // The recap is released at this point, but this attendee's mail is already being sent. The
  // request stores the opt-in and starts no second mail.
  const auto again = receive(request("bob@example.com", "en", true, "v2"));
  EXPECT_TRUE(again->newsletter);
  sender->hold = false;
  ASSERT_TRUE(runUntil([&] { return released; }));
  // The send finishes last and writes its result. It must change only the recap fields, or the
  // opt-in stored meanwhile would be lost.
  const ConsentRecord kept = ConsentLog::records(store, *session).at(0);
  EXPECT_EQ(kept.recap, ConsentRecord::RecapStatus::sent);
  EXPECT_TRUE(kept.newsletter);
  EXPECT_EQ(kept.consentVersion, "v2");
  EXPECT_EQ(kept.newsletterStatus, ConsentRecord::NewsletterStatus::confirmationSent);
  const std::string csv = ConsentCSV::make({kept});
  // The export shows both results in one row: the newsletter purpose, consent, version, status and
  // tool, followed by the state of the recap.
  EXPECT_NE(csv.find(",recap;newsletter,yes,v2,confirmationSent,FakeList,sent,"), std::string::npos) << csv;
  EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(EmailModel, WithoutASenderRecordsWaitAsNoSenderUntilARetry) {
  receive(request("a@example.com"));
  // Before the release there is nothing to send, so a retry only leaves a note.
  runTask(model.retryFailed(session));
  EXPECT_EQ(model.note(), "Release the recap first.");
  release();
  noSender = true;
  runTask(model.recapReleased(session));
  // A missing sender has a status of its own, so it is not mistaken for a refused mail. The retry
  // picks up this status as well as failed ones.
  EXPECT_EQ(model.outbox()[0].recap, ConsentRecord::RecapStatus::noSender);
  noSender = false;
  runTask(model.retryFailed(session));
  EXPECT_EQ(model.outbox()[0].recap, ConsentRecord::RecapStatus::sent);
}

TEST_F(EmailModel, ASendCutOffByAQuitReadsAsFailedAndIsNotResentOnRelease) {
  auto record = receive(request("a@example.com"));
  record->recap = ConsentRecord::RecapStatus::sending;  // what a crash mid-send leaves behind
  // Saved under the id of the existing record, so it replaces the waiting one.
  ConsentLog::save(store, *record, *session, systemNow());
  release();
  runTask(model.recapReleased(session));
  EXPECT_TRUE(sender->sent.empty());
  const auto row = model.records(*session).at(0);
  // Nobody can tell whether the interrupted mail arrived. The release therefore marks it as failed
  // and leaves it alone, since sending again could deliver it twice.
  EXPECT_EQ(row.recap, ConsentRecord::RecapStatus::failed);
  EXPECT_NE(row.recapDetail->find("may have gone out"), std::string::npos);
  runTask(model.retryFailed(session));  // the presenter decides
  EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(EmailModel, RequestsWithoutALiveSessionAreDropped) {
  RecapEmailModel::Collaborators c;
  // The session is still in the store, but none is live, so a request from the relay has nothing
  // to belong to.
  c.liveSession = [] { return std::shared_ptr<Session>(); };
  model.wire(c);
  testing::internal::CaptureStderr();
  model.handle(RelayMessage{RelayMessage::RecapEmail{request("a@example.com")}});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("request without a live session, dropped"), std::string::npos);
  EXPECT_TRUE(model.records(*session).empty());
}

TEST_F(EmailModel, TestSendsAndThePreview) {
  Config config;
  // With no title, the sample mail uses its placeholder, "Your talk".
  config.title = "";
  config.presenterName = "Ann";
  // Only the language part of the locale counts, and it applies even though the target languages
  // hold nothing but French.
  config.presenterLocale = "de_DE";
  config.targetLangs = {"fr"};
  RecapEmailModel::Collaborators c;
  c.config = [&config] { return &config; };
  std::string opened;
  bool opens = true;
  // Stands in for the desktop: it notes the path and returns whether an application took the file.
  // The test flips opens through the reference.
  c.openFile = [&opened, &opens](const std::string& path) {
    opened = path;
    return opens;
  };
  model.wire(c);

  runTask(model.sendTest("no address"));
  EXPECT_EQ(model.note(), "That isn't an email address.");
  EXPECT_FALSE(model.testing());
  // The address is cleaned up the way a sign-up's is, as the note shows.
  runTask(model.sendTest(" Bob@Example.com"));
  EXPECT_EQ(model.note(), "Test sent to Bob@example.com (id-1).");
  ASSERT_EQ(sender->sent.size(), 1u);
  // A reference into sent, so it holds only as long as no further message is added.
  const EmailMessage& test = sender->sent[0];
  EXPECT_EQ(test.subject, "Rückblick: Your talk");  // the sample, in the presenter's language
  EXPECT_NE(test.text.find("- The main idea of your talk\n- A second key point"), std::string::npos);
  EXPECT_EQ(test.text.find("Newsletter"), std::string::npos);
  // A test mail is no consent, so it leaves no record.
  EXPECT_TRUE(model.records(*session).empty());
  RecapEmailSettings none = smtpReady();
  none.channel = EmailChannel::none;
  model.setSettings(none);
  runTask(model.sendTest("bob@example.com"));
  EXPECT_EQ(model.note(), "Choose how recap emails are sent.");

  // The preview lands in a private folder and replaces a planted link instead of writing through it.
  TempDir runtime;
  // The runtime folder is meant to be open to its owner alone, so the temporary one gets those
  // permissions before the model uses it.
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  TempDir elsewhere;
  const QString victim = elsewhere.file("victim.txt");
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::WriteOnly));
  v.write("keep");
  v.close();
  // The link has the exact name of the preview. Opening it for writing would overwrite the victim
  // file.
  ASSERT_TRUE(QFile::link(victim, runtime.file("quorvella-recap-email-preview.html")));
  const std::string path = model.openPreview(std::nullopt);
  EXPECT_EQ(path, runtime.file("quorvella-recap-email-preview.html").toStdString());
  EXPECT_EQ(opened, path);
  EXPECT_FALSE(QFileInfo(QString::fromStdString(path)).isSymLink());
  QFile preview(QString::fromStdString(path));
  ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
  EXPECT_TRUE(preview.readAll().contains("Your talk"));
  QFile again(victim);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), "keep");

  // No application takes the file: the note says so and where it is; the next preview that opens
  // takes that back.
  opens = false;
  EXPECT_EQ(model.openPreview(std::nullopt), path);
  EXPECT_EQ(model.note(), "No application could open the preview. It is at " + path);
  opens = true;
  model.openPreview(std::nullopt);
  EXPECT_EQ(model.note(), std::nullopt);
  // A preview that cannot be written opens nothing, not the older file.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
  // A folder with something in it now holds the preview's name, so no file can take its place.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path) + "/held"));
  // Cleared so that the path from the earlier previews cannot pass for a new call.
  opened.clear();
  EXPECT_EQ(model.openPreview(std::nullopt), "");
  EXPECT_EQ(opened, "");
  ASSERT_TRUE(model.note().has_value());
  EXPECT_TRUE(model.note()->starts_with("Preview failed: ")) << *model.note();
}
