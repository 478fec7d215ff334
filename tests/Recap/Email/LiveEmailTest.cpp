// Recap e-mail live on the real relay: "End talk" opens the offer, attendees sign up over their
// sockets and on a phone in Chromium, and the released recap reaches each of them by SMTP, in
// their language, through a real server.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <set>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <iostream>

#include "App/AppModelFixture.h"
#include "EmailTestSupport.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "SmtpServer.h"
#include "Chat/ChatWiring.h"
#include "support/FreePort.h"
#include "support/ScopedEnv.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

class LiveEmail : public AppModelTest {
 protected:
  // As the fixture's model, with the attendee web app served, on the system clock; a test run
  // whose recap is written by the extractive engine and released after review, with `extra`.
  std::unique_ptr<AppModel> makeLiveModel(const Environment& extra = {}) {
    systemTime = true;
    webAppDir = QV_WEB_ATTENDEE_DIR;
    Environment environment{{"QUORVELLA_NO_MIC", "1"},
                            {"QUORVELLA_TEST", "1"},
                            {"QUORVELLA_RECAP_RELEASE", "review"},
                            {"QUORVELLA_RECAP_ENGINE", "extractive"}};
    for (const auto& [k, v] : extra) environment[k] = v;
    auto model = makeModel(std::move(environment));
    model->updateConfig([](Config& c) {
      c.title = "Rust in production";
      c.targetLangs = {"de"};
      c.linkMode = LinkMode::localNetwork;
    });
    return model;
  }
  // The e-mail settings of an offer mailed through the local server, with `more` keys.
  static QByteArray smtpSettings(std::uint16_t port, const std::string& more = "") {
    return QByteArray::fromStdString(R"({"offer":true,"channel":"smtp","fromAddress":"talks@example.org","fromName":"Pat",)"
                                     R"("smtpHost":"127.0.0.1","smtpPort":)" +
                                     std::to_string(port) + R"(,"smtpSecurity":"none")" + more + "}");
  }
  static const QJsonObject* offered(const TestAttendee& a) {
    return a.find("room.update", [](const QJsonObject& f) { return f["room"].toObject().contains("recapEmail"); });
  }
  // A live talk whose offer is mailed through the local server (settings with `more` keys, the
  // model with `extra`), its consent list in the run's folder, Ann (de) and Bob (en) in the room;
  // "End talk" pressed and the offer on both phones.
  void endTalkWithAnnAndBob(const std::string& more, const Environment& extra = {}) {
    smtp.emplace(QStringList{"--mode", "plain"});
    ASSERT_NE(smtp->port(), 0) << smtp->errors();
    emailSettings.emplace("QUORVELLA_EMAIL_SETTINGS", smtpSettings(smtp->port(), more));
    csvPath = dir.file("consent.csv");
    csv.emplace("QUORVELLA_E2E_CONSENT_CSV", csvPath.toUtf8());
    model = makeLiveModel(extra);
    goLive(*model);
    email = dynamic_cast<RecapEmailModel*>(model->recap().email());
    ASSERT_TRUE(email);
    slug = model->room()->slug;
    port = *model->hostedPort();
    ann.emplace(port, slug, "ann-000001", "de");
    bob.emplace(port, slug, "bob-000002", "en");
    runTask(model->chatWiring().endTalk());
    offerOpenAtEnd = email->offerOpen();
    ASSERT_TRUE(runUntil([&] { return offered(*ann) && offered(*bob); }, 20s));
  }
  // Whether the consent list came to hold `rows` rows marked sent.
  bool consentRowsSent(qsizetype rows) {
    return runUntil(
        [&] {
          QFile f(csvPath);
          return f.open(QIODevice::ReadOnly) && f.readAll().count(",sent,") == rows;
        },
        20s);
  }

  std::optional<SmtpServer> smtp;
  std::optional<ScopedEnv> emailSettings;
  QString csvPath;
  std::optional<ScopedEnv> csv;
  std::unique_ptr<AppModel> model;
  RecapEmailModel* email = nullptr;
  std::string slug;
  std::uint16_t port = 0;
  std::optional<TestAttendee> ann, bob;
  bool offerOpenAtEnd = false;
};

