// A phone in Chromium (the attendee web app the in-process relay serves) asks in a Catalan room
// and reads the presenter's English reply translated into Catalan by Apertium.

#include <QDir>
#include <QProcess>

#include "App/AppModelFixture.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "QA/QnaModel.h"
#include "support/RunTask.h"

using namespace qv;
using namespace qv::test;

// The test follows the phone through its standard output, where ASKED and REPLY mark how far it
// has got, and at the end through its exit code.
TEST_F(AppModelTest, PhoneInChromiumAsksAndReadsTheReplyInCatalan) {
  if (!QFile::exists("/usr/bin/chromium")) GTEST_SKIP() << "needs Debian's chromium";
  if (!QDir(QStringLiteral(QV_TEST_SOURCE_DIR) + "/node_modules/playwright-core").exists())
    GTEST_SKIP() << "needs the test tree's node packages (tests/node_modules)";
  if (translation->status("en", "ca") != PairStatus::installed) GTEST_SKIP() << "needs the apertium-eng-cat pair";
  webAppDir = QV_WEB_ATTENDEE_DIR;
  systemTime = true;
  auto model = makeModel();
  localTalk(*model, "phone-qna", {"es", "ca"});
  goLive(*model);

  QProcess phone;
  QByteArray out;
  // The chunks are gathered while runUntil turns the event loop, so the waits below see the output
  // grow.
  QObject::connect(&phone, &QProcess::readyReadStandardOutput, [&] { out += phone.readAllStandardOutput(); });
  // Standard error goes straight to the test's own, which keeps browser noise out of the text cut
  // from out after REPLY.
  phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const std::string asked = "Will the slides be shared?";
  phone.start(QStringLiteral(QV_NODE), {QStringLiteral(QV_TEST_SOURCE_DIR) + "/web/qna-phone.mjs",
                                        QString("http://127.0.0.1:%1").arg(*model->hostedPort()), "phone-qna",
                                        QString::fromStdString(asked)});
  ASSERT_TRUE(runUntil([&] { return out.contains("ASKED"); }, std::chrono::seconds(90))) << out.toStdString();
  // ASKED reports the phone's side; the question still has to reach the model through the relay,
  // hence a second wait.
  ASSERT_TRUE(runUntil([&] {
    for (const QuestionFull& q : model->questions())
      if (q.original == asked) return true;
    return false;
  }));
  QuestionFull question;
  for (const QuestionFull& q : model->questions())
    if (q.original == asked) question = q;

  model->qna().reply(question, "Yes, the slides will be shared after the talk.");
  ASSERT_TRUE(runUntil([&] { return out.contains("REPLY"); }, std::chrono::seconds(60))) << out.toStdString();
  // The chunk that brought REPLY may stop in mid-line, so the text is cut out after the process
  // has ended.
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
  EXPECT_EQ(phone.exitCode(), 0) << out.toStdString();
  // Six is the length of "REPLY " with its space; whatever follows counts as the reply.
  const QString shown = QString::fromUtf8(out.mid(out.indexOf("REPLY ") + 6)).trimmed();
  const auto catalan = runTask(translation->session("en", "ca")->translate("Yes, the slides will be shared after the talk."));
  ASSERT_TRUE(catalan.has_value());
  EXPECT_EQ(shown.toStdString(), *catalan) << out.toStdString();
  // Had the translator handed back its input, the comparison above would still pass; this one
  // would not.
  EXPECT_NE(shown.toStdString(), "Yes, the slides will be shared after the talk.");
}
