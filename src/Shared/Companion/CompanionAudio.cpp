/*
 * Carries microphone sound as numbered binary messages, from captured buffers on one end to
 * buffers of a chosen format on the other. The uplink converts what it is given, gathers the
 * samples in pending_ and cuts them into messages of fixed length; the receiver parses each
 * message, counts the numbers that were skipped and pushes the converted sound. Both keep a
 * converter between calls, since the buffers are pieces of one stream. The uplink guards its state
 * with lock_; the receiver has no lock, so its calls must not overlap.
 */
#include "Shared/Companion/CompanionAudio.h"

#include <algorithm>
#include <cmath>

#include "Platform/Audio/AudioConverter.h"
#include "Shared/Foundation/Locked.h"

namespace qv::companion {

std::optional<std::pair<std::uint32_t, std::vector<std::int16_t>>> CompanionAudio::parse(std::string_view message) {
  // The length is tested first, so that message[0] exists and the unsigned subtraction cannot
  // wrap. Five bytes are a valid message with no samples; eight are refused, as three bytes do not
  // make whole samples.
  if (message.size() < 5 || static_cast<unsigned char>(message[0]) != 2 || (message.size() - 5) % 2 != 0)
    return std::nullopt;
  // Going through unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
  // bytes when the parts are joined.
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
  // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
  for (std::int16_t s : samples) b.samples.push_back(static_cast<float>(s) / 32768.0f);
  return b;
}

std::string CompanionAudio::message(std::uint32_t seq, const std::int16_t* samples, std::size_t count) {
  std::string m;
  m.reserve(5 + 2 * count);
  m.push_back('\x02');
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((seq >> (8 * i)) & 0xff));
  for (std::size_t i = 0; i < count; ++i) {
    // As an unsigned value the shift brings in no sign bits: -2 becomes 0xFFFE and goes out as FE,
    // FF.
    const auto s = static_cast<std::uint16_t>(samples[i]);
    m.push_back(static_cast<char>(s & 0xff));
    m.push_back(static_cast<char>(s >> 8));
  }
  return m;
}

CompanionAudioReceiver::CompanionAudioReceiver(audio::AudioFormat target)
    : target_(target), converter_(std::make_unique<audio::AudioConverter>(CompanionAudio::frameFormat, target)) {}

CompanionAudioReceiver::~CompanionAudioReceiver() = default;

bool CompanionAudioReceiver::receive(std::string_view message) {
  const auto parsed = CompanionAudio::parse(message);
  if (!parsed) return false;
  const auto [seq, samples] = *parsed;
  // The first message has nothing to be compared with, so it counts no loss. With 10 expected,
  // number 13 adds 3; number 9 gives a gap of 2^32 - 1 and adds nothing.
  if (expected_ && *expected_ != seq) {
    const std::uint32_t gap = seq - *expected_;  // modulo 2^32
    // A jump of 1000 or more is a restart of the numbering (or an old message), not loss.
    if (gap < 1000) dropped_ += gap;
  }
  // Set from the number received, not from the old expectation, so a restarted numbering is
  // followed from its first message. After 2^32 - 1 it wraps to 0.
  expected_ = seq + 1;
  ++frames_;
  if (samples.empty()) return true;
  if (auto out = converter_->convert(CompanionAudio::buffer(samples)); out && out->frameLength() > 0) push(out);
  return true;
}

}  // namespace qv::companion

namespace qv::companion {

CompanionAudioUplink::CompanionAudioUplink() = default;
CompanionAudioUplink::~CompanionAudioUplink() = default;

bool CompanionAudioUplink::append(const audio::PcmBuffer& captured) {
  const audio::AudioFormat& format = captured.format;
  if (!format.isValid() || captured.samples.size() % std::size_t(format.channelCount) != 0) return false;
  std::lock_guard guard(lock_);
  if (!from_ || *from_ != format) {
    std::unique_ptr<audio::AudioConverter> converter;
    // The new converter is built in a local first, so a throw leaves the old converter and from_
    // as they were.
    try {
      converter = std::make_unique<audio::AudioConverter>(format, CompanionAudio::frameFormat);
    } catch (const std::exception&) {
      return false;
    }
    // The old converter's held-back tail is a few samples of the old stream: let it go.
    converter_ = std::move(converter);
    from_ = format;
  }
  if (captured.samples.empty()) return true;
  if (const audio::PcmBufferPtr out = converter_->convert(captured)) {
    // Clamping follows rounding because 1.0 scales to 32768, one more than 16 bits hold, and
    // becomes 32767; -1.0 fits as -32768.
    for (float v : out->samples)
      pending_.push_back(static_cast<std::int16_t>(std::clamp(std::lround(double(v) * 32768.0), -32768L, 32767L)));
  }
  // With 700 samples pending, whole is 640: two messages go out and 60 samples wait for the next
  // buffer.
  std::size_t whole = pending_.size() / samplesPerMessage * samplesPerMessage;
  for (std::size_t at = 0; at < whole; at += samplesPerMessage) {
    onFrame(CompanionAudio::message(seq_++, pending_.data() + at, samplesPerMessage));
    ++framesSent_;
  }
  // Erased once after the loop, since the offsets in the loop count from the old start of
  // pending_.
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole));
  return true;
}

// append() leaves fewer than 320 samples behind, so one message is enough. With nothing pending,
// no message is sent and no number is used.
void CompanionAudioUplink::flush() {
  std::lock_guard guard(lock_);
  if (!pending_.empty()) {
    onFrame(CompanionAudio::message(seq_++, pending_.data(), pending_.size()));
    ++framesSent_;
    pending_.clear();
  }
  converter_.reset();
  from_.reset();
}

std::int64_t CompanionAudioUplink::framesSent() const { return readLocked(lock_, framesSent_); }

std::uint32_t CompanionAudioUplink::nextSequence() const { return readLocked(lock_, seq_); }

}  // namespace qv::companion
