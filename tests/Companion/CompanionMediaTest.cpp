// What phones send and are sent besides text: camera pictures, the camera and music controls,
// door passes, and the slide pictures of the mirror, on the real model with phones on the local
// link.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "App/AppModelFixture.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionThumbs.h"
#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Slides/StructuredSlide.h"
#include "Slides/DeckModel.h"
#include "Stage/ProgramAudio.h"
#include "CompanionModelFixture.h"
#include "TestPhone.h"

namespace qv::test {
namespace {

class CompanionMediaTest : public CompanionModelTest {
 protected:
  std::unique_ptr<AppModel> live(Environment extra = {}) {
    return liveWith(companionEnv("123456", std::move(extra)), [](AppModel& m) { CompanionPictures::install(m); });
  }
  static std::string jpegOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return *CompanionPictures::encodeJPEG(image, 0.5);
  }
  static std::string cameraFrame(const std::string& jpeg) { return std::string(1, '\x01') + jpeg; }
  QString writeImage(const QString& name, int w, int h, QImageIOHandler::Transformations t = {}) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(240, 200, 10));
    const QString path = dir.file(name);
    QImageWriter writer(path);
    if (t) writer.setTransformation(t);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
  }
};

QSize sizeOf(const std::string& jpeg) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), int(jpeg.size()), "JPEG");
  return image.size();
}

TEST_F(CompanionMediaTest, CameraPicturesAreStoredCountedAndLoggedOnce) {
  auto model = live();
  CompanionHost& host = model->companions();
  std::vector<std::string> shown;
  host.showCamera = [&](const std::string& id) { shown.push_back(id); };
  TestPhone phone(portOf(*model));
  phone.hello("p1", "Ana", {CompanionRole::camera});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());

  const std::string out = logOf([&] {
    phone.link->sendBinary(cameraFrame(jpegOf(640, 480)));
    EXPECT_TRUE(runUntil([&] { return host.phone("p1")->frames == 1; }));
    phone.link->sendBinary(cameraFrame(jpegOf(640, 480)));
    EXPECT_TRUE(runUntil([&] { return host.phone("p1")->frames == 2; }));
  });
  EXPECT_NE(out.find("companion: camera: first frame from Ana 640\u00D7480"), std::string::npos) << out;
  EXPECT_EQ(out.find("first frame", out.find("first frame") + 1), std::string::npos) << out;
  EXPECT_TRUE(shown.empty());  // the camera was never switched on from here
  EXPECT_EQ(host.phone("p1")->frameWidth, 640);

  // Dropped: no picture behind the byte, not a JPEG, past the size limit, and audio without a mix.
  QImage huge(5000, 8, QImage::Format_RGB32);
  huge.fill(Qt::black);
  const std::vector<std::string> dropped{std::string(1, '\x01'), cameraFrame("not a jpeg at all"),
                                         cameraFrame(*CompanionPictures::encodeJPEG(huge, 0.5)),
                                         std::string("\x02\x00\x00\x00\x01\x00\x00", 7), std::string()};
  for (const std::string& frame : dropped) phone.link->sendBinary(frame);
  // A text message after them: once it is handled, so are the frames sent before it.
  phone.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::camera, CompanionRole::timer}}});
  ASSERT_TRUE(runUntil([&] { return host.phone("p1")->roles.size() == 2; }));
  EXPECT_EQ(host.phone("p1")->frames, 2);

  // With the camera on, every picture shows the window.
  host.setCamera("p1", true);
  ASSERT_EQ(shown.size(), 1u);
  phone.link->sendBinary(cameraFrame(jpegOf(320, 240)));
  ASSERT_TRUE(runUntil([&] { return shown.size() == 2; }));
}

// A phone's 100 ms microphone frame: kind 2, the sequence number, then 16 kHz samples of a
// 440 Hz tone at half scale.
std::string micFrame(std::uint32_t seq) {
  std::string f(1, '\x02');
  for (int i = 0; i < 4; ++i) f.push_back(char((seq >> (8 * i)) & 0xff));
  for (int i = 0; i < 1600; ++i) {
    const double t = double(seq) * 0.1 + double(i) / 16000.0;
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440 * t))));
    f.push_back(char(v & 0xff));
    f.push_back(char(v >> 8));
  }
  return f;
}