TEST_F(LiveEmail, SignUpsOnPhonesGetTheReleasedRecapBySmtp) {
  ASSERT_NO_FATAL_FAILURE(endTalkWithAnnAndBob(R"(,"newsletter":"csv")"));
  EXPECT_TRUE(offerOpenAtEnd);
  EXPECT_TRUE(offered(*ann)->value("room").toObject()["recapEmail"].toObject()["newsletter"].toBool());

  ann->send(R"({"type":"recap.email","email":"ann@example.com","lang":"de","newsletter":true,"consentVersion":"recap-1"})");
  bob->send(R"({"type":"recap.email","email":"bob@example.com","lang":"en","consentVersion":"recap-1"})");
  ASSERT_TRUE(runUntil([&] { return ann->has("recap.email.result") && bob->has("recap.email.result"); }, 20s));
  EXPECT_TRUE((*ann->find("recap.email.result"))["ok"].toBool());

  // A phone signs up through the attendee web app itself.
  QProcess phone;
  phone.setProcessChannelMode(QProcess::MergedChannels);
  phone.start("node", {helperPath("phone_signup.mjs"), QString::fromStdString("http://127.0.0.1:" + std::to_string(port)),
                       QString::fromStdString(slug), "carla@example.com"});
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, 120s));
  const std::string phoneOut = phone.readAll().toStdString();
  ASSERT_NE(phoneOut.find("SIGNED UP"), std::string::npos) << phoneOut;
  ASSERT_TRUE(runUntil([&] { return email->outbox().size() == 3; }, 20s));
  EXPECT_TRUE(smtp->messages().empty());  // nothing before the release

  // The presenter releases the reviewed recap: everyone who asked gets it, one after another.
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(runUntil([&] { return session->recap() && session->recap()->status == RecapArtifact::Status::draft; }, 60s));
  runTask(model->recap().release(session), 120s);
  ASSERT_TRUE(runUntil([&] { return smtp->messages().size() == 3; }, 60s)) << smtp->errors();
  std::map<std::string, std::string> subjects;
  for (const auto& m : smtp->messages()) {
    const ProcessResult parsed = runHelper("node", "parse_mail.js", {}, m["data"].get<std::string>());
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    subjects[m["rcpt_tos"][0].get<std::string>()] = json::parse(parsed.out)["subject"].get<std::string>();
  }
  EXPECT_EQ(subjects["ann@example.com"], "Rückblick: Rust in production");
  EXPECT_EQ(subjects["bob@example.com"], "Recap: Rust in production");
  EXPECT_EQ(subjects["carla@example.com"], "Recap: Rust in production");

  ASSERT_TRUE(consentRowsSent(3));
  QFile f(csvPath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray table = f.readAll();
  EXPECT_TRUE(table.contains("ann@example.com,de,recap;newsletter,yes,recap-1,csvOnly,CSV,sent,"));
  runTask(model->endSession(true), 60s);
  EXPECT_FALSE(email->offerOpen());  // the session's end closes it
}

// "End session" opens the recap window: a phone that signs up in it, well after the end, is
// stored with the session like one before the end, and the release mails both.
TEST_F(LiveEmail, SignUpsInTheRecapWindowAreKeptAndMailed) {
  ASSERT_NO_FATAL_FAILURE(endTalkWithAnnAndBob("", {{"QUORVELLA_RECAP_LINK_MS", "45000"}}));

  ann->send(R"({"type":"recap.email","email":"ann@example.com","lang":"de","consentVersion":"recap-1"})");
  ASSERT_TRUE(runUntil([&] { return email->outbox().size() == 1; }, 20s));
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);

  runTask(model->endSession(true), 60s);
  EXPECT_FALSE(model->isLive());
  EXPECT_EQ(model->session(), session);  // kept through the recap window
  // Half a minute into the window the phone still offers it, and a sign-up is stored.
  runFor(30s);
  bob->send(R"({"type":"recap.email","email":"bob@example.com","lang":"en","consentVersion":"recap-1"})");
  ASSERT_TRUE(runUntil([&] { return bob->has("recap.email.result"); }, 20s));
  EXPECT_TRUE((*bob->find("recap.email.result"))["ok"].toBool()) << QJsonDocument(*bob->find("recap.email.result")).toJson().toStdString();
  ASSERT_TRUE(runUntil([&] { return email->records(*session).size() == 2; }, 20s));
  EXPECT_TRUE(smtp->messages().empty());  // nothing before the release

  ASSERT_TRUE(runUntil([&] { return session->recap() && session->recap()->status == RecapArtifact::Status::draft; }, 60s));
  runTask(model->recap().release(session), 120s);
  ASSERT_TRUE(runUntil([&] { return smtp->messages().size() == 2; }, 60s)) << smtp->errors();
  std::set<std::string> to;
  for (const auto& m : smtp->messages()) to.insert(m["rcpt_tos"][0].get<std::string>());
  EXPECT_EQ(to, (std::set<std::string>{"ann@example.com", "bob@example.com"}));
  ASSERT_TRUE(consentRowsSent(2));

  // The window's end lets the session go.
  ASSERT_TRUE(runUntil([&] { return !model->session(); }, 60s));
}

