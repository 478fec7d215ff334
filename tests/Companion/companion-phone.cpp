// A scripted phone for the companion link, for tests that drive the application: it finds this
// computer through Bonjour or takes an invitation URL, pairs over the local link or through the
// relay, sends a script of JSON lines and prints every frame it receives, one line each:
//   state ready | state closed | state failed: <message>
//   text <the JSON message>
//   binary <byte count>
//   mic on | mic off <audio messages sent so far>
// Script lines: a phone message as JSON (sent as it is, after checking it reads as one), or one
// of {"wait": <ms>}, {"expect": "<host message case>"}, {"binary": "<Base64>"}, {"close": {}}.
// An expected message may have come already, while the script waited for its next line: one
// received since the phone last sent anything counts.
// A script on standard input is taken line by line as it comes, so a test can hold the phone
// paired and send it more later; the phone ends once the input has ended and the script has run.
// With --mic the phone's microphone is a tone or an audio file, captured at its own pace and sent
// through the audio uplink while this computer wants it (micAudio true), until it says otherwise
// or the link ends.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "Platform/Audio/AudioFilePlayer.h"
#include "Shared/Companion/CompanionAudio.h"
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

// The microphone: the next stretch of captured audio (none for a stretch of silence, as when a
// file rewinds), and how long each stretch lasts.
struct Microphone {
  std::function<audio::PcmBufferPtr()> next;
  double seconds = 0;
};

// A sine at half scale on every channel, in 10 ms stretches.
Microphone tone(double hz, audio::AudioFormat format) {
  const auto frames = static_cast<std::size_t>(std::lround(format.sampleRate / 100));
  auto made = std::make_shared<std::int64_t>(0);
  return {[=] {
            auto b = std::make_shared<audio::PcmBuffer>();
            b->format = format;
            b->samples.reserve(frames * std::size_t(format.channelCount));
            for (std::size_t i = 0; i < frames; ++i) {
              const double t = double((*made)++) / format.sampleRate;
              const auto v = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * t));
              for (int c = 0; c < format.channelCount; ++c) b->samples.push_back(v);
            }
            return audio::PcmBufferPtr(b);
          },
          double(frames) / format.sampleRate};
}

Microphone file(const std::string& path) {
  auto player = std::make_shared<audio::AudioFilePlayer>(path);
  return {[player] { return player->tick(); }, double(player->framesPerTick()) / player->format().sampleRate};
}

