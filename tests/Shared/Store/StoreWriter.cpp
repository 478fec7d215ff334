// Opens the store file named on the command line, records one session, logs three segments without
// saving, prints "logged" and runs until it is killed.
//
// With "import <bundle>" after the file: records the session, logs a segment every 50 ms (saved
// only by the store's automatic save), and a second on starts importing the bundle a few rows per
// turn of the event loop, printing "importing <ms since 1970>" as it starts (and "imported" should
// it ever finish); runs until it is killed.

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundle.h"

namespace {

void logSegment(qv::EventStore& store, qv::Session& session, std::int64_t id) {
  store.append(session, qv::LogEntry{0, qv::systemNow(), "segment",
                                     qv::encodePayload(qv::SegmentRecord{id, "line " + std::to_string(id), {}, {}, {}}),
                                     false});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  qv::EventStore store(false, std::string(argv[1]), false);
  auto session = qv::Session::make("Killed talk", "Pat", "room", {"en"}, store.todaysEvent(qv::systemNow()));
  store.insert(session);
  store.save();
  if (argc < 4 || std::string(argv[2]) != "import") {
    for (int i = 0; i < 3; ++i) logSegment(store, *session, i);
    std::printf("logged\n");
    std::fflush(stdout);
    return app.exec();
  }

  std::int64_t next = 0;
  QTimer talk;
  QObject::connect(&talk, &QTimer::timeout, [&] { logSegment(store, *session, next++); });
  talk.start(50);

  std::unique_ptr<qv::QuorvellaBundle::SlicedImport> import;
  QTimer merge;
  QObject::connect(&merge, &QTimer::timeout, [&] {
    if (import && !import->step(5)) {
      import->finish();
      import.reset();
      merge.stop();
      std::printf("imported\n");
      std::fflush(stdout);
    }
  });
  QTimer::singleShot(1000, [&] {
    std::ifstream in(argv[3], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    import = std::make_unique<qv::QuorvellaBundle::SlicedImport>(
        qv::QuorvellaBundle::planImport(qv::QuorvellaBundle::decode(text.str())), store);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::printf("importing %lld\n", static_cast<long long>(ms.count()));
    std::fflush(stdout);
    merge.start(10);
  });
  return app.exec();
}
