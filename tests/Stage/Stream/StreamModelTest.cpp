// The stream model's settings and its browser-source feed through the real in-process relay,
// read back by a browser source's own socket and its JSON snapshot.

#include <algorithm>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include "AppModelFixture.h"
#include "Captions/CaptionPipeline.h"
#include "Stage/StageWiring.h"
#include "Companion/CompanionHost.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Stage/StageStreamKey.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageBridge.h"
#include "Stage/Stream/StreamModel.h"

using namespace qv;
using namespace qv::test;

namespace {

using Settings = StreamModel::Settings;

// A browser source of the room: its socket, with every frame it was sent and how it closed.
class StageSocket {
 public:
  // Both handlers are connected before the socket opens, so a frame or a close that comes early is
  // still recorded. They write into this object through the captured pointer, so it has to stay in
  // place while the socket lives.
  StageSocket(std::uint16_t port, const std::string& slug, const std::string& key) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { frames.push_back(json::parse(text.toStdString())); });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] {
      closeCode = int(socket_.closeCode());
      closeReason = socket_.closeReason().toStdString();
    });
    socket_.open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(port) + "/ws?room=" + slug +
                                             "&role=stage&key=" + key + "&mode=full&v=2")));
  }
  // A frame without a "type" field reads as an empty type, so it is passed over instead of raising
  // an error.
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& f : frames) n += f.value("type", "") == type;
    return n;
  }
  // Kept in order of arrival: the relay test compares positions in this list to tell which
  // document came first.
  std::vector<json::Json> frames;
  // Empty until the socket disconnects, so having a value is itself the sign that the connection
  // closed.
  std::optional<int> closeCode;
  std::string closeReason;

 private:
  // Declared last and so destroyed first: should a handler run while the socket is torn down, the
  // members it writes to still exist.
  QWebSocket socket_;
};

// Turns Qt's asynchronous request into a blocking one by waiting until the reply has finished. A
// request that gets no HTTP answer at all, such as a refused connection, has no status attribute
// and comes back as status 0.
std::pair<int, std::string> httpGet(const std::string& url) {
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(QString::fromStdString(url))};
  // A stalled transfer is aborted after 30 seconds, which also finishes the reply, so a silent
  // server ends as a failed status.
  request.setTransferTimeout(30'000);
  QNetworkReply* reply = manager.get(request);
  runUntil([&] { return reply->isFinished(); });
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const std::string body = reply->readAll().toStdString();
  reply->deleteLater();
  return {status, body};
}
int httpStatus(const std::string& url) { return httpGet(url).first; }

class StreamModelTest : public AppModelTest {
 protected:
  // The factory is registered through a static call and outlives a single test, so TearDown puts
  // an empty one back for the tests that follow. SetUp runs before the test body, so the factory
  // is in place when makeModel is called.
  void SetUp() override { StageWiring::setStageFactory(&StageBridge::make); }
  void TearDown() override { StageWiring::setStageFactory({}); }

  // The environment is handed in as a value, so a test decides which variables the stream sees.
  // Settings go to the fixture's defaults, where the tests can plant and inspect them.
  std::unique_ptr<StreamModel> streamFor(AppModel& model, Environment env) {
    StreamModel::Options o;
    o.defaults = &defaults;
    return std::make_unique<StreamModel>(model, std::move(env), o);
  }
};