// An agent's summary comes in over MCP as the presenter presses Release, and the newsletter tool
// answers Ann's sign-up only after her recap went out: each address gets one e-mail, the recap
// stays the released one, and the consent list keeps her opt-in beside the delivery.
TEST_F(LiveEmail, ASlowNewsletterAndASummaryDuringTheReleaseMailEachAddressOnce) {
  const QString gate = dir.file("newsletter-may-answer");
  QProcess newsletter;
  std::string newsletterOut;
  QObject::connect(&newsletter, &QProcess::readyReadStandardOutput,
                   [&] { newsletterOut += newsletter.readAllStandardOutput().toStdString(); });
  newsletter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  newsletter.start("/usr/bin/python3", {helperPath("slow_newsletter.py"), gate});
  ASSERT_TRUE(runUntil([&] { return newsletterOut.find('\n') != std::string::npos; }, 20s));
  const int listPort = json::parse(newsletterOut.substr(0, newsletterOut.find('\n')))["port"].get<int>();
  ScopedEnv listToken("QUORVELLA_EMAIL_SECRET_LISTMONK_TOKEN", "list-token");
  const std::uint16_t mcpPort = freeLoopbackPort();
  startMCP = true;
  ASSERT_NO_FATAL_FAILURE(endTalkWithAnnAndBob(R"(,"newsletter":"listmonk","listmonkURL":"http://127.0.0.1:)" +
                                                   std::to_string(listPort) +
                                                   R"(","listmonkUser":"api","listmonkListId":3)",
                                               {{"QUORVELLA_MCP_PORT", std::to_string(mcpPort)}}));

  std::shared_ptr<Session> live = model->session();
  ASSERT_TRUE(live);
  ASSERT_TRUE(runUntil([&] { return live->recap() && live->recap()->status == RecapArtifact::Status::draft; }, 60s));
  ann->send(R"({"type":"recap.email","email":"ann@example.com","lang":"de","newsletter":true,"consentVersion":"recap-1"})");
  bob->send(R"({"type":"recap.email","email":"bob@example.com","lang":"en","consentVersion":"recap-1"})");
  ASSERT_TRUE(runUntil([&] { return email->outbox().size() == 2; }, 20s));
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->recap() && session->recap()->status == RecapArtifact::Status::draft);
  const Summaries reviewed = session->recap()->summaries;

  // The agent's call goes out, and the presenter presses Release.
  QNetworkAccessManager network;
  QNetworkRequest call(QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(mcpPort) + "/mcp")));
  call.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  const json::Json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                           {"params", {{"name", "submit_recap_summary"},
                                       {"arguments", {{"session_id", session->id().string()},
                                                      {"summaries_by_lang", {{"en", "- From the agent"}}}}}}}};
  std::unique_ptr<QNetworkReply> submitted(network.post(call, QByteArray::fromStdString(json::dump(body))));
  bool released = false;
  auto pressRelease = [&]() -> QCoro::Task<> {
    co_await model->recap().release(session);
    released = true;
  };
  auto releasing = pressRelease();
  ASSERT_TRUE(runUntil([&] { return released && submitted->isFinished(); }, 120s))
      << "released " << released << ", MCP answered " << submitted->isFinished() << " "
      << submitted->errorString().toStdString() << " " << model->lastError().value_or("");
  ASSERT_TRUE(runUntil([&] { return smtp->messages().size() == 2; }, 60s)) << smtp->errors();
  const json::Json answer = json::parse(submitted->readAll().toStdString());
  EXPECT_NE(answer["result"]["content"][0]["text"].get<std::string>().find("Kept the recap of"), std::string::npos)
      << answer.dump();
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  EXPECT_EQ(session->recap()->summaries, reviewed);

  // Only now does the newsletter tool answer Ann's sign-up; then the presenter presses Release
  // once more.
  QFile(gate).open(QIODevice::WriteOnly);
  ASSERT_TRUE(runUntil([&] {
    QFile f(csvPath);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("confirmationSent");
  }, 30s));
  runTask(model->recap().release(session), 120s);
  runFor(1s);
  std::multiset<std::string> to;
  for (const auto& m : smtp->messages()) to.insert(m["rcpt_tos"][0].get<std::string>());
  EXPECT_EQ(to, (std::multiset<std::string>{"ann@example.com", "bob@example.com"}));
  QFile f(csvPath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray table = f.readAll();
  EXPECT_TRUE(table.contains("ann@example.com,de,recap;newsletter,yes,recap-1,confirmationSent,Listmonk,sent,")) << table.toStdString();
  EXPECT_TRUE(table.contains("bob@example.com,en,recap,no,recap-1,none,,sent,")) << table.toStdString();
  newsletter.closeWriteChannel();
  newsletter.waitForFinished(5000);
}