TEST_F(CompanionMediaTest, MicrophoneAudioReachesTheProgramMixWhileOneRuns) {
  auto model = live();
  CompanionHost& host = model->companions();
  TestPhone mic(portOf(*model));
  mic.hello("m", "Ana", {CompanionRole::display, CompanionRole::mic});
  TestPhone timer(portOf(*model));
  timer.hello("t", "Tim", {CompanionRole::timer});
  ASSERT_TRUE(mic.waitFor<HostMessage::Slides>());
  ASSERT_TRUE(timer.waitFor<HostMessage::State>());
  EXPECT_TRUE(mic.all<HostMessage::MicAudio>().empty());  // no mix: no flag in the handshake

  // Before program audio: dropped, not counted, and a role change says the audio isn't wanted.
  mic.link->sendBinary(micFrame(0));
  mic.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::display, CompanionRole::mic}}});
  ASSERT_TRUE(mic.waitFor<HostMessage::MicAudio>());
  EXPECT_FALSE(mic.all<HostMessage::MicAudio>().at(0).wanted);
  EXPECT_EQ(host.audioFrames(), 0);
  EXPECT_FALSE(host.audioReceiver("m"));

  // The stream outputs' mix, as they make it when no microphone is to be had.
  auto mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioMixer::Clock::realtime);
  mixer->setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
  mixer->start();
  std::mutex lock;
  double energy = 0, leftRightGap = 0;
  std::int64_t loud = 0;
  mixer->addTap([&](const ProgramAudioBuffer& b, Instant) {
    EXPECT_EQ(b.format.sampleRate, 48000);
    EXPECT_EQ(b.format.channels, 2);
    std::lock_guard guard(lock);
    for (std::int64_t i = 0; i < b.frames; ++i) {
      const float l = b.samples[2 * i], r = b.samples[2 * i + 1];
      if (std::abs(l) > 0.05f) ++loud;
      energy += double(l) * l;
      leftRightGap = std::max(leftRightGap, double(std::abs(l - r)));
    }
  });
  std::string out = logOf([&] {
    host.setProgramAudio(mixer);
    ASSERT_TRUE(mic.waitFor<HostMessage::MicAudio>(2));
  });
  EXPECT_TRUE(mic.all<HostMessage::MicAudio>().at(1).wanted);
  EXPECT_NE(out.find("companion: program audio on: companion mic audio requested"), std::string::npos) << out;

  // 250 frames with two numbers lost: the first logs where it goes, the 250th the counts.
  out = logOf([&] {
    for (std::uint32_t seq = 1; seq <= 252; ++seq)
      if (seq != 40 && seq != 41) mic.link->sendBinary(micFrame(seq));
    ASSERT_TRUE(runUntil([&] { return host.audioFrames() == 250; }, std::chrono::seconds(30)));
    // Played out at the mix's pace: half a second of the tone at least.
    ASSERT_TRUE(runUntil([&] {
      std::lock_guard guard(lock);
      return loud > 24000;
    }, std::chrono::seconds(30)));
  });
  EXPECT_NE(out.find("companion: companion mic audio: first frame from Ana \u2192 program mix"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: companion mic audio: 250 frames, 2 dropped"), std::string::npos) << out;
  ASSERT_TRUE(host.audioReceiver("m"));
  EXPECT_EQ(host.audioReceiver("m")->dropped(), 2);
  {
    std::lock_guard guard(lock);
    EXPECT_LT(leftRightGap, 1e-6);  // one mono phone on both channels
    EXPECT_GT(energy, 0);
  }
  EXPECT_TRUE(timer.all<HostMessage::MicAudio>().empty());  // only microphone phones are told

  // The mix goes: phones told, receivers dropped, later frames not counted.
  out = logOf([&] {
    host.setProgramAudio(nullptr);
    ASSERT_TRUE(mic.waitFor<HostMessage::MicAudio>(3));
  });
  EXPECT_FALSE(mic.all<HostMessage::MicAudio>().at(2).wanted);
  EXPECT_NE(out.find("companion: program audio off: companion mic audio stopped"), std::string::npos) << out;
  EXPECT_FALSE(host.audioReceiver("m"));
  mic.link->sendBinary(micFrame(253));
  mic.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::mic}}});
  ASSERT_TRUE(mic.waitFor<HostMessage::MicAudio>(4));
  EXPECT_EQ(host.audioFrames(), 250);
  EXPECT_TRUE(timer.all<HostMessage::MicAudio>().empty());
  mixer->stop();
}

