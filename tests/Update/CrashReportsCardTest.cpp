/*
 * Shows the settings card for crash reports on a real reporter and checks that it follows the
 * reporter's state. Stored reports, the opt-in and the server address are changed in turn, and
 * after each change the event loop runs until the card has caught up. Widgets are found by object
 * name, and the order of the steps matters, since each builds on the reports and settings left by
 * the one before.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "Platform/Defaults/UserDefaults.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StatusViews.h"
#include "Update/CrashReporter.h"
#include "Update/CrashReportsCard.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

TEST(CrashReportsCard, FollowsThePendingReportsAndTheOptIn) {
  EXPECT_EQ(settings::crashWaitingText(0), "No crash reports waiting.");
  EXPECT_EQ(settings::crashWaitingText(1), "1 crash report waiting on this computer.");
  EXPECT_EQ(settings::crashWaitingText(3), "3 crash reports waiting on this computer.");

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  CrashReporter::Options o;
  o.folder = dir.file("reports");
  o.captureFolder = dir.file("capture").toStdString();
  o.defaults = &defaults;
  o.builtInEndpoint = "";  // this build has no collector
  CrashReporter reporter(o);
  std::unique_ptr<QWidget> card(settings::crashReportsCard(reporter));
  card->resize(640, 400);
  card->show();
  // Looks the line up anew on each call, because the card's children come and go as its state
  // changes and a kept pointer could go stale.
  auto waiting = [&] { return card->findChild<style::StatusLine*>("crashWaiting"); };
  ASSERT_TRUE(waiting());
  EXPECT_EQ(waiting()->text(), "No crash reports waiting.");
  EXPECT_EQ(waiting()->tone(), style::StatusLine::Tone::ok);
  EXPECT_FALSE(card->findChild<style::PillButton*>("crashSend"));

  // Each call is a delivery of its own and makes one file, hence the 2 expected below.
  reporter.store({nlohmann::json::object()});
  reporter.store({nlohmann::json::object()});
  ASSERT_TRUE(runUntil([&] { return waiting() && waiting()->text().startsWith("2 "); }));
  EXPECT_EQ(waiting()->tone(), style::StatusLine::Tone::info);
  auto* send = card->findChild<style::PillButton*>("crashSend");
  ASSERT_TRUE(send);
  EXPECT_FALSE(send->isEnabled());  // not opted in
  auto* toggle = card->findChild<QCheckBox*>("crashOptIn");
  ASSERT_TRUE(toggle);
  // Goes through the check box's own signals, so it also proves that the box is connected to the
  // reporter and its stored setting.
  toggle->setChecked(true);
  EXPECT_TRUE(reporter.enabled());
  EXPECT_EQ(defaults.value("QVCrashReportsOptIn"), nlohmann::json(true));
  // Without a collector the card says so, and there is nothing to press.
  auto note = [&] { return card->findChild<style::TextBlock*>("crashNotConfigured"); };
  ASSERT_TRUE(runUntil([&] { return note() != nullptr; }));
  EXPECT_EQ(note()->text(), settings::crashNotConfiguredText());
  EXPECT_TRUE(note()->text().startsWith("Sending is not configured: this build has no crash collector"));
  // The opt-in alone does not enable the button; an endpoint is needed as well.
  EXPECT_FALSE(card->findChild<style::PillButton*>("crashSend")->isEnabled());

  defaults.set("QVCrashEndpoint", "https://127.0.0.1:9/v1/crash");
  // A new report follows the changed setting and gives the card a reason to refresh.
  reporter.store({nlohmann::json::object()});
  ASSERT_TRUE(runUntil([&] {
    auto* s = card->findChild<style::PillButton*>("crashSend");
    return s && s->isEnabled() && !note();
  }));

  // Emits the signal directly, which runs the connected code without a simulated mouse click.
  emit card->findChild<style::PillButton*>("crashDelete")->clicked();
  ASSERT_TRUE(runUntil([&] { return waiting() && waiting()->text() == "No crash reports waiting."; }));
  EXPECT_TRUE(QDir(dir.file("reports")).entryList(QDir::Files).isEmpty());
}
