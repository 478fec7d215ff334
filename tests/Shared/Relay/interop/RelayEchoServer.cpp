// A small relay for interop tests and by-hand checks: serves a web folder, upgrades "/ws" and
// echoes each text message, or sends it to every open socket when it starts with "all:".
// "close:<code>:<reason>" makes the relay close the socket. Prints "PORT <n>" once listening and
// runs until its standard input ends.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Shared/Relay/ERConnection.h"
#include "Shared/Relay/ERStaticFiles.h"
#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "support/RelayProcess.h"

using namespace qv::relay;

namespace {

// Sends each request either to a socket upgrade or to a file from the optional web folder, then
// serves the open sockets from their callbacks. Opening adds a connection to a shared list and
// closing erases it, so a broadcast reaches the sockets between those two events. The main
// function gives the relay a factory that builds this engine, then blocks until the input ends.
class EchoEngine : public ERHandler {
 public:
  explicit EchoEngine(std::optional<std::string> staticDir) : staticDir_(std::move(staticDir)) {}

  ERRouteResult route(const ERRequest& request) override {
    // Tested before the folder, so sockets work even when no folder was given.
    if (request.pathname == "/ws") return ERRouteResult::upgrade(ERRole{ERRole::Attendee{"echo", "peer"}});
    if (!staticDir_) return ERRouteResult::response(ERResponse::text(404, "no web folder"));
    std::string path = request.pathname == "/" ? "/index.html" : request.pathname;
    const ERStaticFile file = ERStaticFiles::lookup(*staticDir_, path);
    if (file.outcome == ERStaticFile::Outcome::malformed) return ERRouteResult::response(ERResponse::text(500, "bad path"));
    // A file that is found but cannot be read ends in the same 404 as a missing one.
    const auto bytes = file.outcome == ERStaticFile::Outcome::found ? ERStaticFiles::read(file.file) : std::nullopt;
    if (!bytes) return ERRouteResult::response(ERResponse::text(404, "not found"));
    ERResponse r;
    r.headers = {{"Content-Type", std::string(ERMime::type(file.file).contentType)}, {"Cache-Control", "no-cache"}};
    r.body = *bytes;
    return ERRouteResult::response(std::move(r));
  }
  void wsOpen(const std::shared_ptr<ERConnection>& conn) override {
    open_.push_back(conn);
    conn->sendText("welcome");
  }
  void wsMessage(const std::shared_ptr<ERConnection>& conn, std::string_view text) override {
    if (text.rfind("close:", 0) == 0) {
      const std::string t(text);
      // The search starts just past "close:". For "close:4001:bye" the separator is at 10, giving
      // code 4001 and reason "bye"; further colons stay in the reason.
      const auto sep = t.find(':', 6);
      conn->close(static_cast<std::uint16_t>(std::stoi(t.substr(6, sep - 6))), t.substr(sep + 1));
      return;
    }
    if (text.rfind("all:", 0) == 0) {
      // The sender gets its own message back too, with the prefix kept.
      for (const auto& c : open_) c->sendText(text);
      return;
    }
    conn->sendText(text);
  }
  void companionMessage(const std::shared_ptr<ERConnection>&, std::span<const std::uint8_t>) override {}
  void wsClose(const std::shared_ptr<ERConnection>& conn) override { std::erase(open_, conn); }
  void sweep() override {}
  void reset() override { open_.clear(); }

 private:
  std::optional<std::string> staticDir_;
  std::vector<std::shared_ptr<ERConnection>> open_;
};

}  // namespace

int main(int argc, char** argv) {
  EmbeddedRelay::Options options;
  // An empty argument counts as no folder.
  if (argc > 1 && argv[1][0] != '\0') options.staticDir = argv[1];
  EmbeddedRelay relay(options, [](ERQueue&, std::optional<std::string> dir, std::optional<std::string>) {
    return std::make_unique<EchoEngine>(std::move(dir));
  });
  // Logs go to standard error, which keeps them out of the port line's stream.
  relay.setOnLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  return qv::serveRelayUntilStdinEnds(relay);
}
