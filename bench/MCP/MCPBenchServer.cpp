// The MCP server for the benchmark: the live tools over a fixed talk, on loopback. Prints
// "PORT <n>"; when standard input ends it prints the main-thread time spent on requests and the
// longest single hop ("MAIN <total ns> <longest ns> <its CPU ns>") and exits.

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <map>

#include "MCP/MCPContext.h"
#include "MCP/MCPServer.h"
#include "Platform/Defaults/UserDefaults.h"

namespace {

// Answers the benchmark's tool calls with small constant values, so a request does next to no work
// here beyond building its reply. One object serves as both arguments of setContext, which is why
// it is a QObject and an MCPContext at once. main sets up the access settings and this context,
// then listens, and the event loop runs until standard input ends; only then are the server's time
// counters read.
class Talk : public QObject, public qv::MCPContext {
 public:
  qv::json::Json mcpPresentation(bool) override { return {{"talk_title", "Bench"}, {"slides", qv::json::Json::array()}}; }
  qv::json::Json mcpTranscript(std::int64_t) const override { return {{"lines", qv::json::Json::array()}}; }
  qv::json::Json mcpQuestions(bool) const override { return {{"questions", qv::json::Json::array()}}; }
  std::optional<qv::json::Json> mcpPolls() const override { return qv::json::Json::object(); }
  std::optional<qv::json::Json> mcpQuestionsFull(bool) const override { return qv::json::Json::object(); }
  qv::json::Json mcpPendingJobs(bool) const override { return qv::json::Json::array(); }
  QCoro::Task<std::string> mcpSubmitIcebreakers(std::string, qv::IcebreakersByLang) override { co_return std::string("ok"); }
  std::optional<qv::json::Json> mcpJob(const std::string&, bool) const override { return std::nullopt; }
  std::pair<std::string, bool> mcpSubmitThemes(const qv::json::Json&) override { return {"ok", false}; }
  std::pair<std::string, bool> mcpSubmitHint(const std::optional<std::string>&, const std::optional<std::string>&) override {
    return {"ok", false};
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The process id in the name keeps runs at the same time from sharing a settings file.
  const QString path = "/tmp/quorvella-mcp-bench-" + QString::number(getpid()) + ".json";
  qv::UserDefaults defaults = qv::UserDefaults::atPath(path);
  qv::AgentAccess access(qv::AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
  Talk talk;
  // Declared after the access settings and the talk it is given pointers to, so it is destroyed
  // before them.
  qv::MCPServer server(0);
  server.accessOverride = &access;
  server.setContext(&talk, &talk);
  server.listener = server.listen("127.0.0.1", false);
  std::printf("PORT %u\n", server.listener->port());
  // Into a pipe, stdout is fully buffered: without the flush a parent waiting for the port would
  // see nothing while the loop runs.
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    // What arrives is discarded; 0 (end of input) and -1 (a failed read) both end the run.
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  app.exec();
  std::printf("MAIN %lld %lld %lld\n", (long long)server.mainThreadTime().count(),
              (long long)server.longestMainThreadHop().count(), (long long)server.longestMainThreadHopCPU().count());
  std::fflush(stdout);
  // Reached only when the loop ends normally; a killed run leaves its file behind if one was
  // written.
  QFile::remove(path);
  return 0;
}
