#include "Shared/Companion/CompanionAudio.h"

#include "Platform/Audio/AudioConverter.h"

namespace qv::companion {

std::optional<std::pair<std::uint32_t, std::vector<std::int16_t>>> CompanionAudio::parse(std::string_view message) {
  if (message.size() < 5 || static_cast<unsigned char>(message[0]) != 2 || (message.size() - 5) % 2 != 0)
    return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(message[i])); };
  const std::uint32_t seq = byte(1) | (byte(2) << 8) | (byte(3) << 16) | (byte(4) << 24);
  std::vector<std::int16_t> samples((message.size() - 5) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(byte(5 + 2 * i) | (byte(6 + 2 * i) << 8)));
  return std::make_pair(seq, std::move(samples));
}

audio::PcmBuffer CompanionAudio::buffer(const std::vector<std::int16_t>& samples) {
  audio::PcmBuffer b{frameFormat, {}};
  b.samples.reserve(samples.size());
  for (std::int16_t s : samples) b.samples.push_back(static_cast<float>(s) / 32768.0f);
  return b;
}

CompanionAudioReceiver::CompanionAudioReceiver(audio::AudioFormat target)
    : target_(target), converter_(std::make_unique<audio::AudioConverter>(CompanionAudio::frameFormat, target)) {}

CompanionAudioReceiver::~CompanionAudioReceiver() = default;

bool CompanionAudioReceiver::receive(std::string_view message) {
  const auto parsed = CompanionAudio::parse(message);
  if (!parsed) return false;
  const auto [seq, samples] = *parsed;
  if (expected_ && *expected_ != seq) {
    const std::uint32_t gap = seq - *expected_;  // modulo 2^32
    // A jump of 1000 or more is a restart of the numbering (or an old message), not loss.
    if (gap < 1000) dropped_ += gap;
  }
  expected_ = seq + 1;
  ++frames_;
  if (samples.empty()) return true;
  if (auto out = converter_->convert(CompanionAudio::buffer(samples)); out && out->frameLength() > 0) push(out);
  return true;
}

}  // namespace qv::companion
