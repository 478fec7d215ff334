/*
 * The constructor picks one of three routes: no resampling for equal rates, the Decimator for
 * whole-factor drops, or libsamplerate for the rest. convert first brings the channels to the
 * target count and then takes that route. The Decimator and libsamplerate carry filter history
 * between calls, so the buffers of one stream must arrive in order, and separate streams need
 * separate converters.
 */
#include "Platform/Audio/AudioConverter.h"

#include <samplerate.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Audio/Decimator.h"
#include "Shared/Foundation/Err.h"

namespace qv::audio {

AudioConverter::AudioConverter(AudioFormat source, AudioFormat target) : source_(source), target_(target) {
  if (!source.isValid() || !target.isValid()) throw Err("The audio format cannot be converted");
  // libsamplerate accepts ratios from 1/256 to 256; the check comes first, so it limits the other
  // routes as well.
  if (!src_is_valid_ratio(target.sampleRate / source.sampleRate)) throw Err("The audio format cannot be converted");
  // Both decimator_ and state_ stay null; convert returns before using either when the rates are
  // equal.
  if (source.sampleRate == target.sampleRate) return;
  if (const auto factor = Decimator::factorFor(source.sampleRate, target.sampleRate)) {
    decimator_ = std::make_unique<Decimator>(*factor, target.channelCount);
    return;
  }
  int error = 0;
  state_ = src_new(SRC_SINC_FASTEST, target.channelCount, &error);
  if (!state_) throw Err(std::string("The audio converter could not be created: ") + src_strerror(error));
}

AudioConverter::~AudioConverter() {
  if (state_) src_delete(state_);
}

std::optional<std::uint32_t> AudioConverter::outputCapacity(double sourceRate, double targetRate, std::uint32_t frames) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(sourceRate > 0) || !(targetRate > 0)) return std::nullopt;
  // For example, 1600 frames from 16 kHz to 24 kHz give 2400 + 1024 = 3424.
  const double capacity = targetRate / sourceRate * double(frames) + 1024.0;
  if (!std::isfinite(capacity) || capacity >= double(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return std::uint32_t(capacity);
}

PcmBufferPtr AudioConverter::convert(const PcmBuffer& input) {
  if (input.format != source_) return nullptr;
  const std::uint32_t frames = input.frameLength();
  if (frames == 0) return nullptr;
  const auto capacity = outputCapacity(source_.sampleRate, target_.sampleRate, frames);
  if (!capacity) return nullptr;

  // Channels first, at the source rate: the resampler then works on the target's channel count.
  const int inCh = source_.channelCount, outCh = target_.channelCount;
  const float* channelData = input.samples.data();
  // Only a mono target averages the inputs. Otherwise channels are copied by index and missing
  // ones take the first: 2 to 4 gives L, R, L, L, while 6 to 2 keeps the first two.
  if (inCh != outCh) {
    mixed_.assign(std::size_t(frames) * std::size_t(outCh), 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
      const float* in = &input.samples[f * std::size_t(inCh)];
      float* out = &mixed_[f * std::size_t(outCh)];
      if (outCh == 1) {
        float sum = 0;
        for (int c = 0; c < inCh; ++c) sum += in[c];
        out[0] = sum / float(inCh);
      } else {
        for (int c = 0; c < outCh; ++c) out[c] = c < inCh ? in[c] : in[0];
      }
    }
    channelData = mixed_.data();
  }

  auto output = std::make_shared<PcmBuffer>();
  output->format = target_;
  if (source_.sampleRate == target_.sampleRate) {
    output->samples.assign(channelData, channelData + std::size_t(frames) * std::size_t(outCh));
    return output;
  }
  if (decimator_) {
    output->samples.reserve(std::size_t(frames / std::uint32_t(decimator_->factor()) + 1) * std::size_t(outCh));
    // Zero frames is normal for a very short buffer: at factor 3, a first buffer of 2 frames gives
    // none, but they stay in the history for the next call.
    if (decimator_->process(channelData, frames, output->samples) == 0) return nullptr;
    return output;
  }
  // libsamplerate writes into this memory directly, so it is sized for the largest output first
  // and cut to the generated frames afterwards.
  output->samples.resize(std::size_t(*capacity) * std::size_t(outCh));
  SRC_DATA data{};
  data.data_in = channelData;
  data.input_frames = long(frames);
  data.data_out = output->samples.data();
  data.output_frames = long(*capacity);
  data.src_ratio = target_.sampleRate / source_.sampleRate;
  // Keeps the end of this buffer inside state_ for the next call instead of flushing it.
  data.end_of_input = 0;
  if (src_process(state_, &data) != 0 || data.output_frames_gen <= 0) return nullptr;
  output->samples.resize(std::size_t(data.output_frames_gen) * std::size_t(outCh));
  return output;
}

}  // namespace qv::audio
