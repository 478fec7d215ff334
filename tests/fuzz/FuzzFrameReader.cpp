// libFuzzer target: the relay's WebSocket frame reader on arbitrary bytes, with fragments
// assembled as the connection assembles them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Shared/Relay/ERFrame.h"
#include "Shared/Relay/ERUtf8.h"

using namespace qv::relay;

// Carries two things from frame to frame: the bytes assembled so far and whether a fragmented
// message is open. A text frame "ab" without fin, a ping, then a final continuation "c" give the
// one message "abc".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  ERBytes assembling;
  bool open = false;
  while (pos < size) {
    ERFrameParse r = ERFrame::parse(data + pos, size - pos, assembling.size());
    if (r.kind != ERFrameParse::Kind::frame) break;
    // Zero would make this loop endless, and too large a count would take pos past the end, where
    // size - pos wraps round.
    if (r.consumed == 0 || r.consumed > size - pos) std::abort();
    if (r.opcode >= 8 && r.payload.size() > ERFrame::maxControl) std::abort();
    pos += r.consumed;
    if (r.opcode == 1 || r.opcode == 2) {
      if (open) break;
      if (!r.fin) {
        open = true;
        assembling = std::move(r.payload);
        continue;
      }
      assembling = std::move(r.payload);
    } else if (r.opcode == 0) {
      if (!open) break;
      assembling.insert(assembling.end(), r.payload.begin(), r.payload.end());
      if (!r.fin) continue;
      open = false;
    } else {
      // Control frames may come between fragments, so they leave the assembled bytes and the open
      // flag alone.
      continue;
    }
    if (assembling.size() > ERFrame::maxMessage) std::abort();
    const std::string_view text(reinterpret_cast<const char*>(assembling.data()), assembling.size());
    if (!utf8::isValid(utf8::repaired(text))) std::abort();
    const ERBytes echo = ERFrame::build(1, assembling);
    // A WebSocket header takes at least two bytes.
    if (echo.size() < assembling.size() + 2) std::abort();
    // The next message must start from size 0, since parse is given this size.
    assembling.clear();
  }
  return 0;
}
