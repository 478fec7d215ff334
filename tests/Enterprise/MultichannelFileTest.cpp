/*
 * Runs MultichannelFile through its command-line entry point and checks the printed line, the exit
 * status and the WAV that results. Inputs are generated into a temporary folder for each test, and
 * run() passes them on as arguments while capturing stdout. The merge test then decodes the output
 * with libsndfile and measures the level of each channel over chosen time spans. The failure test
 * runs a table of bad inputs and outputs, then checks how single input arguments are parsed.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <fstream>

#include "Enterprise/Audio/MultichannelFile.h"
#include "TestWav.h"
#include "support/TempDir.h"

namespace qv {
namespace {

struct Read {
  SF_INFO info{};
  std::vector<float> samples;
};

// A file that can't be opened gives zero channels and no samples, so callers must check info
// before indexing. Samples are interleaved: the buffer holds frames times channels, while
// sf_readf_float counts frames.
Read readWav(const std::string& path) {
  Read r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (!f) return r;
  r.samples.resize(std::size_t(r.info.frames) * std::size_t(r.info.channels));
  sf_readf_float(f, r.samples.data(), r.info.frames);
  sf_close(f);
  return r;
}

std::string run(std::vector<std::string> args, std::optional<int>& status) {
  testing::internal::CaptureStdout();
  status = MultichannelFile::runIfRequested(args);
  return testing::internal::GetCapturedStdout();
}

TEST(MultichannelFile, MergesMonoRecordingsAtTheirOffsets) {
  test::TempDir dir;
  const std::string a = dir.file("a.wav").toStdString(), b = dir.file("b.wav").toStdString();
  const std::string out = dir.file("out.wav").toStdString();
  ASSERT_TRUE(test::writeTestWav(a, 8000, 1.0, {{440, -20}}));
  ASSERT_TRUE(test::writeTestWav(b, 8000, 1.0, {{220, -20}, {880, -10}}));  // stereo: only its first channel
  std::optional<int> status;
  EXPECT_EQ(run({"quorvella", "--make-multichannel", out, a, b + "@0.5"}, status), "MULTICHANNEL OK 2 ch\n");
  EXPECT_EQ(status, 0);
  Read r = readWav(out);
  ASSERT_EQ(r.info.channels, 2);
  EXPECT_EQ(r.info.samplerate, 8000);
  // b starts at frame 0.5 * 8000 = 4000 and lasts 8000 frames, so the output ends at 12000.
  EXPECT_EQ(r.info.frames, 12000);
  EXPECT_EQ(r.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
  // The stride of 2 relies on the channel count asserted above.
  auto rms = [&](int channel, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(r.samples[i * 2 + std::size_t(channel)]) * r.samples[i * 2 + std::size_t(channel)];
    return std::sqrt(sum / double(to - from));
  };
  EXPECT_EQ(rms(1, 0, 4000), 0.0);      // b starts 0.5 s in
  // -20 dB is 10^(-20/20) = 0.1; b's second channel at -10 dB, about 0.32, would break the
  // tolerance if mixed in.
  EXPECT_NEAR(rms(1, 4000, 12000), 0.1, 0.01);  // b's first channel, -20 dBFS
  EXPECT_EQ(rms(0, 8000, 12000), 0.0);  // a ended at 1 s
  // libsndfile also reports big-endian RIFX files as WAV, so the format check alone can't tell
  // them apart.
  std::ifstream raw(out, std::ios::binary);
  char riff[4];
  raw.read(riff, 4);
  EXPECT_EQ(std::string(riff, 4), "RIFF");  // little-endian WAV
}

TEST(MultichannelFile, FailuresPrintOneLineAndExitOne) {
  test::TempDir dir;
  const std::string a = dir.file("a.wav").toStdString(), c = dir.file("c.wav").toStdString();
  // The differing sample rates are what makes merging a with c fail.
  ASSERT_TRUE(test::writeTestWav(a, 48000, 0.1, {{440, -20}}));
  ASSERT_TRUE(test::writeTestWav(c, 44100, 0.1, {{440, -20}}));
  const std::string out = dir.file("out.wav").toStdString();
  struct Case {
    std::vector<std::string> inputs;
    std::string output;
    std::string line;  // the whole line where it is fixed, else its start
  } cases[] = {{{a, c}, out, "MULTICHANNEL FAIL noAudioFormat\n"},
               {{a, dir.file("missing.wav").toStdString()}, out, "MULTICHANNEL FAIL "},
               {{a + "@-1"}, out, "MULTICHANNEL FAIL "},
               {{"@@"}, out, "MULTICHANNEL FAIL "},
               {{a}, dir.file("no-such-folder/out.wav").toStdString(), "MULTICHANNEL FAIL "},
               {{a}, dir.file("out.xyz").toStdString(), "MULTICHANNEL FAIL "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs[0] + " → " + c.output);
    std::vector<std::string> args{"quorvella", "--make-multichannel", c.output};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    std::optional<int> status;
    const std::string printed = run(args, status);
    // A trailing newline in the expected text selects the exact comparison; without it only the
    // prefix must match.
    if (c.line.ends_with('\n')) EXPECT_EQ(printed, c.line);
    else EXPECT_TRUE(printed.starts_with(c.line)) << printed;
    EXPECT_EQ(status, 1);
  }
  std::optional<int> status;
  run({"quorvella", "--make-multichannel", out}, status);
  EXPECT_EQ(status, std::nullopt);  // no input: the application starts as usual
  // An offset that isn't a number counts as 0, and the suffix is still cut from the path.
  EXPECT_EQ(MultichannelFile::parseInput("x.wav@abc"), (std::pair<std::string, double>{"x.wav", 0}));
  EXPECT_EQ(MultichannelFile::parseInput("@2@x.wav"), (std::pair<std::string, double>{"2", 0}));
}

}  // namespace
}  // namespace qv
