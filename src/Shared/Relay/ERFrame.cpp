/*
 * Cuts single WebSocket frames off the front of a client's bytes and builds the relay's own.
 * Parsing keeps no state between calls: on `wait` the caller offers the same bytes again with more
 * behind them, and after a frame it drops `consumed` bytes. Joining fragments is also the caller's
 * part; here their total only counts towards the message limit.
 */
#include "Shared/Relay/ERFrame.h"

namespace qv::relay::ERFrame {

namespace {
ERFrameParse protocolError(std::uint16_t code) {
  ERFrameParse r;
  r.kind = ERFrameParse::Kind::error;
  r.closeCode = code;
  return r;
}
}  // namespace

ERFrameParse parse(const std::uint8_t* data, std::size_t size, std::size_t assembled) {
  if (size < 2) return {};
  const std::uint8_t b0 = data[0], b1 = data[1];
  const bool fin = (b0 & 0x80) != 0;
  const bool reserved = (b0 & 0x70) != 0;
  const std::uint8_t opcode = b0 & 0x0F;
  const bool masked = (b1 & 0x80) != 0;
  const std::uint8_t code = b1 & 0x7F;

  std::uint64_t length = code;
  std::size_t header = 2;
  if (code == 127) {
    if (size < 10) return {};
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | data[2 + i];
    if ((length >> 63) != 0 || reserved || !masked) return protocolError(1002);
    header = 10;
  } else if (code == 126) {
    if (size < 4) return {};
    if (reserved || !masked) return protocolError(1002);
    length = (std::uint64_t{data[2]} << 8) | data[3];
    header = 4;
  } else if (reserved || !masked) {
    return protocolError(1002);
  }

  // Judged from the header alone, so an oversized frame is refused before its payload is waited
  // for. Testing `assembled` first keeps the subtraction from wrapping.
  if (opcode >= 8) {
    if (length > maxControl || !fin) return protocolError(1002);
  } else if (assembled > maxMessage || length > maxMessage - assembled) {
    return protocolError(1009);
  }

  // Subtracting avoids an overflow that adding a huge length could cause. A 200-byte payload needs
  // 4 + 4 + 200 = 208 bytes.
  if (size - header < 4 || size - header - 4 < length) return {};

  const std::uint8_t* key = data + header;
  const std::uint8_t* payload = key + 4;
  ERFrameParse r;
  r.kind = ERFrameParse::Kind::frame;
  r.fin = fin;
  r.opcode = opcode;
  r.payload.resize(static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < length; ++i) r.payload[i] = payload[i] ^ key[i & 3];
  r.consumed = header + 4 + static_cast<std::size_t>(length);
  return r;
}

ERBytes build(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  ERBytes out;
  out.reserve(payload.size() + 10);
  out.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  // A payload of 300 bytes is written as 126, 1, 44.
  if (n <= 125) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 65535) {
    out.push_back(126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace qv::relay::ERFrame
