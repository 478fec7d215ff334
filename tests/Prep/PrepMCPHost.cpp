// The MCP server with the preparation tools over a real service, for the SDK client test: the
// drafts in $PREP_HOST_DRAFTS, the deck library in $PREP_HOST_DECKS, decks imported by the
// application's importer, except files named "slow…" whose import is held 40 s. Prints the
// ports like the MCP host, then serves until standard input ends.

#include <QGuiApplication>

#include <atomic>
#include <cstdio>
#include <thread>

#include "MCP/MCPHostSupport.h"
#include "MCP/MCPTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PrepImport.h"
#include "Prep/PrepService.h"
#include "Prep/PrepTools.h"
#include "Prep/StagePreview.h"
#include "support/ScopedEnv.h"

namespace {
std::atomic<bool> quitting{false};
}

int main(int argc, char** argv) {
  qv::test::setProcessEnv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString defaultsPath = qv::test::hostDefaultsPath("prep-host");
  qv::UserDefaults defaults = qv::UserDefaults::atPath(defaultsPath);
  qv::AgentAccess access(qv::AgentAccess::Options{false, &defaults, std::map<std::string, std::string>{}, {}, {}});
  qv::test::FakeContext talk;

  qv::StagePreview::install();
  qv::PrepStore store(qgetenv("PREP_HOST_DRAFTS").toStdString());
  qv::PrepService service(store, qgetenv("PREP_HOST_DECKS").toStdString());
  service.importDeck = [](const std::filesystem::path& file, const std::filesystem::path& root) {
    if (file.filename().string().starts_with("slow"))
      for (int i = 0; i < 400 && !quitting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return qv::PrepImport::defaultImport(file, root);
  };
  service.currentPlan = [] {
    qv::TalkPlan plan;
    plan.talk = qv::TalkPlan::Talk{};
    plan.talk->title = "Current talk";
    return plan;
  };

  qv::MCPServer server(0);
  server.accessOverride = &access;
  server.setContext(&talk, &talk);
  server.prepTools = qv::PrepTools::group([&service] { return &service; });
  const int rc = qv::test::serveUntilInputEnds(app, server, access);
  // Let a held import end before the service goes.
  quitting = true;
  qv::test::runUntil([&] { return service.importing.empty(); }, std::chrono::seconds(30));
  QFile::remove(defaultsPath);
  return rc;
}