// What the program mix plays, heard through a tap: the left channel, and how far the right one
// ever strays from it.
class MixEar {
 public:
  explicit MixEar(ProgramAudioMixer& mixer) : mixer_(mixer) {
    tap_ = mixer.addTap([this](const ProgramAudioBuffer& b, Instant) {
      EXPECT_EQ(b.format.sampleRate, 48000);
      EXPECT_EQ(b.format.channels, 2);
      std::lock_guard guard(lock_);
      for (std::int64_t i = 0; i < b.frames; ++i) {
        const float l = b.samples[2 * i], r = b.samples[2 * i + 1];
        left_.push_back(l);
        gap_ = std::max(gap_, double(std::abs(l - r)));
      }
    });
  }
  ~MixEar() { mixer_.removeTap(tap_); }
  // True once at least `seconds` of sound have played and a tenth of a second of quiet followed.
  bool played(double seconds) {
    std::lock_guard guard(lock_);
    const auto [from, to] = loud();
    return to > from && double(to - from) >= seconds * 48000 && left_.size() - to >= 4800;
  }
  struct Tone {
    double hz = 0, rms = 0, seconds = 0, channelGap = 0;
  };
  // The steady part of the sound: its pitch from the median time between rising zero crossings,
  // its level as the median of 10 ms windows. Medians, so that a moment the mix ran dry (audio
  // arriving late over a busy link) does not move them.
  Tone tone() {
    std::lock_guard guard(lock_);
    const auto [start, end] = loud();
    Tone t;
    t.seconds = double(end - start) / 48000;
    t.channelGap = gap_;
    const std::size_t from = start + 4800, to = end - 4800;
    if (to <= from + 4800) return t;
    std::vector<double> periods, levels;
    double last = -1;
    for (std::size_t i = from + 1; i < to; ++i)
      if (left_[i - 1] < 0 && left_[i] >= 0) {
        const double at = double(i - 1) + double(-left_[i - 1]) / double(left_[i] - left_[i - 1]);
        if (last >= 0) periods.push_back(at - last);
        last = at;
      }
    for (std::size_t w = from; w + 480 <= to; w += 480) {
      double energy = 0;
      for (std::size_t i = w; i < w + 480; ++i) energy += double(left_[i]) * left_[i];
      levels.push_back(std::sqrt(energy / 480));
    }
    const auto median = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    if (periods.empty()) return t;
    t.hz = 48000.0 / median(periods);
    t.rms = median(levels);
    return t;
  }

 private:
  std::pair<std::size_t, std::size_t> loud() const {
    std::size_t from = 0, to = 0;
    for (std::size_t i = 0; i < left_.size(); ++i)
      if (std::abs(left_[i]) > 0.05f) {
        if (to == 0) from = i;
        to = i + 1;
      }
    return {from, to};
  }
  ProgramAudioMixer& mixer_;
  Uuid tap_;
  std::mutex lock_;
  std::vector<float> left_;
  double gap_ = 0;
};

