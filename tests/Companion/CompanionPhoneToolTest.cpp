/*
 * Runs the command-line phone tool against a real host in this process, once over a direct local
 * link and once through an embedded relay. Both tests feed it the same script on standard input
 * and check what it prints. The host side is one shared responder that is attached to a channel as
 * it arrives, so the tests differ in how the connection is made. The listener or relay has to be
 * started first, because its port goes into the tool's arguments.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "CompanionModelFixture.h"
#include "support/EventLoop.h"

namespace qv::companion {
namespace {

using namespace std::chrono_literals;
using qv::test::PhoneToolRun;
using qv::test::runPhoneTool;
using qv::test::runUntil;

// The line breaks sit in ordinary literals because a raw string would pass \n on as two
// characters. Each expect line names the reply to the message before it.
const QString script =
    R"({"hello":{"deviceId":"tool-1","name":"Script","model":"cli","roles":["remote"],"protocolVersion":1}})"
    "\n{\"expect\":\"welcome\"}\n"
    R"({"command":{"_0":{"nextSlide":{}}}})"
    "\n{\"expect\":\"ack\"}\n";

// This computer's side of the script: welcome for hello, ack for a command.
void answer(const CompanionChannelPtr& channel) {
  // The handler is stored in the channel itself, so capturing the shared pointer would make the
  // channel own itself and never be freed. The tests keep it alive in their channels vector.
  std::weak_ptr<CompanionChannel> weak = channel;
  channel->onText = [weak](const std::string& text) {
    auto c = weak.lock();
    if (!c) return;
    const auto message = CompanionCodec::decode<PhoneMessage>(text);
    if (std::holds_alternative<PhoneMessage::Hello>(message.value)) c->send(HostMessage{HostMessage::Welcome{"Desk", 1}});
    if (const auto* cmd = std::get_if<PhoneMessage::Command>(&message.value))
      c->send(HostMessage{HostMessage::Ack{cmd->command, true, "Slide 2/9"}});
  };
  // Started after the handler is set, so the first hello can't arrive unanswered.
  channel->start();
}

// A non-zero exit code is a non-fatal failure, so the output still comes back and the caller's
// checks add to the report.
QString runTool(const QStringList& args) {
  const PhoneToolRun run = runPhoneTool(args, script.toStdString());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return QString::fromStdString(run.out);
}

TEST(CompanionPhoneTool, RunsAScriptOverTheLocalLink) {
  CompanionListener listener;
  std::vector<CompanionChannelPtr> channels;
  listener.onChannel = [&](CompanionChannelPtr c) {
    channels.push_back(c);
    answer(c);
  };
  const std::uint16_t port = listener.start("482913", 0);
  const CompanionPairing::Invite invite{"127.0.0.1", port, "482913", "Desk", std::nullopt};
  const QString out = runTool({"--invite", QString::fromStdString(invite.url())});
  EXPECT_TRUE(out.startsWith("state ready\n")) << out.toStdString();
  EXPECT_TRUE(out.contains(R"(text {"welcome":{"hostName":"Desk","protocolVersion":1}})")) << out.toStdString();
  // The codec escapes slashes, so the note "Slide 2/9" is printed with \/ in it.
  EXPECT_TRUE(out.contains(R"("note":"Slide 2\/9")")) << out.toStdString();
}

TEST(CompanionPhoneTool, RunsAScriptThroughTheRelay) {
  relay::EmbeddedRelay::Options options;
  options.creationKey = "";
  relay::EmbeddedRelay relay(options);
  const std::uint16_t port = relay.start().get();
  QNetworkAccessManager net;
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/api/rooms").arg(port)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = net.post(request, R"({"slug":"tool-room","presenterToken":"tool-token-0123456789"})");
  // The room has to exist before the host joins it, so a failed request ends the test here.
  ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
  ASSERT_EQ(reply->error(), QNetworkReply::NoError);

  const std::string join = "http://127.0.0.1:" + std::to_string(port) + "/m/tool-room";
  RelayCompanionHost host(*CompanionRelayTarget::fromJoinURL(join), "tool-token-0123456789", "482913");
  std::vector<CompanionChannelPtr> channels;
  host.onChannel = [&](CompanionChannelPtr c) {
    channels.push_back(c);
    answer(c);
  };
  host.start();
  // The code is typed with a space, while the host was given it without one; the two still have to
  // match.
  const QString out = runTool({"--via", "relay", "--join", QString::fromStdString(join), "--code", "482 913"});
  EXPECT_TRUE(out.startsWith("state ready\n")) << out.toStdString();
  EXPECT_TRUE(out.contains(R"("ok":true)")) << out.toStdString();
  host.stop();
  relay.stop();
}

}  // namespace
}  // namespace qv::companion
