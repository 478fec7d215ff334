// A scripted phone for the companion link, for tests that drive the application: it finds this
// computer through Bonjour or takes an invitation URL, pairs over the local link or through the
// relay, sends a script of JSON lines and prints every frame it receives, one line each:
//   state ready | state closed | state failed: <message>
//   text <the JSON message>
//   binary <byte count>
// Script lines: a phone message as JSON (sent as it is, after checking it reads as one), or one
// of {"wait": <ms>}, {"expect": "<host message case>"}, {"binary": "<Base64>"}, {"close": {}}.
// A script on standard input is taken line by line as it comes, so a test can hold the phone
// paired and send it more later; the phone ends once the input has ended and the script has run.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"

using namespace qv;
using namespace qv::companion;

namespace {

void out(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "companion-phone: %s\n", why.c_str());
  std::exit(2);
}

std::optional<CompanionPairing::Invite> readInvite(const QString& text) {
  const QUrl url(text);
  if (url.scheme() != "quorvella-companion" || url.host() != "pair") return std::nullopt;
  const QUrlQuery q(url);
  CompanionPairing::Invite invite;
  invite.host = q.queryItemValue("h", QUrl::FullyDecoded).toStdString();
  bool ok = false;
  const uint port = q.queryItemValue("p").toUInt(&ok);
  if (!ok || port > 65535) return std::nullopt;
  invite.port = static_cast<std::uint16_t>(port);
  invite.code = q.queryItemValue("c", QUrl::FullyDecoded).toStdString();
  invite.name = q.queryItemValue("n", QUrl::FullyDecoded).toStdString();
  if (q.hasQueryItem("j")) invite.joinURL = q.queryItemValue("j", QUrl::FullyDecoded).toStdString();
  return invite;
}

// The input's reader may still wait on it: the run ends without tearing down the phone under it.
[[noreturn]] void runAndExit(QCoreApplication& app) {
  const int rc = app.exec();
  std::fflush(stdout);
  std::_Exit(rc);
}

class Phone : public QObject {
 public:
  Phone(std::vector<std::string> script, int timeoutMs, bool more)
      : script_(std::move(script)), timeoutMs_(timeoutMs), ended_(!more) {}

  // A further script line, or the end of the input.
  void add(std::string line) {
    script_.push_back(std::move(line));
    if (std::exchange(waiting_, false)) next();
  }
  void end() {
    ended_ = true;
    if (std::exchange(waiting_, false)) next();
  }

  void run(CompanionChannelPtr channel) {
    channel_ = std::move(channel);
    channel_->onText = [this](const std::string& t) {
      out("text " + t);
      try {
        if (expecting_ && CompanionCodec::decode<HostMessage>(t).caseName() == *expecting_) {
          expecting_.reset();
          next();
        }
      } catch (const json::DecodingError&) {
      }
    };
    channel_->onBinary = [](const std::string& b) { out("binary " + std::to_string(b.size())); };
    channel_->onLog = [](const std::string& l) { std::fprintf(stderr, "companion-phone: %s\n", l.c_str()); };
    channel_->onState = [this](const CompanionLinkState& s) {
      using K = CompanionLinkState::Kind;
      if (s.kind == K::connecting) return;
      out(s.kind == K::ready ? "state ready" : s.kind == K::closed ? "state closed" : "state failed: " + s.message);
      if (s.kind == K::ready) next();
      if (s.kind == K::closed) QCoreApplication::exit(at_ >= script_.size() ? 0 : 1);
      if (s.kind == K::failed) QCoreApplication::exit(1);
    };
    channel_->start();
  }

 private:
  void next() {
    while (at_ < script_.size()) {
      const std::string line = script_[at_++];
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      json::Json j;
      try {
        j = json::parse(line);
      } catch (const json::DecodingError& e) {
        fail("script line " + std::to_string(at_) + " is not JSON: " + e.what());
      }
      if (j.is_object() && j.contains("wait")) {
        QTimer::singleShot(j["wait"].get<int>(), this, [this] { next(); });
        return;
      }
      if (j.is_object() && j.contains("expect")) {
        expecting_ = j["expect"].get<std::string>();
        const std::size_t step = at_;
        QTimer::singleShot(timeoutMs_, this, [this, step] {
          if (expecting_ && at_ == step) fail("no \"" + *expecting_ + "\" message within the time-out");
        });
        return;
      }
      if (j.is_object() && j.contains("binary")) {
        channel_->sendBinary(codec::readBytes(j["binary"]));
        continue;
      }
      if (j.is_object() && j.contains("close")) {
        channel_->close();
        return;
      }
      try {
        (void)CompanionCodec::decode<PhoneMessage>(line);
      } catch (const json::DecodingError& e) {
        fail("script line " + std::to_string(at_) + " is no phone message: " + e.what());
      }
      channel_->sendText(line);
    }
    if (!ended_) {
      waiting_ = true;
      return;
    }
    // The script is done: let the last answers arrive, then end.
    QTimer::singleShot(300, this, [this] { channel_->close(); });
  }