// A phone's microphone as the phone sends it: captured at 48 kHz in stereo, then at 44.1 kHz in
// mono, a pause, and the end of the capture, all through the phone's own uplink.
TEST_F(CompanionMediaTest, ThePhonesUplinkCarriesItsMicrophoneIntoTheProgramMix) {
  auto model = live();
  CompanionHost& host = model->companions();
  auto mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioMixer::Clock::realtime);
  mixer->setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
  mixer->start();
  MixEar ear(*mixer);
  host.setProgramAudio(mixer);
  TestPhone phone(portOf(*model));
  phone.hello("m", "Ana", {CompanionRole::mic});
  ASSERT_TRUE(phone.waitFor<HostMessage::MicAudio>());  // wanted from the handshake on
  ASSERT_TRUE(phone.all<HostMessage::MicAudio>().at(0).wanted);

  const auto capture = [&](audio::AudioFormat format, double seconds) {
    const auto frames = std::size_t(format.sampleRate / 100);
    for (int stretch = 0; stretch < int(seconds * 100); ++stretch) {
      audio::PcmBuffer b{format, {}};
      for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < format.channelCount; ++c)
          b.samples.push_back(float(0.5 * std::sin(2 * M_PI * 440 * double(stretch * frames + i) / format.sampleRate)));
      ASSERT_TRUE(phone.mic.append(b));
    }
  };
  const std::string out = logOf([&] {
    capture({48000, 2}, 1.0);
    capture({44100, 1}, 0.5);
    ASSERT_TRUE(runUntil([&] { return host.audioFrames() == phone.mic.framesSent(); }));
    runFor(std::chrono::milliseconds(300));  // the microphone pauses: nothing is sent meanwhile
    EXPECT_EQ(host.audioFrames(), phone.mic.framesSent());
    phone.mic.flush();  // capture ends: the rest goes out as a shorter message
    ASSERT_TRUE(runUntil([&] { return host.audioFrames() == phone.mic.framesSent(); }));
    ASSERT_TRUE(runUntil([&] { return ear.played(1.3); }, std::chrono::seconds(30)));
  });
  EXPECT_NE(out.find("companion: companion mic audio: first frame from Ana \u2192 program mix"), std::string::npos) << out;
  EXPECT_GE(phone.mic.framesSent(), 74);  // 1.5 s of 20 ms messages, less what resamplers hold
  const CompanionAudioReceiver* receiver = host.audioReceiver("m");
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->frames(), phone.mic.framesSent());
  EXPECT_EQ(receiver->dropped(), 0);  // neither the format change nor the pause skips a number
  EXPECT_EQ(receiver->expected(), phone.mic.nextSequence());
  const MixEar::Tone tone = ear.tone();
  EXPECT_NEAR(tone.seconds, 1.5, 0.1);
  EXPECT_NEAR(tone.hz, 440, 5);
  EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_LT(tone.channelGap, 1e-6);
  host.setProgramAudio(nullptr);
  mixer->stop();
}

// Three seconds of a sine at half scale as a 16-bit mono WAV file.
void writeToneWav(const QString& path, int rate, double hz) {
  const std::uint32_t frames = std::uint32_t(rate) * 3, bytes = frames * 2;
  std::string f;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&](std::uint16_t v) {
    f.push_back(char(v & 0xff));
    f.push_back(char(v >> 8));
  };
  f += "RIFF";
  u32(36 + bytes);
  f += "WAVEfmt ";
  u32(16);
  u16(1);  // integer PCM
  u16(1);
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate) * 2);
  u16(2);
  u16(16);
  f += "data";
  u32(bytes);
  for (std::uint32_t i = 0; i < frames; ++i)
    u16(std::uint16_t(std::int16_t(std::lround(16384 * std::sin(2 * M_PI * hz * double(i) / rate)))));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(f.data(), qint64(f.size())), qint64(f.size()));
}

