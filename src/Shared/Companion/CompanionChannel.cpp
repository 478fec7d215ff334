/*
 * Encodes typed messages for the transport's sendText() and builds the header of a frame. Both
 * send() overloads meet in sendEncoded(), where an empty text stands for a failed encoding, as no
 * JSON text is empty.
 */
#include "Shared/Companion/CompanionChannel.h"

#include "Shared/Companion/CompanionMessages.h"

namespace qv::companion {

bool CompanionChannel::sendEncoded(const std::string& text, std::string_view caseName) {
  if (text.empty()) {
    log("message \"" + std::string(caseName) + "\" could not be encoded; not sent");
    return false;
  }
  return sendText(text);
}

bool CompanionChannel::send(const HostMessage& message) {
  return sendEncoded(CompanionCodec::encode(message), message.caseName());
}

bool CompanionChannel::send(const PhoneMessage& message) {
  return sendEncoded(CompanionCodec::encode(message), message.caseName());
}

std::string CompanionChannel::frame(std::uint8_t type, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 5);
  out.push_back(static_cast<char>(type));
  const auto n = static_cast<std::uint32_t>(payload.size());
  // The highest byte goes first: a payload of 300 bytes gets the length 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  out.append(payload);
  return out;
}

}  // namespace qv::companion
