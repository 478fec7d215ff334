// The enterprise caption pipeline live: an application model on the in-process relay, a two-channel
// file in place of an audio interface, one loopback Deepgram server per run answering every
// channel, and a phone reading the captions.

#include <QWebSocket>
#include <QWebSocketServer>

#include "App/AppModelFixture.h"
#include "Enterprise/Audio/MultiChannelEngine.h"
#include "Enterprise/EnterpriseModel.h"
#include "TestWav.h"

using namespace qv;
using namespace qv::test;

namespace {

// Answers each connection with one final result once it has had `after` audio frames.
class ScriptedDeepgram {
 public:
  // Listening on port 0 lets the system pick a free port, which url() reads back, so it is valid
  // only once this constructor has run. The text goes into the JSON unescaped and must not hold
  // quotes or backslashes.
  explicit ScriptedDeepgram(std::string text, int after = 8) : text_(std::move(text)), after_(after) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
      // One signal may stand for several waiting sockets, so the loop takes them until none is
      // left.
      while (QWebSocket* s = server_.nextPendingConnection()) {
        // Each connection has its own count, so one channel's frames do not bring forward the
        // reply to another.
        auto* count = new int(0);
        ++connections;
        QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [this, s, count](const QByteArray&) {
          // Testing for inequality lets exactly one message through: with after_ at 8, the eighth
          // frame gets the reply and the ninth and later ones do not.
          if (++*count != after_) return;
          s->sendTextMessage(QString::fromStdString(
              R"({"type":"Results","is_final":true,"speech_final":true,"channel":{"alternatives":[{"transcript":")" +
              text_ + R"("}]}})"));
        });
        // The count is freed with its connection. The socket is deleted later because this handler
        // still runs inside one of its signals.
        QObject::connect(s, &QWebSocket::disconnected, s, [s, count] {
          delete count;
          s->deleteLater();
        });
      }
    });
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) + "/v1/listen"; }
  int connections = 0;

 private:
  QWebSocketServer server_{"deepgram", QWebSocketServer::NonSecureMode};
  std::string text_;
  int after_;
};

class EnterpriseLiveTest : public AppModelTest {};

TEST_F(EnterpriseLiveTest, CaptionsCarryTheSpeakingChannelsLabel) {
  const std::string wav = dir.file("panel.wav").toStdString();
  // Anna speaks (a tone at -20 dBFS, level 0.7); Ben's microphone stays silent.
  ASSERT_TRUE(writeTestWav(wav, 48000, 3.0, {{440, -20}, {0}}));
  ScriptedDeepgram deepgram("hello there");

  UserDefaults entDefaults = UserDefaults::atPath(dir.file("enterprise.json"));
  EnterpriseModel::Environment env;
  // Channels are numbered from 0 here but shown from 1, so Ben on channel 1 has the origin "Ch 2"
  // below. Their ids are the labels in lower case.
  env.variables = {{"QUORVELLA_MULTICHANNEL", "0:Anna,1:Ben"},
                   {"QUORVELLA_STT", "deepgram"},
                   {"QUORVELLA_ENDPOINT_STT_DEEPGRAM", deepgram.url()},
                   {"QUORVELLA_KEY_PROVIDER_STT_DEEPGRAM", "test-key"},
                   {"QUORVELLA_AUDIO_FILE", wav}};
  env.defaults = &entDefaults;
  // The keychain has nothing to offer, so the key can only come from the variables above.
  env.keychain = [](std::string_view) { return std::optional<std::string>(); };
  EnterpriseModel enterprise(env);
  EXPECT_FALSE(enterprise.persist);

  std::unique_ptr<AppModel> model;
  // The lambda captures the still empty pointer by reference and dereferences it when called, so
  // it must not run before makeModel has filled model.
  makeEngine = [&] { return enterprise.makeEngine(*model); };
  captionSpeaker = [&] { return std::pair{enterprise.captionSpeaker(), enterprise.captionLang()}; };
  model = makeModel({{"QUORVELLA_TEST", "1"}});
  enterprise.attach(*model);
  localTalk(*model, "panel-talk", std::vector<std::string>{});
  // Capturing starts before going live, so that the line the engine writes at its start is caught.
  testing::internal::CaptureStderr();
  goLive(*model);
  TestAttendee phone(*model->hostedPort(), "panel-talk", "ann-000001", "en");

  // Waits for the finished segment, since volatile versions of the same text may reach the phone
  // first.
  const auto spoken = [&](const QJsonObject& f) {
    const QJsonObject s = f["segment"].toObject();
    return s["final"].toBool() && s["text"].toString() == "hello there";
  };
  ASSERT_TRUE(runUntil([&] { return phone.find("segment", spoken) != nullptr; }));
  const QJsonObject segment = (*phone.find("segment", spoken))["segment"].toObject();
  // Both channels get the same words back, so the text cannot tell them apart; the label must come
  // from the channel that is active.
  EXPECT_EQ(segment["speaker"].toString(), "Anna");
  EXPECT_EQ(enterprise.activeChannel(), "anna");
  ASSERT_TRUE(runUntil([&] { return enterprise.log().size() == 2; }));  // both channels' finals are logged
  EXPECT_EQ(deepgram.connections, 2);
  ASSERT_TRUE(enterprise.channels().count("ben"));
  EXPECT_EQ(enterprise.channels().at("anna").recognizer.text(), "Deepgram listening");
  EXPECT_NEAR(enterprise.channels().at("anna").level, 0.7, 0.02);
  EXPECT_EQ(enterprise.channels().at("ben").level, 0.0f);
  EXPECT_EQ(enterprise.channels().at("ben").origin, "Ch 2");

  // The trace is read after the stop, which must also clear the active channel and return the
  // recognizer to idle.
  runTask(model->stopTranscription());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quorvella-ent: engine: 2 local channel(s) via deepgram, 0 node channel(s)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("quorvella-ent: ACTIVE anna [Anna]\n"), std::string::npos);
  EXPECT_NE(err.find("quorvella-ent: FINAL [Anna] hello there\n"), std::string::npos);
  EXPECT_EQ(err.find("test-key"), std::string::npos);  // keys never reach a trace
  EXPECT_EQ(enterprise.activeChannel(), std::nullopt);
  EXPECT_EQ(enterprise.channels().at("anna").recognizer, RecognizerState::idle());
}

}  // namespace
