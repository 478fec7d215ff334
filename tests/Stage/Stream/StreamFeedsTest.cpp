// The NDI sender against a test runtime loaded through the real dlopen search, the program
// audio mixer on a real file, and the virtual camera's pacer over a pipe.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "FakeNDIRuntime.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageOutputs.h"
#include "Stage/Stream/NDISender.h"
#include "Stage/Stream/VirtualCamera.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// RTLD_NOLOAD gives a handle only if the library is already in the process, so this reads the very
// copy the sender is using and never loads a fresh one with zero counts. If it isn't loaded, the
// expectation fails and an empty snapshot comes back. The dlclose gives back the reference taken
// here and leaves the sender's own in place.
FakeNDISnapshot readRuntime() {
  void* handle = dlopen(QV_FAKE_NDI_DIR "/libndi.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  EXPECT_TRUE(handle);
  FakeNDISnapshot s;
  if (!handle) return s;
  reinterpret_cast<FakeNDIRead>(dlsym(handle, "qvtest_ndi_read"))(&s);
  dlclose(handle);
  return s;
}

StageVideoFrame frameOf(QColor color, int w = 1920, int h = 1080, std::int64_t seq = 1) {
  // The format is premultiplied, so a half-transparent red of 255 is stored as about 128. The
  // overlay test depends on this.
  auto image = std::make_shared<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
  image->fill(color);
  StageVideoFrame f;
  f.seq = seq;
  f.picture = image;
  return f;
}

TEST(NDISenderTest, SearchesTheRuntimeFolderFirstAndPassesOverIncompleteRuntimes) {
  // An empty folder and a relative one are both passed over, so the search begins with the system
  // path.
  const auto none = NDILibrary::candidates({{"NDI_RUNTIME_DIR_V6", ""}, {"NDI_RUNTIME_DIR_V5", "relative/dir"}});
  EXPECT_EQ(none.front(), "/usr/lib/libndi.so.6");
  const auto c = NDILibrary::candidates({{"NDI_RUNTIME_DIR_V6", "/opt/ndi6"}, {"NDI_RUNTIME_DIR_V5", "/opt/ndi5"}});
  EXPECT_EQ(c[0], "/opt/ndi6/libndi.so.6");
  EXPECT_EQ(c[1], "/opt/ndi5/libndi.so.5");

  // The first runtime is passed over and the second is loaded. On success the text holds the path
  // that was used. Its missing version function doesn't stop it from loading.
  auto [lib, text] = NDILibrary::load({QV_FAKE_NDI_NOVIDEO_DIR "/libndi.so.6", QV_FAKE_NDI_DIR "/libndi.so.6"});
  ASSERT_TRUE(lib);
  EXPECT_EQ(text, QV_FAKE_NDI_DIR "/libndi.so.6");
  EXPECT_TRUE(lib->sendAudio && lib->connections);
  EXPECT_FALSE(lib->version);

  NDISender missing("Quorvella Stage", {"/nonexistent/libndi.so.6"});
  ASSERT_TRUE(missing.status());
  EXPECT_EQ(missing.status()->rfind("NDI isn't installed on this computer.", 0), 0u);
  // Without a runtime a frame is counted as skipped and send() returns normally, so callers need
  // no check of their own.
  missing.send(frameOf(Qt::white), 30);
  EXPECT_EQ(missing.skipped(), 1);
  EXPECT_EQ(missing.sent(), 0);
}

TEST(NDISenderTest, SendsUYVYInVideoRangeAndStraightAlphaForOverlays) {
  NDISender sender("Quorvella Stage", NDILibrary::candidates({{"NDI_RUNTIME_DIR_V6", QV_FAKE_NDI_DIR}}));
  ASSERT_FALSE(sender.status()) << *sender.status();
  EXPECT_EQ(readRuntime().name, "Quorvella Stage");

  // Expected values in video range, where luma runs from 16 for black to 235 for white and 128
  // means no colour. With the BT.709 weights red gives 16 + 219 × 0.2126 = 62.6, so 63, and green
  // 16 + 219 × 0.7152 = 172.6, so 173.
  const struct {
    QColor color;
    int y, cb, cr;
  } colours[] = {{Qt::white, 235, 128, 128}, {Qt::black, 16, 128, 128}, {QColor(255, 0, 0), 63, 102, 240},
                 {QColor(0, 255, 0), 173, 42, 26}, {QColor(0, 0, 255), 32, 240, 118}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.color.name().toStdString());
    sender.send(frameOf(c.color), 30);
    // The snapshot is read only after the drain, so that it holds this frame and not the one
    // before.
    sender.drain();
    const auto s = readRuntime();
    EXPECT_EQ(s.lastVideo.fourCC, ndi::fourCC_UYVY);
    EXPECT_EQ(s.lastVideo.xres, 1920);
    // UYVY takes two bytes a pixel, so a row is 1920 × 2 bytes. The rate is sent as a fraction
    // over 1000: 30 becomes 30000/1000.
    EXPECT_EQ(s.lastVideo.lineStrideInBytes, 3840);
    EXPECT_EQ(s.lastVideo.frameRateN, 30000);
    EXPECT_EQ(s.lastVideo.frameRateD, 1000);
    EXPECT_FLOAT_EQ(s.lastVideo.pictureAspectRatio, 1920.0f / 1080.0f);
    EXPECT_EQ(s.lastVideo.timecode, ndi::synthesizeTimecode);
    ASSERT_EQ(s.lastPixels.size(), 3840u * 1080u);
    // Two pixels share four bytes, in the order Cb, Y, Cr, Y.
    EXPECT_NEAR(s.lastPixels[0], c.cb, 1);
    EXPECT_NEAR(s.lastPixels[1], c.y, 1);
    EXPECT_NEAR(s.lastPixels[2], c.cr, 1);
    EXPECT_NEAR(s.lastPixels[3], c.y, 1);
  }

  // An odd width is sent a column wider, the last pixel twice: a frame every receiver can take.
  sender.send(frameOf(QColor(0, 0, 255), 1279, 720), 30);
  sender.drain();
  {
    const auto odd = readRuntime();
    EXPECT_EQ(odd.lastVideo.xres, 1280);
    EXPECT_EQ(odd.lastVideo.lineStrideInBytes, 2560);
    ASSERT_EQ(odd.lastPixels.size(), 2560u * 720u);
    // Byte 2556 starts the last group of four in the first row. It holds the last real pixel and
    // its copy.
    EXPECT_NEAR(odd.lastPixels[2556], 240, 1);  // the last pair's Cb, from blue alone
    EXPECT_NEAR(odd.lastPixels[2557], 32, 1);
    EXPECT_NEAR(odd.lastPixels[2559], 32, 1);
  }
  EXPECT_EQ(sender.skipped(), 0);

  // Overlay: BGRA with the colour divided back out of a half-transparent red.
  sender.alpha = true;
  // A rate of 0 is sent as 1000/1000, one frame a second.
  sender.send(frameOf(QColor(255, 0, 0, 128), 64, 36), 0);
  sender.drain();
  auto s = readRuntime();
  EXPECT_EQ(s.lastVideo.fourCC, ndi::fourCC_BGRA);
  EXPECT_EQ(s.lastVideo.lineStrideInBytes, 64 * 4);
  EXPECT_EQ(s.lastVideo.frameRateN, 1000);
  EXPECT_EQ(s.lastPixels[0], 0);    // B
  EXPECT_EQ(s.lastPixels[2], 255);  // R, straight
  EXPECT_EQ(s.lastPixels[3], 128);  // A
  // The five colours, the odd-width frame and the overlay.
  EXPECT_EQ(sender.sent(), std::int64_t(std::size(colours)) + 2);

  // Planar program audio through the same instance.
  const float interleaved[] = {0.1f, -0.1f, 0.2f, -0.2f};
  // The samples alternate left and right on the way in and leave as all of the left channel
  // followed by all of the right. One channel is 2 frames × 4 bytes, hence the stride of 8.
  sender.sendAudio(ProgramAudioBuffer{{48000, 2}, interleaved, 2});
  s = readRuntime();
  EXPECT_EQ(s.lastAudio.sampleRate, 48000);
  EXPECT_EQ(s.lastAudio.channels, 2);
  EXPECT_EQ(s.lastAudio.channelStrideInBytes, 8);
  EXPECT_EQ(s.lastSamples, (std::vector<float>{0.1f, 0.2f, -0.1f, -0.2f}));
  EXPECT_EQ(sender.receivers(), 0);
}