// The presenter writes the summary in English only and releases it. Lucía's Spanish phone opens
// the recap page the room then links to, and her e-mail arrives: both carry the summary, in
// Spanish from this computer's translator. Thai, which this computer can't translate into, gets
// the English one marked, and the release's message says which language got which.
TEST_F(LiveEmail, ASpanishPhoneReadsTheReleasedSummaryOnTheRecapPageAndInItsEmail) {
  smtp.emplace(QStringList{"--mode", "plain"});
  ASSERT_NE(smtp->port(), 0) << smtp->errors();
  emailSettings.emplace("QUORVELLA_EMAIL_SETTINGS", smtpSettings(smtp->port()));
  model = makeLiveModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"es", "th"}; });
  goLive(*model);
  email = dynamic_cast<RecapEmailModel*>(model->recap().email());
  ASSERT_TRUE(email);
  slug = model->room()->slug;
  port = *model->hostedPort();
  runTask(model->chatWiring().endTalk());

  const QString shotDir = QString::fromLocal8Bit(qgetenv("QV_PANE_PNG_DIR"));
  const QStringList args{helperPath("phone_signup.mjs"), QString::fromStdString("http://127.0.0.1:" + std::to_string(port)),
                         QString::fromStdString(slug), "lucia@example.com", "es",
                         shotDir.isEmpty() ? QString("-") : shotDir + "/phone-recap-es.png"};
  QProcess phone;
  std::string phoneOut;
  phone.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&phone, &QProcess::readyRead, [&] { phoneOut += phone.readAll().toStdString(); });
  phone.start("node", args);
  ASSERT_TRUE(runUntil([&] { return phoneOut.find("SIGNED UP") != std::string::npos || phone.state() == QProcess::NotRunning; },
                       120s));
  ASSERT_NE(phoneOut.find("SIGNED UP"), std::string::npos) << phoneOut;
  ASSERT_TRUE(runUntil([&] { return email->outbox().size() == 1; }, 20s));

  // The draft of a silent talk has no summary; the presenter writes the English one and releases.
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  ASSERT_TRUE(runUntil([&] { return session->recap() && session->recap()->status == RecapArtifact::Status::draft; }, 60s));
  Summaries drafts = session->recap()->summaries;
  drafts["en"] = "- Captions are translated on this computer.\n- Every phone reads the talk in its own language.";
  model->recap().saveDraft(session, drafts);
  runTask(model->recap().release(session), 180s);
  const std::string said = model->recap().message().value_or("");
  EXPECT_NE(said.find(" The English summary was translated on this computer into: Spanish. It is shown as written, "
                      "marked not yet translated, in: Thai."),
            std::string::npos)
      << said;
  const std::string spanish = session->recap()->summaries.at("es");
  EXPECT_TRUE(spanish.starts_with("- ")) << spanish;
  EXPECT_EQ(spanish.find("computer"), std::string::npos) << spanish;  // translated, not copied
  std::cout << "release: " << said << "\nstored es: " << spanish << "\n";

  // The phone follows the room's link to the recap page.
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, 240s));
  const std::size_t at = phoneOut.find("RECAP ");
  ASSERT_NE(at, std::string::npos) << phoneOut;
  const json::Json page = json::parse(phoneOut.substr(at + 6, phoneOut.find('\n', at) - at - 6));
  std::cout << "phone: " << page.dump() << "\n";
  EXPECT_EQ(page["lang"].get<std::string>(), "es");
  const std::string shown = page["summary"].get<std::string>();
  EXPECT_TRUE(shown.starts_with("Lo esencial")) << shown;
  EXPECT_EQ(shown.find("Aún no hay resumen."), std::string::npos) << shown;
  EXPECT_NE(shown.find(spanish.substr(2, spanish.find('\n') - 2)), std::string::npos) << shown;

  // And the e-mail, as a mail client shows it.
  ASSERT_TRUE(runUntil([&] { return smtp->messages().size() == 1; }, 60s)) << smtp->errors();
  const ProcessResult parsed = runHelper("node", "parse_mail.js", {}, smtp->messages()[0]["data"].get<std::string>());
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  const json::Json mail = json::parse(parsed.out);
  EXPECT_EQ(mail["to"].get<std::string>(), "lucia@example.com");
  const std::string text = mail["text"].get<std::string>();
  std::cout << "e-mail text:\n" << text << "\n";
  EXPECT_NE(text.find("Lo esencial\n\n" + spanish + "\n\n"), std::string::npos) << text;
  const std::string html = mail["html"].get<std::string>();
  EXPECT_NE(html.find("<h2 data-b>Lo esencial</h2><ul>"), std::string::npos) << html;
  EXPECT_EQ(html.find("Aún no hay resumen."), std::string::npos);
  EXPECT_EQ(html.find("Aún sin traducir"), std::string::npos);

  // Thai's page, as the room serves it: the English summary under the mark.
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> thai(network.get(QNetworkRequest(QUrl(QString::fromStdString(
      "http://127.0.0.1:" + std::to_string(port) + "/m/" + slug + "/recap?lang=th")))));
  ASSERT_TRUE(runUntil([&] { return thai->isFinished(); }, 20s));
  const std::string th = thai->readAll().toStdString();
  EXPECT_NE(th.find("ยังไม่ได้แปล: สรุปตามที่ผู้บรรยายเขียนไว้</p><div lang=\"en\"><ul>\n<li data-b>Captions are translated on "
                    "this computer.</li>"),
            std::string::npos)
      << th;
  EXPECT_EQ(th.find("ยังไม่มีสรุป"), std::string::npos);
}

