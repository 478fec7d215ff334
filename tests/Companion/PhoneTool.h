#pragma once

// The companion-phone tool run on a script, and the script of a remote that pairs and presses
// Next.

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"
#include "support/EventLoop.h"

namespace qv::test {

// How the companion-phone tool ended and what it printed, run with `args` on `script` (its
// standard input) until it ends: the tool gives up after `timeoutSeconds`, the test waits three
// times as long.
struct PhoneToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline PhoneToolRun runPhoneTool(const QStringList& args, const std::string& script, int timeoutSeconds = 20) {
  QProcess tool;
  tool.start(COMPANION_PHONE, args + QStringList{"--script", "-", "--timeout", QString::number(timeoutSeconds)});
  EXPECT_TRUE(tool.waitForStarted(10'000));
  tool.write(QByteArray::fromStdString(script));
  tool.closeWriteChannel();
  EXPECT_TRUE(runUntil([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(3 * timeoutSeconds)));
  return {tool.exitCode(), tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
}

// Ana's phone as remote and display: its hello, the welcome and then `firstUpdate` ("state",
// "slides") expected, Next pressed and its acknowledgement expected.
inline std::string nextSlideScript(const std::string& firstUpdate) {
  using companion::CompanionCodec;
  using companion::CompanionRole;
  using companion::PhoneMessage;
  using companion::RemoteCommand;
  return CompanionCodec::encode(PhoneMessage{PhoneMessage::Hello{"P", "Ana", "Bars phone",
                                                                 {CompanionRole::remote, CompanionRole::display}, 1}}) +
         "\n{\"expect\": \"welcome\"}\n{\"expect\": \"" + firstUpdate + "\"}\n" +
         CompanionCodec::encode(PhoneMessage{PhoneMessage::Command{RemoteCommand::simple(RemoteCommand::Kind::nextSlide)}}) +
         "\n{\"expect\": \"ack\"}\n";
}

}  // namespace qv::test
