// A phone in Chromium (the attendee web app served by the in-process relay) votes on a poll the
// presenter opened, and sees the results once "Close poll" is pressed in the control panel.

#include <QDir>
#include <QProcess>

#include "App/AppModelFixture.h"
#include "Polls/PollControlPanelView.h"
#include "Shared/PollModel.h"
#include "Polls/PollWiring.h"
#include "UI/Style/Buttons.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace qv::polls;
using namespace qv::test;

// The phone script reports its progress on standard output, and the test waits for each marker
// there (JOINED, VOTED, RESULTS) before the presenter takes the next step.
TEST_F(AppModelTest, PhoneInChromiumVotesAndSeesResultsAfterClosePoll) {
  if (!QFile::exists("/usr/bin/chromium")) GTEST_SKIP() << "needs Debian's chromium";
  if (!QDir(QStringLiteral(QV_TEST_SOURCE_DIR) + "/node_modules/playwright-core").exists())
    GTEST_SKIP() << "needs the test tree's node packages (tests/node_modules)";
  webAppDir = QV_WEB_ATTENDEE_DIR;
  auto owned = makeModel();
  AppModel& model = *owned;
  model.updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "phone-poll";
  });
  model.setTranslationLanguages({"en"}, {"en"}, {});
  goLive(model);

  // The layout hands the view to host, which deletes it. As host is declared after owned, it is
  // destroyed first, while the model still exists.
  auto* view = new PollControlPanelView;
  QWidget host;
  setViewModel(&host, &model);
  auto* box = new QVBoxLayout(&host);
  box->addWidget(view);
  // With this attribute show() still lays out the widgets, but no window appears on a screen.
  host.setAttribute(Qt::WA_DontShowOnScreen);
  host.resize(400, 460);
  host.show();

  QProcess phone;
  QByteArray out;
  // Output can arrive in pieces, so it is gathered and the markers are searched for in the whole
  // of it.
  QObject::connect(&phone, &QProcess::readyReadStandardOutput, [&] { out += phone.readAllStandardOutput(); });
  phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  phone.start(QStringLiteral(QV_NODE),
              {QStringLiteral(QV_TEST_SOURCE_DIR) + "/web/poll-phone.mjs",
               QString("http://127.0.0.1:%1").arg(*model.hostedPort()), "phone-poll"});
  ASSERT_TRUE(runUntil([&] { return out.contains("JOINED"); }, std::chrono::seconds(60))) << out.toStdString();

  model.pollWiring().openPoll(PollDraft::quick("Ready for the demo?", {"Yes", "Later"}));
  ASSERT_TRUE(runUntil([&] { return out.contains("VOTED"); }, std::chrono::seconds(60))) << out.toStdString();
  EXPECT_TRUE(out.contains("VOTED Ready for the demo?")) << out.toStdString();
  // The phone's VOTED line and the presenter's tally arrive by separate routes, so the count needs
  // its own wait.
  ASSERT_TRUE(runUntil([&] { return model.polls().tally() && model.polls().tally()->total == 1; }));

  ASSERT_EQ(view->primaryAction()->text(), "Close poll");
  // Emitting the signal runs the connected slots directly, without a mouse event or a check that
  // the button is enabled.
  emit view->primaryAction()->clicked();
  ASSERT_TRUE(runUntil([&] { return out.contains("RESULTS"); }, std::chrono::seconds(60))) << out.toStdString();
  EXPECT_TRUE(out.contains("Yes")) << out.toStdString();
  // An exit code means something only after the process has ended.
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
  EXPECT_EQ(phone.exitCode(), 0) << out.toStdString();
  EXPECT_FALSE(model.polls().isOpen());
  // The phone has left by now, so the share of the room may be gone from the line.
  EXPECT_TRUE(view->statusText().startsWith("1 vote")) << view->statusText().toStdString();
  // Only the two ends of the line are compared, so it passes with or without a share between them.
  EXPECT_TRUE(view->statusText().endsWith(QString::fromUtf8("\u00B7 closed"))) << view->statusText().toStdString();
}
