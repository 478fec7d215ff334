/*
 * Checks the enterprise model's settings, keys, endpoints, channel health and log, and the
 * splitter that cuts interleaved audio into mono channels. Models are built through Fixture, which
 * stands in for the environment with a map of variables, a defaults file in a temporary folder, a
 * map as keychain and a clock moved by hand. Models from one Fixture share all but the variables,
 * so a later one loads what an earlier one saved.
 */
#include <gtest/gtest.h>

#include "Enterprise/Audio/CaptionSource.h"
#include "Enterprise/Audio/ChannelSplit.h"
#include "Enterprise/EnterpriseModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

// The environment gets the address of defaults and a lambda holding this, so the Fixture must
// outlive its models and not move. The dir member comes before defaults because the path of the
// defaults file is taken from it.
struct Fixture {
  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  std::map<std::string, std::string> keychain;
  ManualClock clock;

  std::unique_ptr<EnterpriseModel> make(std::map<std::string, std::string> variables = {}) {
    EnterpriseModel::Environment env;
    env.variables = std::move(variables);
    env.defaults = &defaults;
    // The map is read at each lookup. An absent account gives nullopt, while one stored as an
    // empty string would come back as a found, empty value.
    env.keychain = [this](std::string_view account) -> std::optional<std::string> {
      auto it = keychain.find(std::string(account));
      if (it == keychain.end()) return std::nullopt;
      return it->second;
    };
    env.clock = clock.clock();
    return std::make_unique<EnterpriseModel>(env);
  }
};

// A source with nothing but a name, for appendLog to take the label from; start and stop finish at
// once.
class NamedSource final : public CaptionSource {
 public:
  NamedSource(std::string id, std::string label) : id_(std::move(id)), label_(std::move(label)) {}
  std::string id() const override { return id_; }
  std::string label() const override { return label_; }
  std::string lang() const override { return "en"; }
  QCoro::Task<void> start() override { co_return; }
  QCoro::Task<void> stop() override { co_return; }

 private:
  std::string id_, label_;
};

