// Opens the store file named on the command line, records one session, logs three segments without
// saving, prints "logged" and runs until it is killed.

#include <QCoreApplication>
#include <cstdio>

#include "Shared/EventStore.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  qv::EventStore store(false, std::string(argv[1]), false);
  auto session = qv::Session::make("Killed talk", "Pat", "room", {"en"}, store.todaysEvent(qv::systemNow()));
  store.insert(session);
  store.save();
  for (int i = 0; i < 3; ++i) {
    store.append(*session, qv::LogEntry{0, qv::systemNow(), "segment",
                                        qv::encodePayload(qv::SegmentRecord{i, "line " + std::to_string(i), {}, {}, {}}),
                                        false});
  }
  std::printf("logged\n");
  std::fflush(stdout);
  return app.exec();
}