// The scripted phone program sends its microphone (a tone, or a WAV file) through its uplink over
// the local link and through the relay while the host wants it, and stops when its link ends.
TEST_F(CompanionMediaTest, ScriptedPhoneSendsItsMicrophoneOverEitherLink) {
  const QString wav = dir.file("talk.wav");
  writeToneWav(wav, 44100, 1000);
  auto model = live();
  CompanionHost& host = model->companions();
  ASSERT_TRUE(host.relayFallback());
  struct Case {
    std::string id;
    QStringList args;
    double hz;
    std::string link;
  };
  const std::vector<Case> cases{
      {"L", {"--invite", QString::fromStdString(host.invite()->url()), "--mic", "tone:440", "--mic-format", "48000:2"},
       440, "127.0.0.1"},
      {"R", {"--via", "relay", "--join", QString::fromStdString(*model->joinURL()), "--code", "123456", "--mic", wav},
       1000, "relay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    auto mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioMixer::Clock::realtime);
    mixer->setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
    mixer->start();
    MixEar ear(*mixer);
    host.setProgramAudio(mixer);
    const std::string script =
        CompanionCodec::encode(PhoneMessage{PhoneMessage::Hello{c.id, "Ana", "Bars phone", {CompanionRole::mic}, 1}}) +
        "\n{\"expect\": \"welcome\"}\n{\"expect\": \"micAudio\"}\n{\"wait\": 1500}\n";
    const PhoneToolRun run = runPhoneTool(c.args, script);
    const std::string& out = run.out;
    ASSERT_EQ(run.exitCode, 0) << run.err << out;
    ASSERT_NE(out.find(R"(text {"micAudio":{"_0":true}})"), std::string::npos) << out;
    ASSERT_NE(out.find("mic on\n"), std::string::npos) << out;
    const auto off = out.find("mic off ");
    ASSERT_NE(off, std::string::npos) << out;
    const std::int64_t sent = std::stoll(out.substr(off + 8));
    EXPECT_GE(sent, 60) << out;  // some 1.8 s at 50 messages a second
    runUntil([&] { return host.audioReceiver(c.id) && host.audioReceiver(c.id)->frames() == sent; });
    ASSERT_TRUE(host.audioReceiver(c.id));
    ASSERT_EQ(host.audioReceiver(c.id)->frames(), sent) << out;
    EXPECT_EQ(host.audioReceiver(c.id)->dropped(), 0);
    EXPECT_EQ(host.audioReceiver(c.id)->expected(), std::uint32_t(sent));  // numbered from 0
    EXPECT_EQ(host.phone(c.id)->link, c.link);
    ASSERT_TRUE(runUntil([&] { return ear.played(1.0); }, std::chrono::seconds(30)));
    const MixEar::Tone tone = ear.tone();
    EXPECT_NEAR(tone.hz, c.hz, c.hz * 0.015);
    EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.03);
    host.setProgramAudio(nullptr);
    mixer->stop();
  }
}

TEST_F(CompanionMediaTest, CameraAndMusicControlsGoToTheCurrentLinkOnly) {
  auto model = live();
  CompanionHost& host = model->companions();
  std::vector<std::string> calls;
  host.showCamera = [&](const std::string& id) { calls.push_back("show " + id); };
  host.hideCamera = [&](const std::string& id) { calls.push_back("hide " + id); };
  TestPhone phone(portOf(*model));
  phone.hello("p1", "Ana", {CompanionRole::camera, CompanionRole::music});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());

  host.setMusic("p1", MusicControl::play("Intro"));
  host.setMusic("nobody", MusicControl::stop());
  host.setCamera("p1", true);
  ASSERT_TRUE(phone.waitFor<HostMessage::Camera>());
  ASSERT_TRUE(phone.waitFor<HostMessage::Music>());
  EXPECT_EQ(phone.all<HostMessage::Music>().at(0).control, MusicControl::play("Intro"));

  // Dropping the camera role stops it and hides the window; keeping it would leave it running.
  phone.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::music}}});
  ASSERT_TRUE(phone.waitFor<HostMessage::Camera>(2));
  EXPECT_EQ(phone.all<HostMessage::Camera>().at(1).control, CameraControl::stop());
  EXPECT_FALSE(host.phone("p1")->cameraOn);
  EXPECT_EQ(calls, (std::vector<std::string>{"show p1", "hide p1"}));

  // Offline: the switch changes the record and the window, nothing is sent or queued.
  phone.link->close();
  ASSERT_TRUE(runUntil([&] { return !host.phone("p1")->connected; }));
  const auto sentBefore = phone.got.size();
  host.setCamera("p1", true);
  host.setMusic("p1", MusicControl::pause());
  EXPECT_TRUE(host.phone("p1")->cameraOn);
  EXPECT_EQ(calls.back(), "show p1");
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(phone.got.size(), sentBefore);
  host.setCamera("unknown", true);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(CompanionMediaTest, AutoCameraStartsACameraPhoneHalfASecondAfterHello) {
  auto model = live({{"QUORVELLA_COMPANION_AUTOCAMERA", ""}});
  TestPhone camera(portOf(*model));
  camera.hello("c", "Cam", {CompanionRole::camera});
  TestPhone other(portOf(*model));
  other.hello("t", "Tim", {CompanionRole::timer});
  ASSERT_TRUE(camera.waitFor<HostMessage::Camera>());
  EXPECT_EQ(camera.all<HostMessage::Camera>().at(0).control, CameraControl::start(640, 10, 0.5));
  EXPECT_TRUE(model->companions().phone("c")->cameraOn);
  ASSERT_TRUE(other.waitFor<HostMessage::State>());
  runFor(std::chrono::milliseconds(700));
  EXPECT_TRUE(other.all<HostMessage::Camera>().empty());
}