// The two variables given first leave saving on, while a fixed node code marks the run as scripted
// and turns it off. A scripted model still loads saved settings and changes its own, but the file
// keeps 2.5 when 3 is set.
TEST(EnterpriseModel, SavesOnlyOutsideScriptedRunsAndOnlyRealChanges) {
  Fixture f;
  auto model = f.make({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_DEBUG_WINDOWS", "1"}});
  EXPECT_TRUE(model->persist);
  int changes = 0;
  QObject::connect(model.get(), &EnterpriseModel::settingsChanged, [&] { ++changes; });
  // Setting equal settings must neither signal nor write, so the defaults file has no entry yet.
  model->setSettings(model->settings());
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(f.defaults.contains(EnterpriseSettings::defaultsKey));
  EnterpriseSettings s = model->settings();
  s.handoverHold = 2.5;
  model->setSettings(s);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(loadEnterpriseSettings(f.defaults), s);

  auto scripted = f.make({{"QUORVELLA_NODE_CODE", "abc"}});
  EXPECT_FALSE(scripted->persist);
  EXPECT_EQ(scripted->pairingCode(), "abc");
  EXPECT_EQ(scripted->settings().handoverHold, 2.5);  // loads what was saved
  s.handoverHold = 3;
  scripted->setSettings(s);
  EXPECT_EQ(loadEnterpriseSettings(f.defaults).handoverHold, 2.5);

  // Codes may repeat by chance, so five of them need to give only two different values.
  std::set<std::string> codes;
  for (int i = 0; i < 5; ++i) {
    const std::string code = f.make()->pairingCode();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    codes.insert(code);
  }
  EXPECT_GT(codes.size(), 1u);
}

// The order is organisation, variable, keychain. The variable's name is the account in capitals
// with underscores for hyphens, so "provider-stt-deepgram" is looked up as
// QUORVELLA_KEY_PROVIDER_STT_DEEPGRAM.
TEST(EnterpriseModel, FindsKeysInOrder) {
  Fixture f;
  f.keychain["provider-stt-deepgram"] = "from-keychain";
  f.keychain["provider-mt-deepl"] = "deepl-keychain";
  f.keychain["node-pairing-code"] = "123456";
  auto model = f.make({{"QUORVELLA_KEY_PROVIDER_STT_DEEPGRAM", "from-env"}, {"QUORVELLA_KEY_PROVIDER_MT_DEEPL", ""}});
  EXPECT_EQ(model->key(std::nullopt), "");
  EXPECT_EQ(model->key("provider-stt-deepgram"), "from-env");
  EXPECT_EQ(model->key("provider-mt-deepl"), "");  // present but empty wins
  EXPECT_EQ(model->key("provider-stt-openai"), "");
  // The organisation is asked by the bare provider name, "deepgram", not by the account. It would
  // answer for the pairing code too, yet that one must still come from the keychain.
  model->orgKey = [](const std::string& provider) -> std::optional<std::string> {
    if (provider == "deepgram" || provider == "node-pairing-code") return "from-org";
    return std::nullopt;
  };
  EXPECT_EQ(model->key("provider-stt-deepgram"), "from-org");
  EXPECT_EQ(model->key("node-pairing-code"), "123456");
}

// A blank entry gives the default endpoint, a host with no path or only a slash gets the default
// path, and a path of its own is kept. Unencrypted ws is accepted for the loopback address; for
// another host the entry is dropped and the default used.
TEST(EnterpriseModel, SpeechEndpointKeepsTheDefaultPathForABareHost) {
  Fixture f;
  struct Case {
    std::string entry, endpoint;
  } cases[] = {
      {"", "wss://api.deepgram.com/v1/listen"},
      {"   ", "wss://api.deepgram.com/v1/listen"},
      {"wss://api.eu.deepgram.com", "wss://api.eu.deepgram.com/v1/listen"},
      {"wss://proxy.example:8443/", "wss://proxy.example:8443/v1/listen"},
      {"wss://proxy.example/dg/v1/listen", "wss://proxy.example/dg/v1/listen"},
      {"ws://speech.example", "wss://api.deepgram.com/v1/listen"},
      {"ws://127.0.0.1:9000", "ws://127.0.0.1:9000/v1/listen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto model = f.make({{"QUORVELLA_ENDPOINT_STT_DEEPGRAM", c.entry}});
    EXPECT_EQ(model->speechEndpoint(SpeechProviderKind::deepgram), c.endpoint);
  }
}

// What the Deck page says the recognizer is taught follows the recognizer the captions use.
TEST(EnterpriseModel, HintLimitIsTheRecognizers) {
  Fixture f;
  auto model = f.make();
  EXPECT_EQ(model->hintLimit(), 60u);
  EnterpriseSettings s = model->settings();
  s.speechProvider = SpeechProviderKind::deepgram;
  model->setSettings(s);
  EXPECT_EQ(model->hintLimit(), 20u);
  s.speechProvider = SpeechProviderKind::openai;
  model->setSettings(s);
  EXPECT_EQ(model->hintLimit(), 40u);
  // Several channels: the most any enabled one takes.
  s.multichannel = true;
  ChannelConfig a, b, off;
  a.id = "a";
  a.provider = SpeechProviderKind::deepgram;
  b.id = "b";
  off.id = "off";
  // A disabled channel must not count: the limit is 20 from a alone and rises to 40 only when b
  // joins.
  off.enabled = false;
  off.provider = SpeechProviderKind::apple;
  s.channels = {a, off};
  model->setSettings(s);
  EXPECT_EQ(model->hintLimit(), 20u);
  s.channels = {a, b, off};  // b takes the record's provider, OpenAI
  model->setSettings(s);
  EXPECT_EQ(model->hintLimit(), 40u);
}

// The hold starts at the peak 0.8 and falls by a tenth with each quieter update: 0.8 * 0.9 * 0.9 =
// 0.648. An id without a row is ignored and gets none. A peak of 0.98 is not yet a clip, 0.99 is.
TEST(EnterpriseModel, StatsKeepADecayingPeakAndTheClipTime) {
  Fixture f;
  auto model = f.make();
  ChannelHealth row;
  row.id = "a";
  model->setChannels({{"a", row}});
  model->noteStats({"a", "missing"}, {0.5f, 0.8f, {}});
  model->noteStats({"a"}, {0.1f, 0.0f, {}});
  model->noteStats({"a"}, {0.1f, 0.0f, {}});
  EXPECT_NEAR(model->channels().at("a").peakHold, 0.648, 1e-5);
  EXPECT_EQ(model->channels().at("a").clipAt, std::nullopt);
  EXPECT_EQ(model->channels().count("missing"), 0u);
  model->noteStats({"a"}, {0.9f, 0.98f, {}});
  EXPECT_EQ(model->channels().at("a").clipAt, std::nullopt);
  // Moving the clock shows that the clip time is taken at the clipping update and not at an
  // earlier one.
  f.clock.advance(1);
  model->noteStats({"a"}, {0.9f, 0.99f, {}});
  EXPECT_EQ(model->channels().at("a").clipAt, f.clock.now());
  EXPECT_EQ(model->channels().at("a").lastDataAt, f.clock.now());
}

// Lines are placed by time, and equal times keep their order of arrival. Ids follow arrival
// instead, so "two", logged third, has id 3 at index 1. A source with an empty label is logged as
// "Presenter".
TEST(EnterpriseModel, LogStaysInTimeOrderAndKeepsTheNewest500) {
  Fixture f;
  auto model = f.make();
  NamedSource anna("anna", "Anna"), unnamed("main", "");
  const Instant t0 = f.clock.now();
  model->appendLog(anna, "one", t0);
  model->appendLog(anna, "three", addSeconds(t0, 3));
  model->appendLog(unnamed, "two", addSeconds(t0, 2));
  model->appendLog(anna, "three again", addSeconds(t0, 3));
  std::vector<std::string> texts;
  for (const auto& l : model->log()) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "three again"}));
  EXPECT_EQ(model->log()[1].label, "Presenter");
  EXPECT_EQ(model->log()[1].id, 3);
  // This makes 604 lines, so the oldest 104 go: the four above and i = 0 to 99. The first one left
  // is i = 100, at t0 + 110.
  for (int i = 0; i < 600; ++i) model->appendLog(anna, "x", addSeconds(t0, 10 + i));
  EXPECT_EQ(model->log().size(), EnterpriseModel::maxLogLines);
  EXPECT_EQ(model->log().front().at, addSeconds(t0, 110));
}

