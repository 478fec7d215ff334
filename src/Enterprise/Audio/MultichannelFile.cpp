/*
 * Implements a command-line tool that merges recordings into one interleaved 16-bit file, with
 * input i on channel i. runIfRequested finds the switch, parseInput splits each argument into path
 * and offset, and merge checks and opens the inputs, sizes the result, fills it in memory and
 * writes it in one call. Only the first channel of each input is used, and all inputs have to
 * share the first one's sample rate. Failures travel as exceptions to runIfRequested, which prints
 * them and returns 1.
 */
#include "Enterprise/Audio/MultichannelFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "Shared/Foundation/Err.h"
#include "Shared/Speech/SpeechEngine.h"
#include "Shared/Foundation/Text.h"

namespace qv::MultichannelFile {

namespace {

struct FileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using File = std::unique_ptr<SNDFILE, FileCloser>;

// The container follows the extension; WAV is little-endian RIFF.
int formatFor(const std::string& path) {
  // "Take.WAV" gives "wav"; without a dot the extension is empty and the function throws.
  const std::string ext =
      asciiLowercased(path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.') + 1));
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
  if (ext == "caf") return SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  throw Err("The output \"" + path + "\" needs the extension .wav, .aiff, .caf or .flac");
}

}  // namespace

std::pair<std::string, double> parseInput(const std::string& argument) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : argument + "@") {
    if (c != '@') {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (pieces.empty()) return {"", 0};
  double offset = 0;
  if (pieces.size() > 1) {
    char* end = nullptr;
    offset = std::strtod(pieces[1].c_str(), &end);
    // The whole piece has to be a number: "2.5s" leaves *end at 's' and gives 0. strtod also reads
    // "inf" and "nan", which merge refuses.
    if (end == pieces[1].c_str() || *end != '\0') offset = 0;
  }
  return {pieces[0], offset};
}

void merge(const std::vector<std::pair<std::string, double>>& inputs, const std::string& output) {
  if (inputs.empty()) throw Err("No input recordings");
  std::vector<File> files;
  std::vector<SF_INFO> infos;
  for (const auto& [path, offset] : inputs) {
    if (path.empty()) throw Err("An input names no file");
    // Negative or non-finite offsets would place audio outside the file.
    if (!std::isfinite(offset) || offset < 0) throw Err("The offset of \"" + path + "\" must be zero or more seconds");
    SF_INFO info{};
    File f(sf_open(path.c_str(), SFM_READ, &info));
    if (!f) throw Err("\"" + path + "\" could not be opened: " + sf_strerror(nullptr));
    files.push_back(std::move(f));
    infos.push_back(info);
  }
  const int rate = infos[0].samplerate;
  std::vector<std::int64_t> offsets;
  double total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    offsets.push_back(std::int64_t(inputs[i].second * rate));
    // The input that reaches furthest decides: 48000 frames at offset 0 and 48000 at offset 24000
    // give 72000.
    total = std::max(total, double(offsets.back()) + double(infos[i].frames));
  }
  // Frames have to fit 32 unsigned bits and the samples over all channels 32 signed ones: with 8
  // inputs, at most 268435455 frames pass.
  if (total <= 0 || total > double(std::numeric_limits<std::uint32_t>::max()) ||
      total * double(inputs.size()) > double(std::numeric_limits<std::int32_t>::max())) {
    throw Err("The merged file would hold no audio or too many frames");
  }
  const auto frames = std::size_t(total);
  const int format = formatFor(output);
  SF_INFO outInfo{};
  outInfo.samplerate = rate;
  outInfo.channels = int(inputs.size());
  outInfo.format = format;
  File out(sf_open(output.c_str(), SFM_WRITE, &outInfo));
  if (!out) throw Err("\"" + output + "\" could not be created: " + sf_strerror(nullptr));
  const std::size_t channels = inputs.size();
  // Zeros stand for silence before an input's offset and after its end, also after a short read.
  std::vector<float> merged(frames * channels, 0.0f);
  for (std::size_t i = 0; i < channels; ++i) {
    if (infos[i].samplerate != rate) throw SpeechEngineError::noAudioFormat();
    const auto inChannels = std::size_t(infos[i].channels);
    std::vector<float> samples(std::size_t(infos[i].frames) * inChannels);
    const sf_count_t read = sf_readf_float(files[i].get(), samples.data(), infos[i].frames);
    if (read < 0) throw Err("\"" + inputs[i].first + "\" could not be read: " + sf_strerror(files[i].get()));
    for (sf_count_t f = 0; f < read; ++f) {
      // Interleaved index: with 2 channels, i = 1 and offset 3, frame 2 lands at (3 + 2) * 2 + 1 =
      // 11.
      merged[(std::size_t(offsets[i]) + std::size_t(f)) * channels + i] = samples[std::size_t(f) * inChannels];
    }
  }
  if (sf_writef_float(out.get(), merged.data(), sf_count_t(frames)) != sf_count_t(frames)) {
    throw Err("\"" + output + "\" could not be written: " + sf_strerror(out.get()));
  }
}

std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--make-multichannel");
  // Switch, output and one input make 3. Everything after the output counts as an input, so no
  // other options can follow.
  if (at == arguments.end() || std::distance(at, arguments.end()) < 3) return std::nullopt;
  const std::string output = *(at + 1);
  std::vector<std::pair<std::string, double>> inputs;
  for (auto it = at + 2; it != arguments.end(); ++it) inputs.push_back(parseInput(*it));
  try {
    merge(inputs, output);
  } catch (const SpeechEngineError& e) {
    std::printf("MULTICHANNEL FAIL %s\n", e.caseName());
    return 1;
  } catch (const std::exception& e) {
    std::printf("MULTICHANNEL FAIL %s\n", e.what());
    return 1;
  }
  std::printf("MULTICHANNEL OK %zu ch\n", inputs.size());
  return 0;
}

}  // namespace qv::MultichannelFile