TEST_F(CompanionMediaTest, DoorPhonesGetThePassAfterTheHandshakeOrNone) {
  auto model = live();
  CompanionHost& host = model->companions();
  // Before the portal is wired: a door phone is told there is no pass.
  TestPhone door(portOf(*model));
  door.hello("d", "Door", {CompanionRole::timer, CompanionRole::door});
  ASSERT_TRUE(door.waitFor<HostMessage::Door>());
  EXPECT_FALSE(door.all<HostMessage::Door>().at(0).grant);
  const auto cases = door.cases();
  EXPECT_LT(std::find(cases.begin(), cases.end(), "state") - cases.begin(),
            std::find(cases.begin(), cases.end(), "door") - cases.begin());

  DoorGrant grant{"https://portal.example", "ev1", "Launch night", "tok", instantFromSecondsSince1970(2'000'000'000)};
  host.doorGrant = [grant]() -> QCoro::Task<std::optional<DoorGrant>> { co_return grant; };
  door.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::door}}});
  ASSERT_TRUE(door.waitFor<HostMessage::Door>(2));
  EXPECT_EQ(door.all<HostMessage::Door>().at(1).grant, grant);
  // A role change without "door", and a phone that never had it: nothing.
  door.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::timer}}});
  TestPhone timer(portOf(*model));
  timer.hello("t", "Tim", {CompanionRole::timer});
  ASSERT_TRUE(timer.waitFor<HostMessage::State>());
  ASSERT_TRUE(runUntil([&] { return host.phone("d")->roles.size() == 1; }));
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(door.all<HostMessage::Door>().size(), 2u);
  EXPECT_TRUE(timer.all<HostMessage::Door>().empty());
}

