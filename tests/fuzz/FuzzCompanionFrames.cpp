// libFuzzer target: the binary frames a phone sends this computer. The local link's frame reader,
// a camera frame, a microphone frame, a sealed relay frame (opened with a session the fuzzer
// does not know, and sealed then opened with one it does), and the key exchange's share and
// confirmation as the relay and the local link take them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Shared/Companion/CompanionAudio.h"
#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionSeal.h"

using namespace qv::companion;

namespace {

const std::string exchangeKey(16, '\x5a');
const std::string phoneNonce(16, '\x01');
const std::string hostNonce(16, '\x02');

// This computer's end of an exchange that has taken a real phone's share.
CompanionPake& answeredHost() {
  static CompanionPake* host = [] {
    static CompanionPake phone(CompanionPake::Side::phone, "123456");
    auto* h = new CompanionPake(CompanionPake::Side::host, "123456");
    if (!h->receiveShare(phone.share())) std::abort();
    return h;
  }();
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto frame = CompanionSeal::unframe(bytes)) {
    if (frame->second.size() + 5 != size) std::abort();
    if (CompanionChannel::frame(frame->first, frame->second) != bytes) std::abort();
  }
  if (const auto jpeg = CompanionCodec::jpeg(bytes); jpeg && jpeg->size() + 1 != size) std::abort();
  if (const auto audio = CompanionAudio::parse(bytes); audio && audio->second.size() * 2 + 5 != size) std::abort();
  {
    CompanionAudioReceiver mic(qv::audio::AudioFormat{48'000, 2});
    std::int64_t pushed = 0;
    mic.push = [&](qv::audio::PcmBufferPtr b) { pushed += b->frameLength(); };
    if (mic.receive(bytes) != CompanionAudio::parse(bytes).has_value()) std::abort();
    if (mic.dropped() != 0 || pushed < 0) std::abort();
  }

  // A frame sealed by someone without the session's key never opens, and a failed open changes nothing.
  CompanionSeal::Session host = CompanionSeal::Session::host(exchangeKey, phoneNonce, hostNonce);
  try {
    (void)host.open(bytes);
    std::abort();
  } catch (CompanionSeal::Failure) {
  }
  if (host.recvSeq != 0) std::abort();

  // Whatever the phone seals opens once, unchanged, and never again.
  CompanionSeal::Session phone = CompanionSeal::Session::phone(exchangeKey, phoneNonce, hostNonce);
  const std::string sealed = phone.seal(bytes);
  if (sealed.size() != size + CompanionSeal::overhead) std::abort();
  if (host.open(sealed) != bytes) std::abort();
  try {
    (void)host.open(sealed);
    std::abort();
  } catch (CompanionSeal::Failure f) {
    if (f != CompanionSeal::Failure::replayed) std::abort();
  }

  if (size == constants::spakeShareSize) {
    CompanionPake fresh(CompanionPake::Side::host, "123456");
    (void)fresh.receiveShare(bytes);
  }
  if (size == constants::spakeConfirmationSize && answeredHost().confirms(bytes)) std::abort();
  return 0;
}
