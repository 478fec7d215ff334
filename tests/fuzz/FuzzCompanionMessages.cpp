// libFuzzer target: the companion codec on arbitrary text, read as a phone's message and as this
// computer's message. A failure is a decoding error and nothing else; whatever decodes is written
// again and reads back as the same case.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"

using namespace qv;
using namespace qv::companion;

namespace {

template <class Message>
void roundTrip(std::string_view text) {
  Message m;
  try {
    m = CompanionCodec::decode<Message>(text);
  } catch (const json::DecodingError&) {
    return;
  }
  const std::string again = CompanionCodec::encode(m);
  if (again.empty()) std::abort();  // read from JSON, so every number is finite
  Message back;
  try {
    back = CompanionCodec::decode<Message>(again);
  } catch (const json::DecodingError&) {
    std::abort();  // this computer writes what the other end cannot read
  }
  if (back.caseName() != m.caseName()) std::abort();
  if (CompanionCodec::encode(back).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<PhoneMessage>(text);
  roundTrip<HostMessage>(text);
  return 0;
}
