// The session store beside the same work in plain SQLite calls, in one run:
//  1. a three-hour talk's log written on the main thread (4,000 segments, 2,000 question
//     snapshots), each write timed, the automatic commits included where they fall;
//  2. opening that session's detail: the recap document (transcript, questions, answer times, polls);
//  3. export and import of a series of 100 sessions.
// Prints one table; goals: writes under 0.5 ms at p99, the detail under 150 ms, within twice plain SQLite.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <map>
#include <vector>

#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundle.h"
#include "Shared/RecapDocument.h"
#include "UiBench.h"

using namespace qv;
using Steady = std::chrono::steady_clock;
using bench::percentile;

namespace {

// Fractional milliseconds, so a write of 40 microseconds counts as 0.04 and is not cut to zero.
double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The id goes into the text and both translations, so no two segments of a talk share a payload.
std::string segment(std::int64_t id) {
  return encodePayload(SegmentRecord{id, "This is caption line number " + std::to_string(id) + " of a long talk about rooms.",
                                     {{"de", "Dies ist die Zeile " + std::to_string(id)}, {"es", "Esta es la línea " + std::to_string(id)}},
                                     std::nullopt, std::nullopt});
}

// The id wraps at 400, so a higher n is a later snapshot of an earlier question: n = 1, 401, 801,
// 1201 and 1601 all give q1. The 2,000 snapshots of a talk therefore describe 400 questions, five
// times each, which the check in main relies on.
std::string question(int n, int version) {
  QuestionFull q;
  q.id = "q" + std::to_string(n % 400);
  q.author.name = "Attendee";
  q.original = "What about question " + std::to_string(n % 400) + "?";
  q.originalLang = "en";
  q.likes = version;
  q.answered = version % 3 == 0;
  q.createdAt = 1.7e12 + n;
  return encodePayload(q);
}

// One line of the printed table, both times in milliseconds. The label is a bare pointer, so it
// has to outlive the row; string literals do.
struct Row {
  const char* what;
  double ours;
  double plain;
};

// The log of one talk: 6,000 entries, one every 1.8 s of talk time, written as fast as they come.
std::pair<std::vector<double>, double> writeTalk(EventStore& store, Session& session) {
  std::vector<double> latencies;
  latencies.reserve(6000);
  const Instant start = systemNow();
  const auto began = Steady::now();
  int questions = 0;
  for (int i = 0; i < 6000; ++i) {
    // Indexes 2, 5, 8 and so on are questions, the rest segments: 2,000 and 4,000 of the 6,000.
    // writePlain uses the same rule and the same arguments, so both sides store equal payloads.
    const bool isQuestion = i % 3 == 2;
    // Built before the clock is read, so encoding the payload is left out of the write's latency
    // but counts in the total. The last entry lies 5,999 * 1.8 s after the start, just short of
    // three hours.
    LogEntry entry{0, addSeconds(start, i * 1.8), isQuestion ? "question" : "segment",
                   isQuestion ? question(questions++, i) : segment(i), isQuestion};
    const auto t0 = Steady::now();
    store.append(session, entry);
    latencies.push_back(ms(Steady::now() - t0));
    // The automatic commit runs from the event loop, as in a talk.
    if (i % 200 == 0) {
      // A commit is a sample of its own. There are 30 of them among 6,030 samples, about 0.5 %, so
      // even if they are the slowest they can all lie above p99 and show only in the maximum. The
      // explicit save runs only if the event loop left changes behind.
      const auto c0 = Steady::now();
      QCoreApplication::processEvents();
      if (store.hasChanges()) store.save();
      latencies.push_back(ms(Steady::now() - c0));
    }
  }
  // Writes what came after the last commit point, i = 5800. It counts in the total but adds no
  // latency sample.
  store.save();
  return {latencies, ms(Steady::now() - began)};
}

// The peer of writeTalk: the same entries with a commit at the same indexes, and one prepared
// insert reused throughout. Opening the database, creating the table and preparing happen before
// the total starts.
std::pair<std::vector<double>, double> writePlain(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // In WAL mode with synchronous NORMAL a commit appends to the log without waiting for a disk
  // sync each time. The closing BEGIN matters: without an open transaction every insert would
  // commit by itself. The index is kept up on each insert and serves the lookup in detailPlain.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE log (rowid INTEGER PRIMARY KEY, at REAL, kind TEXT, payload BLOB, personal INTEGER, session INTEGER);"
                   "CREATE INDEX log_session ON log(session); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO log (at, kind, payload, personal, session) VALUES (?,?,?,?,1)", -1, &insert, nullptr);
  std::vector<double> latencies;
  const auto began = Steady::now();
  int questions = 0;
  for (int i = 0; i < 6000; ++i) {
    const bool isQuestion = i % 3 == 2;
    const std::string payload = isQuestion ? question(questions++, i) : segment(i);
    const auto t0 = Steady::now();
    // SQLite refuses new bindings on a statement that has been stepped and not reset. On the first
    // pass this does nothing.
    sqlite3_reset(insert);
    sqlite3_bind_double(insert, 1, i * 1.8);
    // The kind is a string literal, so SQLite may keep the pointer. The payload below dies with
    // the iteration while its binding stays until the next one, so SQLite has to take a copy.
    sqlite3_bind_text(insert, 2, isQuestion ? "question" : "segment", -1, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, isQuestion);
    sqlite3_step(insert);
    latencies.push_back(ms(Steady::now() - t0));
    if (i % 200 == 0) {
      const auto c0 = Steady::now();
      // The next transaction opens at once, so the following inserts are batched again. The first
      // commit, at i = 0, holds a single row; later ones hold 200.
      sqlite3_exec(db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
      latencies.push_back(ms(Steady::now() - c0));
    }
  }
  // Closing the connection with a transaction open would roll back the last 199 rows.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double total = ms(Steady::now() - began);
  // The statement goes first, as sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return {latencies, total};
}

// Plain: every row of the session read and decoded as the recap document does.
double detailPlain(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const auto t0 = Steady::now();
  sqlite3_stmt* select = nullptr;
  // The order decides the result: a later snapshot overwrites an earlier one in the map below, so
  // the newest must come last. rowid settles equal times by order of insertion.
  sqlite3_prepare_v2(db, "SELECT at, kind, payload FROM log WHERE session = 1 ORDER BY at, rowid", -1, &select, nullptr);
  std::vector<SegmentRecord> segments;
  std::map<std::string, QuestionFull> questions;
  while (sqlite3_step(select) == SQLITE_ROW) {
    // Column pointers hold only until the next step, so kind and payload are copied out. The blob
    // has no terminator and needs its length.
    const std::string kind(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    const std::string payload(static_cast<const char*>(sqlite3_column_blob(select, 2)),
                              static_cast<std::size_t>(sqlite3_column_bytes(select, 2)));
    if (kind == "segment") {
      // A payload that does not decode is passed over, here and for questions.
      if (auto s = decodePayload<SegmentRecord>(payload)) segments.push_back(*s);
    } else if (auto q = decodePayload<QuestionFull>(payload)) {
      questions[q->id] = *q;
    }
  }
  sqlite3_finalize(select);
  // Read while the decoded rows are still alive, so freeing them is not counted, just as main
  // times RecapDocument before it is destroyed.
  const double took = ms(Steady::now() - t0);
  sqlite3_close(db);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  std::vector<Row> rows;

  // 1-2. One talk.
  const std::string ourPath = QDir(dir.path()).filePath("events.store").toStdString();
  std::vector<double> ourWrites;
  double ourTotal = 0, ourDetail = 0;
  {
    EventStore store(false, ourPath, false);
    auto session = Session::make("Three hours", "Pat", "room", {"en", "de", "es"}, store.todaysEvent(systemNow()));
    session->setStartedAt(systemNow());
    store.insert(session);
    // Commits the new session first, so that its own insertion does not fall into the first timed
    // writes.
    store.save();
    std::tie(ourWrites, ourTotal) = writeTalk(store, *session);
    const auto t0 = Steady::now();
    RecapDocument document(*session, store);
    ourDetail = ms(Steady::now() - t0);
    // Shows that the timed work covered the whole log: one transcript entry per segment, and one
    // question per id rather than per snapshot. A mismatch is only printed; the run goes on.
    if (document.transcript.size() != 4000 || document.questions.size() != 400) std::printf("unexpected document\n");
  }
  auto [plainWrites, plainTotal] = writePlain(QDir(dir.path()).filePath("plain.db").toStdString());
  const double plainDetail = detailPlain(QDir(dir.path()).filePath("plain.db").toStdString());
  rows.push_back({"log write p50 (ms)", percentile(ourWrites, 0.5), percentile(plainWrites, 0.5)});
  rows.push_back({"log write p99 (ms)", percentile(ourWrites, 0.99), percentile(plainWrites, 0.99)});
  rows.push_back({"log write max (ms)", percentile(ourWrites, 1.0), percentile(plainWrites, 1.0)});
  rows.push_back({"6,000 writes (ms)", ourTotal, plainTotal});
  rows.push_back({"open the detail (ms)", ourDetail, plainDetail});

  // 3. A series of 100 sessions of 300 entries each.
  {
    EventStore store(true, std::nullopt, false);
    auto series = Series::make("Tour");
    for (int e = 0; e < 10; ++e) {
      auto event = Event::make("Stop " + std::to_string(e), addSeconds(systemNow(), e * 86400.0), series);
      for (int s = 0; s < 10; ++s) {
        auto session = Session::make("Talk", "Pat", "room", {"en", "de"}, event);
        session->setStartedAt(systemNow());
        store.insert(session);
        // Each session gets 200 segments and 100 questions. The question numbers run from 2 to
        // 299, below the wrap at 400, so no id repeats within a session. The series comes to
        // 30,000 entries.
        for (int i = 0; i < 300; ++i) {
          store.append(*session, LogEntry{0, addSeconds(systemNow(), i), i % 3 == 2 ? "question" : "segment",
                                          i % 3 == 2 ? question(i, i) : segment(i), i % 3 == 2});
        }
      }
    }
    // Pending changes are committed here, outside the export's time.
    store.save();
    const std::string folder = QDir(dir.path()).filePath("Tour.quorvella").toStdString();
    auto t0 = Steady::now();
    QuorvellaBundle::write(QuorvellaBundle::document(*series), folder);
    const double exportMs = ms(Steady::now() - t0);
    QFile file(QString::fromStdString(folder + "/bundle.json"));
    file.open(QIODevice::ReadOnly);
    // The file is read before the clock restarts, so the import's time covers decoding and
    // inserting but not the disk read.
    const QByteArray bytes = file.readAll();
    EventStore target(true, std::nullopt, false);
    t0 = Steady::now();
    QuorvellaBundle::importDocument(QuorvellaBundle::decode(bytes.toStdString()), target);
    const double importMs = ms(Steady::now() - t0);

    // Plain: the same rows read and written as one JSON document, then parsed and inserted.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE log (rowid INTEGER PRIMARY KEY, at REAL, kind TEXT, payload BLOB, personal INTEGER, session INTEGER)",
                 nullptr, nullptr, nullptr);
    // Both exports are timed with what they built freed again.
    t0 = Steady::now();
    // Outlives the block because the plain import below parses it.
    std::string text;
    {
      json::Json all = json::Json::array();
      for (const auto& session : store.allSessions()) {
        json::Json log = json::Json::array();
        for (const LogEntry& entry : store.log(*session)) {
          // The payload is parsed so that it nests as JSON instead of becoming an escaped string;
          // the import turns it back into text with dump.
          log.push_back({{"at", secondsSince1970(entry.at)}, {"kind", entry.kind}, {"payload", json::Json::parse(entry.payload)}});
        }
        all.push_back({{"id", session->id().string()}, {"log", log}});
      }
      text = all.dump(2);
    }
    const double plainExport = ms(Steady::now() - t0);
    // Timed with the parsed document freed, as the store's import frees its decoded one.
    t0 = Steady::now();
    {
      const json::Json back = json::Json::parse(text);
      // One transaction for all 30,000 rows, so there is a single commit.
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* insert = nullptr;
      // The exported entries carry no personal flag, so the column is filled with 0.
      sqlite3_prepare_v2(db, "INSERT INTO log (at, kind, payload, personal, session) VALUES (?,?,?,0,?)", -1, &insert, nullptr);
      int n = 0;
      for (const auto& session : back) {
        // The session column is an integer, so sessions are numbered 1 to 100 in document order
        // and their string ids stay unused.
        ++n;
        for (const auto& entry : session["log"]) {
          const std::string payload = entry["payload"].dump();
          sqlite3_reset(insert);
          sqlite3_bind_double(insert, 1, entry["at"].get<double>());
          sqlite3_bind_text(insert, 2, entry["kind"].get_ref<const std::string&>().c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_blob(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int(insert, 4, n);
          sqlite3_step(insert);
        }
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_finalize(insert);
    }
    const double plainImport = ms(Steady::now() - t0);
    sqlite3_close(db);
    rows.push_back({"export 100 sessions (ms)", exportMs, plainExport});
    rows.push_back({"import 100 sessions (ms)", importMs, plainImport});
  }

  std::printf("%-28s %12s %12s %8s\n", "", "store", "plain", "ratio");
  for (const Row& r : rows) {
    // A ratio above 1 means the store was slower: 3 ms against 2 ms prints 1.50. A plain time of
    // zero prints 0.00 instead of dividing by it.
    std::printf("%-28s %12.3f %12.3f %8.2f\n", r.what, r.ours, r.plain, r.plain > 0 ? r.ours / r.plain : 0.0);
  }
  return 0;
}