class Phone : public QObject {
 public:
  Phone(std::vector<std::string> script, int timeoutMs, bool more, std::optional<Microphone> mic)
      : script_(std::move(script)), timeoutMs_(timeoutMs), ended_(!more), mic_(std::move(mic)) {
    uplink_.onFrame = [this](std::string message) { channel_->sendBinary(message); };
    capture_.setInterval(10);
    QObject::connect(&capture_, &QTimer::timeout, this, [this] { capture(); });
  }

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
        const HostMessage message = CompanionCodec::decode<HostMessage>(t);
        if (const auto* audio = std::get_if<HostMessage::MicAudio>(&message.value)) audio->wanted ? startMic() : stopMic();
        if (expecting_ && message.caseName() == *expecting_) {
          expecting_.reset();
          next();
        } else if (!expecting_) {
          unread_.emplace_back(message.caseName());
        }
      } catch (const json::DecodingError&) {
      }
    };
    channel_->onBinary = [](const std::string& b) { out("binary " + std::to_string(b.size())); };
    channel_->onLog = [](const std::string& l) { std::fprintf(stderr, "companion-phone: %s\n", l.c_str()); };
    channel_->onState = [this](const CompanionLinkState& s) {
      using K = CompanionLinkState::Kind;
      if (s.kind == K::connecting) return;
      if (s.kind != K::ready) stopMic();
      out(s.kind == K::ready ? "state ready" : s.kind == K::closed ? "state closed" : "state failed: " + s.message);
      if (s.kind == K::ready) next();
      // The socket writes what was sent last while it closes: let it before the program ends.
      if (s.kind == K::closed) {
        const int rc = at_ >= script_.size() ? 0 : 1;
        QTimer::singleShot(200, this, [rc] { QCoreApplication::exit(rc); });
      }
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
        const std::string want = j["expect"].get<std::string>();
        if (const auto seen = std::find(unread_.begin(), unread_.end(), want); seen != unread_.end()) {
          unread_.erase(unread_.begin(), seen + 1);
          continue;
        }
        expecting_ = want;
        const std::size_t step = at_;
        QTimer::singleShot(timeoutMs_, this, [this, step] {
          if (expecting_ && at_ == step) fail("no \"" + *expecting_ + "\" message within the time-out");
        });
        return;
      }
      if (j.is_object() && j.contains("binary")) {
        unread_.clear();
        channel_->sendBinary(codec::readBytes(j["binary"]));
        continue;
      }
      if (j.is_object() && j.contains("close")) {
        stopMic();
        channel_->close();
        return;
      }
      try {
        (void)CompanionCodec::decode<PhoneMessage>(line);
      } catch (const json::DecodingError& e) {
        fail("script line " + std::to_string(at_) + " is no phone message: " + e.what());
      }
      unread_.clear();
      channel_->sendText(line);
    }
    if (!ended_) {
      waiting_ = true;
      return;
    }
    // The script is done: the microphone stops; let the last answers arrive, then end.
    stopMic();
    QTimer::singleShot(300, this, [this] { channel_->close(); });
  }

  void startMic() {
    if (!mic_ || capture_.isActive()) return;
    captured_ = 0;
    clock_.start();
    capture_.start();
    out("mic on");
  }
  // What was captured and not yet sent goes out as the last, shorter message.
  void stopMic() {
    if (!capture_.isActive()) return;
    capture_.stop();
    uplink_.flush();
    out("mic off " + std::to_string(uplink_.framesSent()));
  }
  // Everything the microphone has captured by now, stretch by stretch.
  void capture() {
    while (double(captured_) * mic_->seconds <= double(clock_.elapsed()) / 1000.0) {
      ++captured_;
      if (const audio::PcmBufferPtr b = mic_->next(); b && !uplink_.append(*b)) fail("the microphone's audio cannot be converted");
    }
  }

  std::vector<std::string> script_;
  std::size_t at_ = 0;
  int timeoutMs_;
  std::optional<std::string> expecting_;
  std::vector<std::string> unread_;  // cases received since the phone last sent, none expected then
  CompanionChannelPtr channel_;
  bool ended_;
  bool waiting_ = false;
  std::optional<Microphone> mic_;
  CompanionAudioUplink uplink_;
  QTimer capture_;
  QElapsedTimer clock_;
  std::int64_t captured_ = 0;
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
  parser.addOption({"mic", "The microphone: \"tone:<Hz>\" or an audio file.", "source"});
  parser.addOption({"mic-format", "The tone's capture format, <rate>:<channels> (default 48000:1).", "format", "48000:1"});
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

  std::optional<Microphone> mic;
  if (parser.isSet("mic")) {
    const QString source = parser.value("mic");
    if (source.startsWith("tone:")) {
      const QStringList f = parser.value("mic-format").split(':');
      bool okHz = false, okRate = false, okChannels = false;
      const double hz = source.mid(5).toDouble(&okHz);
      const audio::AudioFormat format{f.value(0).toDouble(&okRate), f.value(1).toInt(&okChannels)};
      if (!okHz || !(hz > 0) || f.size() != 2 || !okRate || !okChannels || !format.isValid())
        fail("the tone needs a frequency and a format such as 48000:1");
      mic = tone(hz, format);
    } else {
      try {
        mic = file(source.toStdString());
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
  }

  Phone phone(std::move(script), timeoutMs, fromInput, std::move(mic));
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