// The draft made at the end of the talk has its own automatic summaries, Spanish translated from
// the automatic English one. The presenter rewrites the English summary and releases: Lucía's
// Spanish phone and her e-mail carry the rewritten one, translated, not the automatic Spanish.
TEST_F(LiveEmail, ASpanishPhoneAndEmailCarryThePresentersRewrittenSummaryNotTheAutomaticOne) {
  smtp.emplace(QStringList{"--mode", "plain"});
  ASSERT_NE(smtp->port(), 0) << smtp->errors();
  emailSettings.emplace("QUORVELLA_EMAIL_SETTINGS", smtpSettings(smtp->port()));
  model = makeLiveModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"es"}; });
  goLive(*model);
  email = dynamic_cast<RecapEmailModel*>(model->recap().email());
  ASSERT_TRUE(email);
  slug = model->room()->slug;
  port = *model->hostedPort();
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  // What was said, as the captions recorded it.
  std::int64_t n = 0;
  for (const char* said : {"The microphone hears the whole room.", "The weather was very good yesterday.",
                           "The phones show the words of the speaker.", "The coffee in the hall is hot."}) {
    SegmentRecord segment;
    segment.id = ++n;
    segment.text = said;
    model->store()->append(*session, LogEntry{0, systemNow(), "segment", encodePayload(segment), false});
  }
  model->store()->save();
  runTask(model->chatWiring().endTalk());

  const QString shotDir = QString::fromLocal8Bit(qgetenv("QV_PANE_PNG_DIR"));
  const QStringList args{helperPath("phone_signup.mjs"), QString::fromStdString("http://127.0.0.1:" + std::to_string(port)),
                         QString::fromStdString(slug), "lucia@example.com", "es",
                         shotDir.isEmpty() ? QString("-") : shotDir + "/phone-recap-rewritten-es.png"};
  QProcess phone;
  std::string phoneOut;
  phone.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&phone, &QProcess::readyRead, [&] { phoneOut += phone.readAll().toStdString(); });
  phone.start("node", args);
  ASSERT_TRUE(runUntil([&] { return phoneOut.find("SIGNED UP") != std::string::npos || phone.state() == QProcess::NotRunning; },
                       120s));
  ASSERT_NE(phoneOut.find("SIGNED UP"), std::string::npos) << phoneOut;

  ASSERT_TRUE(runUntil([&] {
    return session->recap() && session->recap()->status == RecapArtifact::Status::draft && model->recap().busy().empty();
  }, 120s));
  const RecapArtifact automatic = *session->recap();
  ASSERT_TRUE(automatic.summaries.count("es")) << automatic.summaries.size();
  ASSERT_TRUE(automatic.isMade("es"));
  const std::string automaticSpanish = automatic.summaries.at("es");
  std::cout << "automatic en: " << automatic.summaries.at("en") << "\nautomatic es: " << automaticSpanish << "\n";

  Summaries drafts = automatic.summaries;
  drafts["en"] = "- Quorvella keeps the whole talk on this laptop.\n- Every phone reads the captions in its own language.";
  model->recap().saveDraft(session, drafts);
  runTask(model->recap().release(session, true), 180s);
  const std::string said = model->recap().message().value_or("");
  std::cout << "release: " << said << "\n";
  // This suite's build draws no PDFs, so its export folder is not written.
  EXPECT_TRUE(said.starts_with("Recap released: on the attendee page and e-mailed to 1 attendee. ")) << said;
  EXPECT_NE(said.find(" The English summary was translated on this computer into: Spanish."), std::string::npos) << said;
  const std::string spanish = session->recap()->summaries.at("es");
  std::cout << "stored es: " << spanish << "\n";
  EXPECT_NE(spanish, automaticSpanish);
  EXPECT_EQ(spanish.find("laptop"), std::string::npos) << spanish;  // translated, not copied
  const std::string firstLine = spanish.substr(2, spanish.find('\n') - 2);

  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, 240s));
  const std::size_t at = phoneOut.find("RECAP ");
  ASSERT_NE(at, std::string::npos) << phoneOut;
  const json::Json page = json::parse(phoneOut.substr(at + 6, phoneOut.find('\n', at) - at - 6));
  std::cout << "phone: " << page.dump() << "\n";
  EXPECT_EQ(page["lang"].get<std::string>(), "es");
  const std::string shown = page["summary"].get<std::string>();
  EXPECT_NE(shown.find(firstLine), std::string::npos) << shown;
  EXPECT_EQ(shown.find(automaticSpanish.substr(2, automaticSpanish.find('\n') - 2)), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Aún sin traducir"), std::string::npos) << shown;

  ASSERT_TRUE(runUntil([&] { return smtp->messages().size() == 1; }, 60s)) << smtp->errors();
  const ProcessResult parsed = runHelper("node", "parse_mail.js", {}, smtp->messages()[0]["data"].get<std::string>());
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  const json::Json mail = json::parse(parsed.out);
  EXPECT_EQ(mail["to"].get<std::string>(), "lucia@example.com");
  const std::string text = mail["text"].get<std::string>();
  EXPECT_NE(text.find("Lo esencial\n\n" + spanish + "\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(automaticSpanish), std::string::npos) << text;
}

// The toolbar's End closes the room at once: a release after it says the phones were not sent
// the recap, and a phone's reload of the recap page is indeed refused.
TEST_F(LiveEmail, AReleaseAfterTheToolbarsEndSaysThePhonesWereNotSentIt) {
  model = makeLiveModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"es"}; });
  goLive(*model);
  slug = model->room()->slug;
  port = *model->hostedPort();
  std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);
  TestAttendee ana(port, slug, "ana-000001", "es");
  runTask(model->endSession(true));
  ASSERT_FALSE(model->recap().linkUntil());
  ASSERT_TRUE(runUntil([&] {
    return session->recap() && session->recap()->status == RecapArtifact::Status::draft && model->recap().busy().empty();
  }, 60s));
  model->recap().saveDraft(session, {{"en", "- Thanks for coming."}});
  runTask(model->recap().release(session, true), 120s);
  const std::string said = model->recap().message().value_or("");
  std::cout << "release: " << said << "\n";
  EXPECT_NE(said.find("The phones were not sent it: the talk's room is closed."), std::string::npos) << said;
  EXPECT_EQ(said.find("on the attendee page"), std::string::npos) << said;
  EXPECT_FALSE(session->recap()->releasing);

  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reload(network.get(QNetworkRequest(QUrl(QString::fromStdString(
      "http://127.0.0.1:" + std::to_string(port) + "/m/" + slug + "/recap?lang=es")))));
  ASSERT_TRUE(runUntil([&] { return reload->isFinished(); }, 20s));
  EXPECT_NE(reload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

}  // namespace
}  // namespace qv::test
