// Broadcast server for the benchmark: every text message received goes to every open socket.
// Prints "PORT <n>" once listening and runs until its standard input ends.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "LoadProbe.h"
#include "support/RelayProcess.h"
#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/EmbeddedRelay.h"

using namespace qv::relay;

namespace {

class BroadcastEngine : public ERHandler {
 public:
  ERRouteResult route(const ERRequest& request) override {
    if (request.pathname == "/ws") return ERRouteResult::upgrade(ERRole{ERRole::Attendee{"bench", ""}});
    return ERRouteResult::response(ERResponse::text(404, "not found"));
  }
  void wsOpen(const std::shared_ptr<ERConnection>& conn) override { open_.emplace(conn->id(), conn); }
  void wsMessage(const std::shared_ptr<ERConnection>&, std::string_view text) override {
    // One frame for everyone, shared: each connection queues a reference, as the room engine's
    // broadcasts do.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto frame = std::make_shared<const ERBytes>(ERConnection::frame(1, bytes));
    for (const auto& [id, c] : open_) c->write(frame);
  }
  void companionMessage(const std::shared_ptr<ERConnection>&, std::span<const std::uint8_t>) override {}
  void wsClose(const std::shared_ptr<ERConnection>& conn) override { open_.erase(conn->id()); }
  void sweep() override {}
  void reset() override { open_.clear(); }

 private:
  std::unordered_map<std::int64_t, std::shared_ptr<ERConnection>> open_;
};

}  // namespace

int main() {
  qv::bench::raiseFileLimit();
  EmbeddedRelay relay({}, [](ERQueue&, std::optional<std::string>, std::optional<std::string>) {
    return std::make_unique<BroadcastEngine>();
  });
  return qv::serveRelayUntilStdinEnds(relay);
}