// A 1 s stereo file of a 440 Hz tone at 48 kHz.
std::string toneFile(const test::TempDir& dir) {
  const std::string path = dir.file("tone.wav").toStdString();
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> samples(96000);
  // 0.0576 is 2π × 440 / 48000, the phase step for each sample. Both channels get the same value.
  for (int i = 0; i < 48000; ++i) samples[std::size_t(i) * 2] = samples[std::size_t(i) * 2 + 1] = float(0.5 * std::sin(i * 0.0576));
  // This call counts frames, not floats: 48000 frames are the 96000 samples.
  sf_writef_float(f, samples.data(), 48000);
  sf_close(f);
  return path;
}

TEST(ProgramAudioMixerTest, ManualClockDeliversExactlyTheElapsedFrames) {
  test::TempDir dir;
  std::atomic<double> clock{100.0};
  ProgramAudioMixer::Options o;
  o.monotonic = [&] { return clock.load(); };
  o.wallClock = [] { return instantFromSecondsSince1970(1'700'000'000); };
  ProgramAudioMixer mixer(ProgramAudioMixer::Clock::manual, o);
  mixer.setInput(ProgramAudioInput::file(toneFile(dir), true), ProgramAudioSource::presenterMic);
  // Guards the list and the maximum, which the tap writes and the test body reads.
  std::mutex lock;
  std::vector<std::pair<std::int64_t, double>> buffers;  // frames, seconds after start
  std::int64_t biggest = 0;
  mixer.addTap([&](const ProgramAudioBuffer& b, Instant at) {
    std::lock_guard g(lock);
    buffers.emplace_back(b.frames, secondsBetween(instantFromSecondsSince1970(1'700'000'000), at));
    biggest = std::max(biggest, b.frames);
  });
  // The clock still reads 100 at the start. Moving it to 103 afterwards makes exactly 3 × 48000 =
  // 144000 frames due, and the second start must not change that.
  mixer.start();
  mixer.start();  // one start
  clock = 103.0;
  ASSERT_TRUE(test::runUntil([&] { return mixer.framesOut() >= 144000; }));
  test::runFor(100ms);  // further pump ticks at the same clock add nothing
  EXPECT_EQ(mixer.framesOut(), 144000);
  std::lock_guard g(lock);
  EXPECT_LE(biggest, 4096);
  // Each buffer's time must equal the frames delivered before it divided by 48000, so there is no
  // gap or overlap. The tolerance of 0.00001 s is less than half a sample, so a slip of a single
  // frame fails.
  double expected = 0;
  for (const auto& [frames, at] : buffers) {
    EXPECT_NEAR(at, expected, 1e-5);
    expected += double(frames) / 48000.0;
  }
  mixer.stop();
  mixer.stop();
  EXPECT_FALSE(mixer.isRunning());
}

TEST(ProgramAudioMixerTest, MicrophoneRulesAndPushedBuffers) {
  ProgramAudioMixer manual(ProgramAudioMixer::Clock::manual);
  EXPECT_THROW(
      {
        try {
          // The message is checked in the inner catch, and the rethrow lets EXPECT_THROW check the
          // type as well.
          manual.setInput(ProgramAudioInput::device(), ProgramAudioSource::presenterMic);
        } catch (const ProgramAudioMixer::Error& e) {
          EXPECT_STREQ(e.what(), "The microphone needs a realtime mixer");
          throw;
        }
      },
      ProgramAudioMixer::Error);
  ProgramAudioMixer realtime(ProgramAudioMixer::Clock::realtime);
  // Even with a realtime clock, the companion microphone can't be opened as a device on this
  // computer.
  EXPECT_THROW(realtime.setInput(ProgramAudioInput::device(), ProgramAudioSource::companionMic), ProgramAudioMixer::Error);

  // Pushed audio reaches the taps only while running and only for a pushed source.
  std::atomic<double> clock{0.0};
  ProgramAudioMixer::Options o;
  o.monotonic = [&] { return clock.load(); };
  ProgramAudioMixer mixer(ProgramAudioMixer::Clock::realtime, o);
  mixer.setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
  std::vector<float> ones(2048, 1.0f);
  // If this buffer were kept, a second loud one would reach the tap and the count at the end would
  // be 2.
  mixer.push({{48000, 2}, ones.data(), 1024}, ProgramAudioSource::companionMic);  // before start: dropped
  std::atomic<int> loud{0}, silent{0};
  const Uuid tap = mixer.addTap([&](const ProgramAudioBuffer& b, Instant) {
    (b.samples[0] > 0.5f ? loud : silent)++;
  });
  mixer.start();
  mixer.push({{48000, 2}, ones.data(), 1024}, ProgramAudioSource::musicBed);  // not pushed: dropped
  mixer.push({{48000, 2}, ones.data(), 1024}, ProgramAudioSource::companionMic);
  // The time for 2048 frames passes, but only 1024 were accepted. The tap therefore gets one
  // buffer of ones and one of silence.
  clock = 2048.0 / 48000.0;
  ASSERT_TRUE(test::runUntil([&] { return mixer.framesOut() >= 2048; }));
  // The tap is removed before the counts are read, so that later ticks can't add to them.
  mixer.removeTap(tap);
  EXPECT_EQ(loud.load(), 1);
  EXPECT_EQ(silent.load(), 1);
}

// Frames go into a pipe; the test reads what came through.
class PipeTransport final : public FdFrameTransport {
 public:
  // The read end goes out through the pointer, and the test that owns the variable closes it. The
  // write end is handed to the base class by adopt().
  explicit PipeTransport(int* readEnd) : readEnd_(readEnd) {}
  std::optional<std::string> connect() override {
    // A repeated connect must keep the open pipe. A new one would overwrite the read end the test
    // is using.
    if (isConnected()) return std::nullopt;
    int fds[2];
    // Non-blocking matters at both ends: a write to a full pipe returns with an error instead of
    // hanging the sink, and the test's read loop ends when the pipe is empty.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return "no pipe";
    // A small pipe fills within a second once nobody reads.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    *readEnd_ = fds[0];
    adopt(fds[1]);
    return std::nullopt;
  }

 private:
  int* readEnd_;
};

TEST(VirtualCameraSinkTest, RepeatsTheLatestFrameAtItsOwnPaceAndCountsAFullQueue) {
  int readEnd = -1;
  VirtualCameraSink sink(0, std::make_unique<PipeTransport>(&readEnd));
  // A rate of 0 is raised to 1.
  EXPECT_EQ(sink.fps(), 1);
  VirtualCameraSink fast(30, std::make_unique<PipeTransport>(&readEnd));
  fast.start();
  ASSERT_FALSE(fast.status());
  // Several ticks pass at 30 a second, yet with no frame received they count neither as published
  // nor as failed.
  test::runFor(100ms);
  EXPECT_EQ(fast.published(), 0);  // nothing received, nothing sent
  EXPECT_EQ(fast.failed(), 0);
  fast.receive(frameOf(Qt::red, 8, 4, 7));
  const std::size_t frameBytes = 8 * 4 * 2;  // YUYV: two bytes a pixel
  std::size_t read = 0;
  std::vector<char> chunk(frameBytes);
  // One frame was received, so reading the bytes of three proves that it is being repeated.
  ASSERT_TRUE(test::runUntil([&] {
    ssize_t n;
    while ((n = ::read(readEnd, chunk.data(), chunk.size())) > 0) read += std::size_t(n);
    return read >= frameBytes * 3;
  }));
  // Nobody reads: the pipe fills and every tick counts a failure.
  ASSERT_TRUE(test::runUntil([&] { return fast.failed() >= 3; }));
  // The sink is stopped first, so that the counters compared below can't change between two reads.
  fast.stop();
  EXPECT_GE(fast.published(), 3);
  EXPECT_EQ(fast.repeated(), fast.published() - 1);  // one frame, sent again at every tick
  EXPECT_EQ(fast.received(), 1);
  ::close(readEnd);
}

TEST(VirtualCameraInstallerTest, StatesAndTheFixedCommand) {
  // The probe's functions capture these by reference, so changing one here changes what the
  // installer finds the next time it asks.
  bool module = false, device = false, pkexec = true;
  std::vector<std::string> ran;
  std::function<void(std::optional<std::string>)> finish;
  VirtualCameraInstaller::Probe p;
  p.moduleAvailable = [&] { return module; };
  p.deviceExists = [&] { return device; };
  p.hasPkexec = [&] { return pkexec; };
  // Nothing is run as root. The command is recorded and its callback kept, which lets the test
  // hold the installer in the requested state and choose when and how the command ends.
  p.runAsRoot = [&](const std::vector<std::string>& argv, std::function<void(std::optional<std::string>)> done) {
    ran = argv;
    finish = std::move(done);
  };
  {
    // pkexec is present, but there is no module to load, so installing isn't offered and the
    // summary gives the package command instead.
    VirtualCameraInstaller none(p);
    EXPECT_EQ(none.state(), VirtualCameraInstaller::State::noModule);
    EXPECT_FALSE(none.canInstall());
    EXPECT_NE(none.summary().find("sudo apt install v4l2loopback-dkms"), std::string::npos);
  }
  module = true;
  VirtualCameraInstaller installer(p);
  EXPECT_EQ(installer.state(), VirtualCameraInstaller::State::noDevice);
  ASSERT_TRUE(installer.canInstall());
  installer.install();
  EXPECT_EQ(installer.state(), VirtualCameraInstaller::State::requested);
  EXPECT_EQ(ran, VirtualCameraInstaller::loadCommand());
  EXPECT_EQ(ran.front(), "/usr/sbin/modprobe");
  installer.install();  // while requested: nothing
  finish(std::nullopt);  // loaded, but no device appeared: not installed
  EXPECT_EQ(installer.state(), VirtualCameraInstaller::State::failed);
  EXPECT_EQ(installer.summary().rfind("Install failed: ", 0), 0u);
  // A failed install can be tried again. The second run hands over a new callback, and this time
  // the device is there when it reports success.
  device = true;
  installer.install();
  finish(std::nullopt);
  EXPECT_EQ(installer.state(), VirtualCameraInstaller::State::installed);
  EXPECT_EQ(installer.summary(), "Installed. Pick \u201CQuorvella Stage\u201D as the camera in OBS, Zoom, Meet or Teams.");

  // The module is there but pkexec isn't, so the installer can't act itself and shows the command
  // to type.
  pkexec = false;
  device = false;
  VirtualCameraInstaller manual(p);
  EXPECT_FALSE(manual.canInstall());
  EXPECT_NE(manual.summary().find("sudo /usr/sbin/modprobe v4l2loopback"), std::string::npos);
}

// What the sink writes, read back as the format the device announces (YUYV 4:2:2), is the
// frame: each half keeps its colour, and an odd width comes out one column wider.
TEST(VirtualCameraTest, FramesDecodeAsTheAnnouncedFormat) {
  class FileTransport final : public FdFrameTransport {
   public:
    explicit FileTransport(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> connect() override {
      // The file is emptied on each open. The second, narrower picture would otherwise be written
      // over the start of the first one's bytes.
      adopt(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      return std::nullopt;
    }

   private:
    std::string path_;
  };
  test::TempDir dir;
  for (const QSize size : {QSize(64, 36), QSize(63, 36)}) {
    SCOPED_TRACE(size.width());
    const std::string raw = dir.file("frame.yuv").toStdString(), png = dir.file("frame.png").toStdString();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(220, 30, 30));
    // The right half is painted blue, which shows up swapped colour channels or a row length that
    // doesn't match the announced width.
    for (int y = 0; y < size.height(); ++y)
      for (int x = size.width() / 2; x < size.width(); ++x) image.setPixelColor(x, y, QColor(30, 30, 220));
    FileTransport transport(raw);
    ASSERT_FALSE(transport.connect());
    ASSERT_TRUE(transport.enqueue(image));
    // The transport lets go of the file before ffmpeg reads it.
    transport.disconnect();
    // A width of 63 becomes 64, because YUYV stores pixels in pairs. ffmpeg must be told this
    // width or the rows would drift.
    const int width = FdFrameTransport::deviceWidth(size.width());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", FdFrameTransport::ffmpegPixelFormat, "-s",
                            QString("%1x%2").arg(width).arg(size.height()), "-i", QString::fromStdString(raw),
                            "-frames:v", "1", QString::fromStdString(png)});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    const QImage decoded(QString::fromStdString(png));
    ASSERT_EQ(decoded.size(), QSize(width, size.height()));
    // The trip through video-range YUV and shared chroma loses some precision, so each channel may
    // be off by up to 12.
    auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    // The points lie in the middle of each half, away from the border where neighbouring pixels
    // share their colour.
    EXPECT_TRUE(near(decoded.pixelColor(size.width() / 4, 18), QColor(220, 30, 30))) << decoded.pixelColor(16, 18).name().toStdString();
    EXPECT_TRUE(near(decoded.pixelColor(size.width() * 3 / 4, 18), QColor(30, 30, 220)));
  }
}

TEST(VirtualCameraTest, WritesToTheLoopbackDeviceWhenThereIsOne) {
  V4L2LoopbackTransport transport;
  // Without the device the test still checks the message connect() returns, then reports itself as
  // skipped so that the run doesn't count it as passed.
  if (!V4L2LoopbackTransport::findDevice()) {
    EXPECT_EQ(transport.connect(), "The Quorvella Stage camera isn't installed. Use \u201CInstall virtual camera\u201D.");
    std::printf("virtual camera: unavailable (no v4l2loopback)\n");
    GTEST_SKIP();
  }
  ASSERT_FALSE(transport.connect());
  EXPECT_TRUE(transport.enqueue(*frameOf(Qt::blue, 320, 180).picture));
}

}  // namespace
}  // namespace qv
