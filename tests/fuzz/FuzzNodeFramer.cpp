// libFuzzer target: the ingest-node link's line framer and messages. The first byte cuts the rest
// into pushes; cut anywhere, the stream gives the messages it gives in one push, every message is
// written again as a line that reads back the same, and a refusal is the framer's own error. The
// messages then drive the presenter's node registry as two nodes' links would (hello, heartbeat,
// a second later each), and a node's clock estimate from pongs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Enterprise/Nodes/ClockSync.h"
#include "Enterprise/Nodes/NodeMsg.h"
#include "Enterprise/Nodes/NodeRegistry.h"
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

// What the presenter's node server does with each message of two links, taking turns.
void serve(const std::vector<NodeMsg>& messages) {
  NodeRegistry registry;
  ClockSync clock;
  std::optional<std::string> session[2];
  double now = 1.7e12;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const NodeMsg& m = messages[i];
    std::optional<std::string>& nodeId = session[i % 2];
    now += 1000;
    if (nodeId) registry.touch(*nodeId, now);
    if (m.type == "hello" && m.nodeId && m.channels && m.channels->size() <= 32) {
      if (registry.add(*m.nodeId, m.name, "127.0.0.1:9", *m.channels, now)) {
        nodeId = m.nodeId;
        for (const auto& c : *m.channels) (void)registry.role(c.id, *m.nodeId);
      }
    } else if (m.type == "hb" && nodeId) {
      registry.heartbeat(*nodeId, m);
    } else if (m.type == "pong" && m.t0 && m.t1 && m.t2) {
      clock.add(*m.t0, *m.t1, *m.t2, now);
      (void)clock.primaryTime(now);
      if (clock.samples.size() > ClockSync::maxSamples) std::abort();
    }
    for (const NodeRegistry::Change& change : registry.reassign(now)) {
      (void)nodeChangeLine(registry, change);
      (void)nodeFailoverMessage(registry, change);
    }
    if (registry.nodes.size() > NodeRegistry::maxNodes) std::abort();
    // (An owner that said hello again without a channel keeps it while alive: that is the rule.)
    for (const auto& owned : registry.owner)
      if (!registry.nodes.count(owned.second)) std::abort();
    (void)registry.channels();
  }
  if (session[0]) registry.markDisconnected(*session[0]);
  (void)registry.reassign(now + 60'000);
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
  serve(cut);
  return 0;
}