  std::vector<std::string> script_;
  std::size_t at_ = 0;
  int timeoutMs_;
  std::optional<std::string> expecting_;
  CompanionChannelPtr channel_;
  bool ended_;
  bool waiting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Scripted companion phone (test tool).");
  parser.addHelpOption();
  parser.addOption({"invite", "Pair with the invitation URL of the QR code.", "url"});
  parser.addOption({"browse", "Find this computer through Bonjour (first service, or the one with this name).", "name"});
  parser.addOption({"host", "Address of the companion listener.", "host"});
  parser.addOption({"port", "Port of the companion listener.", "port"});
  parser.addOption({"code", "The pairing code (overrides the invitation's).", "code"});
  parser.addOption({"join", "The room's join link, for the relay (overrides the invitation's).", "url"});
  parser.addOption({"via", "\"local\" (default) or \"relay\".", "link", "local"});
  parser.addOption({"script", "File of JSON lines to send; \"-\" for standard input.", "file"});
  parser.addOption({"timeout", "Seconds to wait for anything before giving up (default 30).", "s", "30"});
  parser.process(app);

  CompanionPairing::Invite invite;
  if (parser.isSet("invite")) {
    const auto read = readInvite(parser.value("invite"));
    if (!read) fail("that is no companion invitation URL");
    invite = *read;
  }
  if (parser.isSet("host")) invite.host = parser.value("host").toStdString();
  if (parser.isSet("port")) invite.port = static_cast<std::uint16_t>(parser.value("port").toUInt());
  if (parser.isSet("code")) invite.code = parser.value("code").toStdString();
  if (parser.isSet("join")) invite.joinURL = parser.value("join").toStdString();
  if (invite.code.empty()) fail("no pairing code (give --invite or --code)");

  std::vector<std::string> script;
  const bool fromInput = parser.value("script") == "-";
  if (parser.isSet("script") && !fromInput) {
    const std::string path = parser.value("script").toStdString();
    std::ifstream file(path);
    if (!file) fail("the script " + path + " cannot be read");
    for (std::string line; std::getline(file, line);) script.push_back(line);
  }
  const int timeoutMs = parser.value("timeout").toInt() * 1000;
  QTimer::singleShot(timeoutMs * 4, &app, [] { fail("the run took too long"); });

  Phone phone(std::move(script), timeoutMs, fromInput);
  if (fromInput) {
    std::thread([&phone] {
      for (std::string line; std::getline(std::cin, line);)
        QMetaObject::invokeMethod(&phone, [&phone, line] { phone.add(line); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(&phone, [&phone] { phone.end(); }, Qt::QueuedConnection);
    }).detach();
  }

  const bool viaRelay = parser.value("via") == "relay";
  if (viaRelay) {
    if (!invite.joinURL) fail("no join link for the relay (give --join or an invitation with one)");
    const auto target = CompanionRelayTarget::fromJoinURL(*invite.joinURL);
    if (!target) fail("the join link names no relay room");
    auto channel = RelayCompanionChannel::make(*target, invite.code);
    channel->deadline = std::chrono::milliseconds(timeoutMs);
    phone.run(channel);
    runAndExit(app);
  }

  CompanionBrowser browser;
  bool connected = false;
  const std::string wanted = parser.value("browse").toStdString();
  const auto connectLocal = [&] {
    auto channel = LocalCompanionChannel::connectTo(invite.host, invite.port, invite.code);
    channel->handshakeTimeout = std::chrono::milliseconds(timeoutMs);
    phone.run(channel);
  };
  if (parser.isSet("browse")) {
    browser.onError = [](const std::string& e) { fail(e); };
    browser.onResults = [&](const std::vector<CompanionBrowser::Found>& found) {
      for (const auto& f : found) {
        if (connected || (!wanted.empty() && f.name != wanted)) continue;
        connected = true;
        invite.host = f.host;
        invite.port = f.port;
        out("found " + f.name + " at " + f.host + ":" + std::to_string(f.port));
        connectLocal();
      }
    };
    if (!browser.start()) return 2;
  } else {
    if (invite.host.empty() || invite.port == 0) fail("no listener address (give --invite, --browse or --host and --port)");
    connectLocal();
  }
  runAndExit(app);
}
