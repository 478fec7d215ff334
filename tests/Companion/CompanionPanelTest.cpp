// The companion panel drawn offscreen for a live host: its title, the spaced code, and a QR code
// that a real reader (zbarimg) reads back as the host's invitation.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "Companion/CompanionHost.h"
#include "Companion/CompanionPanel.h"
#include "Top/AppModelFixture.h"

namespace qv::test {
namespace {

class CompanionPanelTest : public AppModelTest {};

QString texts(const QWidget& w) {
  QString all;
  for (const QLabel* l : w.findChildren<QLabel*>()) all += l->text() + "\n";
  return all;
}

TEST_F(CompanionPanelTest, ShowsTheCodeAndAQRCodeOfTheInvitation) {
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_COMPANION_CODE", "123456"},
                          {"QUORVELLA_COMPANION_PORT", "0"}, {"QUORVELLA_COMPANION_NAME", "Stage laptop"},
                          {"QUORVELLA_COMPANION_PANEL", "0"}});
  goLive(*model);
  CompanionHost& host = model->companions();
  ASSERT_TRUE(host.running());
  CompanionPanel panel(host);
  EXPECT_TRUE(texts(panel).contains("Companion phones"));
  EXPECT_TRUE(texts(panel).contains("123 456"));
  EXPECT_TRUE(texts(panel).contains("No phones paired yet."));
  const QString png = dir.file("panel.png");
  ASSERT_TRUE(panel.grab().save(png));

  const QString zbar = QStandardPaths::findExecutable("zbarimg");
  if (zbar.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  QProcess reader;
  reader.start(zbar, {"--raw", "-q", png});
  ASSERT_TRUE(reader.waitForFinished(30'000));
  EXPECT_EQ(reader.readAllStandardOutput().trimmed().toStdString(), host.invite()->url());

  // "New code" draws another code and the panel shows it.
  const std::string old = host.code();
  for (QPushButton* b : panel.findChildren<QPushButton*>())
    if (b->text() == "New code") b->click();
  ASSERT_TRUE(runUntil([&] { return host.code() != old && host.running(); }));
  EXPECT_TRUE(texts(panel).contains(CompanionPanel::spacedCode(host.code())));
}

}  // namespace
}  // namespace qv::test
