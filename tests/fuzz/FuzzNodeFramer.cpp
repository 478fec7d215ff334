// libFuzzer target: the ingest-node link's line framer and messages. The first byte cuts the rest
// into pushes; cut anywhere, the stream gives the messages it gives in one push, every message is
// written again as a line that reads back the same, and a refusal is the framer's own error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Enterprise/Nodes/NodeMsg.h"
#include "Shared/Foundation/Err.h"

using namespace qv;

namespace {

// The messages of the pushes until the first refusal, and whether there was one.
std::vector<NodeMsg> frame(std::string_view bytes, std::size_t step, bool& refused) {
  LineFramer framer;
  std::vector<NodeMsg> out;
  refused = false;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    try {
      for (NodeMsg& m : framer.push(bytes.substr(at, step))) out.push_back(std::move(m));
    } catch (const Err&) {
      refused = true;
      return out;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > LineFramer::maxPending) return 0;
  const std::size_t step = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  bool wholeRefused = false, cutRefused = false;
  const std::vector<NodeMsg> whole = frame(bytes, bytes.size() + 1, wholeRefused);
  const std::vector<NodeMsg> cut = frame(bytes, step, cutRefused);
  if (wholeRefused != cutRefused) std::abort();
  if (!wholeRefused && whole != cut) std::abort();

  for (const NodeMsg& m : cut) {
    const std::string line = m.line();
    if (line.empty() || line.back() != '\n') std::abort();
    if (line == "\n") std::abort();  // read from JSON, so every number is finite
    NodeMsg back;
    try {
      back = NodeMsg::decode(std::string_view(line).substr(0, line.size() - 1));
    } catch (const Err&) {
      std::abort();  // a line this end writes that the other end cannot read
    }
    if (!(back == m)) std::abort();
  }
  return 0;
}