TEST(ChannelSplit, SelectedChannelsInOrderWithTheirLevels) {
  audio::PcmBuffer four;
  four.format = {48000, 4};
  const std::size_t frames = 4800;
  // A sine's RMS is its amplitude over the square root of two, so this amplitude of about 0.141
  // gives an RMS of 0.1, or -20 dBFS. The 4800 frames hold 44 whole cycles, so no partial cycle
  // shifts the level.
  const double amplitude = std::sqrt(2.0) * std::pow(10.0, -20.0 / 20.0);
  for (std::size_t i = 0; i < frames; ++i) {
    four.samples.push_back(float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 48000)));  // -20 dBFS
    four.samples.push_back(0);
    four.samples.push_back(i % 2 ? 1.0f : -1.0f);  // full-scale square
    four.samples.push_back(0);
  }
  std::vector<std::pair<int, ChannelStats>> got;
  // Channels come back in ascending order, not as asked, and 7 and -1 are skipped because the
  // buffer has only channels 0 to 3.
  ChannelSplit::split(four, {2, 0, 7, -1}, {}, [&](int channel, const audio::PcmBufferPtr& mono, const ChannelStats& s) {
    EXPECT_EQ(mono->frameLength(), frames);
    EXPECT_EQ(mono->format, (audio::AudioFormat{48000, 1}));
    got.emplace_back(channel, s);
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_NEAR(got[0].second.level, 0.7, 0.005);
  EXPECT_EQ(got[1].first, 2);
  EXPECT_EQ(got[1].second.level, 1.0f);
  EXPECT_EQ(got[1].second.peak, 1.0f);
  auto silent = ChannelSplit::extract(1, four);
  EXPECT_EQ(ChannelSplit::stats(*silent, {}).level, 0.0f);
  // A buffer with no frames must give the default stats, so the level may not depend on dividing
  // by the frame count.
  audio::PcmBuffer empty;
  empty.format = {48000, 2};
  EXPECT_EQ(ChannelSplit::stats(*ChannelSplit::extract(1, empty), {}), ChannelStats{});
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Results are filed under "mt-" or "stt-" plus the provider, so one provider's translation and
// speech tests do not overwrite each other. No variable or keychain entry holds a Deepgram key
// here, so that test ends with the missing-key message as its result instead of throwing.
TEST(EnterpriseModel, ProviderTestsKeepTheirResultsById) {
  Fixture f;
  auto model = f.make();
  test::runTask(model->testTranslation(TranslationProviderKind::apple));
  test::runTask(model->testSpeech(SpeechProviderKind::deepgram));
  EXPECT_EQ(model->testResults().at("mt-apple"), (EnterpriseModel::TestResult{true, "On-device, nothing to check."}));
  EXPECT_EQ(model->testResults().at("stt-deepgram"),
            (EnterpriseModel::TestResult{false, "No API key for Deepgram. Add it in Settings › Speech & Translation."}));
  EXPECT_TRUE(model->testing().empty());
}

}  // namespace
}  // namespace qv
