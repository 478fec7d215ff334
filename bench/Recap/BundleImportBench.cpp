// A large bundle imported into an on-disk session store through the recap model, as the Talks
// window's Import does: 100 sessions of 600 log entries (60,000 entries, 36 MB of JSON). Reading
// and decoding run on a worker; the merge goes into the store a slice per turn of the event loop
// and is saved once. A 1 ms timer on the main thread measures every gap (StallProbe.h). Two runs:
// one cancelled as soon as the merge is under way (the store must stay as it was), one to the end.
// Goal: no main-thread stall over 100 ms.
//
// usage: bundle_import_bench [sessions, default 100] [entries per session, default 600]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/Config.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundle.h"
#include "StallProbe.h"
#include "UiBench.h"

using namespace qv;
namespace QB = qv::QuorvellaBundle;

namespace {

std::string writeBundle(const QString& folder, int sessions, int entries) {
  const Instant start = instantFromSecondsSince1970(1770000000);
  QB::Document document;
  document.kind = "series";
  document.exportedAt = QB::isoText(start);
  QB::SeriesItem& series = document.series.emplace_back();
  series.id = Uuid::random();
  series.name = "World tour";
  series.createdAt = QB::Stamp::of(start);
  for (int i = 0; i < sessions; ++i) {
    if (i % 25 == 0) {
      QB::EventItem& event = series.events.emplace_back();
      event.id = Uuid::random();
      event.name = "Stop " + std::to_string(i / 25 + 1);
      event.date = QB::Stamp::of(start + std::chrono::hours(24 * (i / 25)));
    }
    QB::SessionItem& session = series.events.back().sessions.emplace_back();
    session.id = Uuid::random();
    session.title = "Talk " + std::to_string(i + 1);
    session.presenterName = "Pat";
    session.languages = {"en", "de", "es"};
    session.recapRelease = "review";
    for (int j = 0; j < entries; ++j) {
      json::Json payload = {{"id", 177000000000 + j},
                            {"text", "This is caption line " + std::to_string(j) + " of the talk, said aloud."},
                            {"translations", {{"de", "Das ist eine Zeile des Vortrags."}, {"es", "Esta es una línea."}}}};
      session.log.push_back(QB::LogItem{QB::Stamp::of(start + std::chrono::seconds(2 * j)), "segment", false, payload});
    }
  }
  const std::string path = (folder + "/tour.quorvella").toStdString();
  QB::write(std::move(document), path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 100;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 600;
  QTemporaryDir dir;
  const std::string bundle = writeBundle(dir.path(), sessions, entries);
  EventStore store(false, (dir.path() + "/events.store").toStdString(), false);
  UserDefaults defaults = UserDefaults::atPath(dir.path() + "/defaults.json");
  Config config;
  RecapModel::Collaborators c;
  c.store = [&store] { return &store; };
  c.liveSession = [] { return std::shared_ptr<Session>(); };
  c.isLive = [] { return false; };
  c.config = [&config]() -> const Config& { return config; };
  c.defaults = &defaults;
  RecapModel model(std::move(c));

  bench::StallProbe probe;
  std::printf("| %d sessions x %d entries | read and decode (worker) | merge and save | longest main-thread stall | outcome |\n",
              sessions, entries);
  std::printf("|---|---|---|---|---|\n");
  for (const bool cancel : {true, false}) {
    QElapsedTimer clock;
    clock.start();
    probe.start();
    model.importBundle(bundle);
    double decoded = 0;
    bench::runUntil([&] {
      if (!decoded && !store.allSessions().empty()) {
        decoded = bench::msSince(clock);
        if (cancel) model.cancelJob();
      }
      return !model.job();
    }, std::chrono::minutes(10));
    const double all = bench::msSince(clock);
    probe.stop();
    const bool asBefore = store.allSessions().empty();
    std::printf("| %s | %.0f ms | %.0f ms | %.1f ms | %s; store %s |\n", cancel ? "cancelled mid-merge" : "to the end",
                decoded, all - decoded, probe.worst, model.message().value_or("").c_str(),
                cancel ? (asBefore ? "as it was" : "CHANGED") : (std::to_string(store.allSessions().size()) + " sessions").c_str());
  }
  return 0;
}