// Each row pairs stored settings and environment variables with the settings they should give.
// Setting QUORVELLA_STREAM or QUORVELLA_STREAM_MODE turns persisting off, even when the value is
// unusable: "Overlay" with a capital leaves the default mode, yet persists is false.
// QUORVELLA_NO_MIC alone leaves it on. An unknown stored mode falls back to full without losing
// the browser switch beside it.
TEST_F(StreamModelTest, SettingsLoadKeyByKeyAndFromTheEnvironment) {
  auto model = makeModel();
  const struct {
    const char* name;
    std::optional<json::Json> stored;
    Environment env;
    Settings expected;
    bool persists;
  } cases[] = {
      {"nothing stored", std::nullopt, {}, Settings{}, true},
      {"mode and ndi only", json::Json{{"mode", "overlay"}, {"ndi", true}}, {}, Settings{StreamMode::overlay, false, false, true, false}, true},
      {"unknown mode", json::Json{{"mode", "wide"}, {"browser", true}}, {}, Settings{StreamMode::full, true, false, false, false}, true},
      {"not an object", json::Json::array({1, 2}), {}, Settings{}, true},
      {"mixed-case list", json::Json{{"programAudio", true}}, {{"QUORVELLA_STREAM", "Browser, VCAM"}},
       Settings{StreamMode::full, true, true, false, false}, false},
      {"one", std::nullopt, {{"QUORVELLA_STREAM", "1"}}, Settings{StreamMode::full, true, false, false, false}, false},
      {"mode with a capital", std::nullopt, {{"QUORVELLA_STREAM_MODE", "Overlay"}}, Settings{}, false},
      {"mode", std::nullopt, {{"QUORVELLA_STREAM_MODE", "overlay"}}, Settings{StreamMode::overlay}, false},
      {"no mic only", json::Json{{"ndi", true}}, {{"QUORVELLA_NO_MIC", "1"}}, Settings{StreamMode::full, false, false, true, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one defaults store, so the previous row's value must go first or "nothing
    // stored" would read it.
    defaults.remove(StreamModel::settingsKey);
    if (c.stored) defaults.set(StreamModel::settingsKey, *c.stored);
    auto stream = streamFor(*model, c.env);
    EXPECT_EQ(stream->settings(), c.expected);
    EXPECT_EQ(stream->persists(), c.persists);
    // This holds even for rows whose settings have the browser on: loading alone starts nothing,
    // so there is no key and no link yet.
    EXPECT_EQ(stream->browserStatus(), "Off");
    EXPECT_EQ(stream->key(), "");
    EXPECT_FALSE(stream->browserURL());
  }
}

TEST_F(StreamModelTest, ChangesAreSavedOnlyWhenTheyChangeSomething) {
  auto model = makeModel();
  defaults.remove(StreamModel::settingsKey);
  auto stream = streamFor(*model, {});
  int changes = 0;
  QObject::connect(stream.get(), &StreamModel::settingsChanged, [&] { ++changes; });
  // These equal the settings already in force, so there must be neither a signal nor a write; the
  // key staying absent shows that nothing was saved.
  stream->setSettings(Settings{});
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(defaults.contains(StreamModel::settingsKey));
  Settings s;
  s.ndi = true;
  stream->setSettings(s);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(defaults.value(StreamModel::settingsKey), StreamModel::encodeSettings(s));
  EXPECT_EQ(stream->ndiStatus(), "NDI isn't installed on this computer. Install the free NDI Tools "
                                 "(https://ndi.video/tools/), then turn NDI on again.");
}

// The limits are tried from both sides: 15 characters are refused, 16 and 128 are accepted. The
// key ending in a dot has 17 characters, so its length is fine and the dot is what rules it out. A
// refused key leaves the stream without a fixed one.
TEST_F(StreamModelTest, StageKeysFromTheEnvironmentMustBeValid) {
  auto model = makeModel();
  for (const auto& [key, used] : std::vector<std::pair<std::string, bool>>{
           {std::string(15, 'k'), false}, {"abcdefghijklmnop.", false}, {std::string(16, 'k'), true}, {std::string(128, 'k'), true}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(streamFor(*model, {{"QUORVELLA_STAGE_KEY", key}})->hasFixedKey(), used);
  }
}

// One session from start to finish, where later steps build on earlier ones: the first key is
// needed again after it has been replaced, and the counts are measured from one baseline. Steps
// can't be reordered or dropped on their own.
TEST_F(StreamModelTest, FeedsTheBrowserSourceThroughTheRelay) {
  auto model = makeModel();
  localTalk(*model, "stream-talk", {"es"});
  auto stream = streamFor(*model, {{"QUORVELLA_TEST", "1"}});
  Settings on;
  on.browser = true;
  stream->setSettings(on);
  EXPECT_EQ(stream->browserStatus(), "Starts when you go live");
  EXPECT_FALSE(stream->browserURL());

  goLive(*model);
  stream->tick();
  const std::string key = stream->key();
  // No stage key is given in the environment, so the model makes its own. Its 32 characters lie
  // within the accepted 16 to 128.
  ASSERT_EQ(key.size(), 32u);
  EXPECT_TRUE(StageStreamKey::isValid(key));
  EXPECT_EQ(stream->statesSent(), 1);
  EXPECT_EQ(stream->browserStatus(), "Live · updated 0s ago");
  EXPECT_TRUE(stream->browserOK());
  const std::string port = std::to_string(*model->hostedPort());
  EXPECT_EQ(stream->browserURL(), "http://127.0.0.1:" + port + "/stage/stream-talk/stream?mode=full&key=" + key);

  // A browser source that connects once the relay holds both documents is welcomed with them.
  const std::string snapshot = "http://127.0.0.1:" + port + "/stage/stream-talk/state?key=" + key;
  // The loop has to call tick itself, since that is what sends a changed state. Waiting for the
  // join link matters further down as well: a state still to be sent would upset the count taken
  // for the quiet room.
  ASSERT_TRUE(runUntil([&] {
    stream->tick();
    const auto [status, body] = httpGet(snapshot);
    if (status != 200) return false;
    // Until the relay holds a document its key is absent, not null.
    const auto held = json::parse(body);
    const auto isObject = [&](const char* k) { return held.contains(k) && held[k].is_object(); };
    // The state goes out again once the join link is known; a busy machine can take that long.
    return isObject("layout") && isObject("state") && held["state"].contains("qr");
  }));
  StageSocket source(*model->hostedPort(), "stream-talk", key);
  ASSERT_TRUE(runUntil([&] { return source.count("stage.welcome") == 1; }));
  // Read by pointer: a missing field fails the check, with the frame shown, instead of aborting.
  const json::Json welcome = *std::find_if(source.frames.begin(), source.frames.end(),
                                           [](const json::Json& f) { return f.value("type", "") == "stage.welcome"; });
  const auto field = [&](const char* path) { return welcome.value(json::Json::json_pointer(path), json::Json()); };
  SCOPED_TRACE(welcome.dump());
  EXPECT_EQ(field("/layout/v"), 1);
  EXPECT_EQ(field("/layout/width"), 1920);
  EXPECT_TRUE(field("/state/langs").contains("es"));
  EXPECT_EQ(field("/state/qr/url"), "http://127.0.0.1:" + port + "/m/stream-talk");

  // A quiet room sends nothing more.
  const std::int64_t sent = stream->statesSent();
  for (int i = 0; i < 3; ++i) stream->tick();
  EXPECT_EQ(stream->statesSent(), sent);

  // After a reconnection both documents go out again, unchanged as they are.
  stream->resetBrowser();
  stream->tick();
  // Two documents go out but the count rises by one, as it covers states and not layouts.
  EXPECT_EQ(stream->statesSent(), sent + 1);
  ASSERT_TRUE(runUntil([&] { return source.count("stage.layout") == 1 && source.count("stage.state") == 1; }));
  // Both counts were just checked to be 1, so the loop is sure to set both positions and the zeros
  // are never compared. The welcome has a type of its own and doesn't match either name.
  std::size_t layoutAt = 0, stateAt = 0;
  for (std::size_t i = 0; i < source.frames.size(); ++i) {
    if (source.frames[i]["type"] == "stage.layout") layoutAt = i;
    if (source.frames[i]["type"] == "stage.state") stateAt = i;
  }
  EXPECT_LT(layoutAt, stateAt);

  // "New key": the old link stops, its socket is closed and the new key takes over at once.
  stream->newKey();
  ASSERT_NE(stream->key(), key);
  // No tick comes between newKey and this check, so the state must be sent by newKey itself: one
  // for the reconnection and one for the new key make sent + 2.
  EXPECT_EQ(stream->statesSent(), sent + 2);
  ASSERT_TRUE(runUntil([&] { return source.closeCode.has_value(); }));
  // Codes from 4000 to 4999 are left to applications by the WebSocket standard, so 4003 can't be
  // mistaken for an ordinary close.
  EXPECT_EQ(*source.closeCode, 4003);
  EXPECT_EQ(source.closeReason, "stage key changed");
  const std::string base = "http://127.0.0.1:" + port + "/stage/stream-talk/state?key=";
  EXPECT_EQ(httpStatus(base + key), 403);
  EXPECT_EQ(httpStatus(base + stream->key()), 200);

  // Switched off: "Off" at once, and nothing more is sent.
  stream->setSettings(Settings{});
  // Checked without a tick in between, as the status and the link must change within setSettings.
  EXPECT_EQ(stream->browserStatus(), "Off");
  EXPECT_FALSE(stream->browserURL());
}

TEST_F(StreamModelTest, TheEndToEndHookCaptionsEachSecondWhileLive) {
  systemTime = true;  // the room runs on real time; the hook's seconds come from a clock of its own
  auto model = makeModel();
  localTalk(*model, "hook-talk");
  // Declared before the stream, so it is destroyed after it and the clock function in the options
  // stays usable throughout.
  ManualClock hookClock;
  StreamModel::Options o;
  o.defaults = &defaults;
  o.now = hookClock.clock();
  StreamModel stream(*model, {{"QUORVELLA_TEST", "1"}, {"QUORVELLA_E2E_STREAM", "1"}}, o);
  ASSERT_TRUE(stream.e2e());
  Settings on;
  on.browser = true;
  stream.setSettings(on);  // not live: nothing is added
  EXPECT_TRUE(model->lines().empty());

  goLive(*model);
  hookClock.set(instantFromSecondsSince1970(1'800'000'000.25));
  // Five ticks at the same instant add one line, so the hook goes by the second and not by the
  // tick. The line's id is that second with the fraction dropped: 1'800'000'000.25 gives
  // 1'800'000'000.
  for (int i = 0; i < 5; ++i) stream.tick();
  ASSERT_EQ(model->lines().size(), 1u);
  EXPECT_EQ(model->lines()[0],
            (TranscriptLine{1'800'000'000, "Stream caption 1", true, {{"es", "Subt\u00EDtulo 1"}}}));
  // Real lines count too: the next hook line after seven is the eighth.
  for (int i = 0; i < 6; ++i) model->captions().appendLine(TranscriptLine{i, "line", true, {}});
  // The clock now reads 1'800'000'001.25, a new second, so one tick adds one line. With 1 hook
  // line and 6 others before it, its number is 8, while its id still comes from the clock.
  hookClock.advance(1);
  stream.tick();
  ASSERT_EQ(model->lines().size(), 8u);
  EXPECT_EQ(model->lines().back().text, "Stream caption 8");
  EXPECT_EQ(model->lines().back().id, 1'800'000'001);

  for (const char* off : {"true", "yes", "", " 1"}) EXPECT_FALSE(streamFor(*model, {{"QUORVELLA_E2E_STREAM", off}})->e2e()) << off;
}

TEST_F(StreamModelTest, ProgramAudioIsHandedToTheCompanionHostOnlyWhileItRuns) {
  auto model = makeModel();
  auto stream = streamFor(*model, {{"QUORVELLA_TEST", "1"}});
  CompanionHost& host = model->companions();
  Settings on;
  on.programAudio = true;
  stream->setSettings(on);
  // This machine may have no microphone: then the mix didn't start and the phones get none.
  const bool started = stream->mixer() != nullptr;
  if (started) {
    // Compares pointers: the host must hold the stream's own mixer, not another one.
    EXPECT_EQ(host.programAudio(), stream->mixer());
    EXPECT_EQ(stream->audioStatus(), "Presenter mic + companion mic \u2192 recordings");
  } else {
    EXPECT_FALSE(host.programAudio());
    // Finding the prefix at position 0 means the status starts with it. The rest is left open
    // because the reason depends on the machine.
    EXPECT_EQ(stream->audioStatus().rfind("Program audio unavailable: ", 0), 0u) << stream->audioStatus();
  }
  stream->setSettings(Settings{});
  // Checked whether or not the mix started, so that the host is never left holding a mixer after
  // the switch goes off.
  EXPECT_FALSE(host.programAudio());
  if (started) {
    EXPECT_EQ(stream->audioStatus(), "Off");
  }
}

}  // namespace
