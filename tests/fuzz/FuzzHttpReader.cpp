// libFuzzer target: the relay's HTTP request reader on arbitrary bytes, cut into requests one
// after another as the connection does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Shared/Relay/ERHttpReader.h"

using namespace qv::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  for (int rounds = 0; rounds < 64 && pos <= size; ++rounds) {
    const ERHttpParse r = ERHttpReader::parse(data + pos, size - pos);
    if (r.kind == ERHttpParse::Kind::wait || r.kind == ERHttpParse::Kind::failure) break;
    if (r.consumed == 0 || r.consumed > size - pos) std::abort();
    if (r.kind == ERHttpParse::Kind::request) {
      if (r.request.pathname.empty() || r.request.pathname[0] != '/') std::abort();
      if (r.request.body.size() > static_cast<std::size_t>(ERHttpReader::maxBody)) std::abort();
      (void)r.request.wantsKeepAlive();
    }
    pos += r.consumed;
  }
  return 0;
}