TEST_F(CompanionMediaTest, ThumbnailsAreScaledUprightAndCachedByFile) {
  CompanionThumbs& thumbs = CompanionThumbs::shared();
  thumbs.clear();
  EXPECT_FALSE(thumbs.jpeg(std::nullopt));
  const std::filesystem::path missing = dir.pathStd() + "/missing.png";
  EXPECT_FALSE(thumbs.jpeg(missing));
  EXPECT_EQ(thumbs.cached(), 0u);

  const std::filesystem::path wide = writeImage("wide.png", 1920, 1080).toStdString();
  const auto first = thumbs.jpeg(wide);
  ASSERT_TRUE(first);
  EXPECT_EQ(sizeOf(*first), QSize(640, 360));
  std::filesystem::remove(wide);
  EXPECT_EQ(thumbs.jpeg(wide), first);  // from the cache, not the file

  // A landscape picture tagged as turned comes out upright, its longer side 640.
  const std::filesystem::path turned =
      writeImage("turned.jpg", 1600, 1200, QImageIOHandler::TransformationRotate90).toStdString();
  QImageReader probe(QString::fromStdString(turned.string()));
  if (probe.transformation() == QImageIOHandler::TransformationRotate90) {
    EXPECT_EQ(sizeOf(*CompanionThumbs::make(turned, 640, 0.6)), QSize(480, 640));
  }

  // Emptied whole once past 64 entries.
  thumbs.clear();
  for (int i = 0; i < 65; ++i)
    ASSERT_TRUE(thumbs.jpeg(writeImage(QString("f%1.png").arg(i), 8, 8).toStdString()));
  EXPECT_EQ(thumbs.cached(), 65u);
  ASSERT_TRUE(thumbs.jpeg(writeImage("f65.png", 8, 8).toStdString()));
  EXPECT_EQ(thumbs.cached(), 1u);
}

TEST_F(CompanionMediaTest, MirrorCarriesFramePicturesFromInsideTheDeckFolderOnly) {
  auto model = live();
  const std::filesystem::path folder = dir.pathStd() + "/deck";
  std::filesystem::create_directories(folder);
  QImage outside(100, 100, QImage::Format_RGB32);
  outside.fill(Qt::red);
  ASSERT_TRUE(outside.save(dir.file("secret.png")));
  SlideDeck deck;
  const std::vector<std::vector<std::string>> frames{{"s1.png"}, {"../secret.png"}, {}};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Slide slide;
    slide.title = "Slide " + std::to_string(i + 1);
    for (const std::string& f : frames[i]) {
      slide.frames.push_back(FrameRef{f, 1920, 1080});
      if (f.find("..") == std::string::npos) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / f).string())));
      }
    }
    deck.slides.push_back(slide);
  }
  Slide structured;
  structured.title = "Summary";
  structured.structured = StructuredSlide{"Wrap-up", "Summary", {}, false};
  deck.slides.push_back(structured);
  model->deck().set(deck, folder);
  TestPhone display(portOf(*model));
  display.hello("D", "Desk", {CompanionRole::display});
  ASSERT_TRUE(display.waitFor<HostMessage::Slides>());
  const auto first = display.all<HostMessage::Slides>().at(0).mirror;
  ASSERT_TRUE(first && first->current);
  EXPECT_EQ(sizeOf(*first->current), QSize(640, 360));
  EXPECT_FALSE(first->next);  // leads out of the deck folder

  model->deck().go(1);
  ASSERT_TRUE(display.waitFor<HostMessage::Slides>(2));
  const auto second = display.all<HostMessage::Slides>().at(1).mirror;
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->current);
  EXPECT_EQ(second->nextLabel, "Slide 3 \u00B7 Slide 3");
  EXPECT_FALSE(second->next);  // no frames

  // A structured slide is drawn in the deck's look at 640 x 360.
  model->deck().go(2);
  ASSERT_TRUE(display.waitFor<HostMessage::Slides>(3));
  const auto third = display.all<HostMessage::Slides>().at(2).mirror;
  ASSERT_TRUE(third && third->next);
  EXPECT_EQ(sizeOf(*third->next), QSize(640, 360));
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST_F(CompanionMediaTest, ScriptedRunsLoadTheSampleDeckFromTheirFolder) {
  const std::string folder = dir.pathStd() + "/sample";
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_E2E_SAMPLE_DECK", folder}});
  CompanionPictures::loadSampleDeck(*model);
  ASSERT_TRUE(model->deck().deck());
  EXPECT_GT(model->deck().deck()->slides.size(), 1u);
  ASSERT_TRUE(model->deck().folder());
  EXPECT_EQ(model->deck().folder()->string().rfind(folder, 0), 0u);

  auto plain = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}});
  CompanionPictures::loadSampleDeck(*plain);
  EXPECT_FALSE(plain->deck().deck());
}

}  // namespace
}  // namespace qv::test
