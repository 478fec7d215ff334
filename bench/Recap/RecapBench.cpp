// The release after a three-hour talk (4,000 caption segments, 300 questions, three languages):
//  1. the extractive summary of its transcript;
//  2. the presenter export folder with its four PDFs (the report and three attendee pages), from a
//     cold offscreen browser, with the peak memory of this process and of the browser's processes;
//  3. beside it, `chromium --headless --print-to-pdf` of the same four HTML files, one after another.
// Prints one table. Goals: the export within twice the peer and under 30 s on 2 cores; the summary
// under 200 ms.
//
// usage: recap_bench [folder to keep the files in]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Recap/PresenterExport.h"
#include "Shared/EventStore.h"
#include "Shared/ExtractiveSummarizer.h"
#include "Shared/RecapDocument.h"
#include "UiBench.h"

using namespace qv;

namespace {

// Builds one synthetic talk in an EventStore, then times its summary and two ways of turning it
// into PDFs, and prints a table. makeTalk fills the log; RecapDocument supplies the transcript for
// the summary and the HTML for the peer, while PresenterExport gets the session and store
// themselves. The shared HeadlessBrowser is stopped before the export, so its start is part of the
// time, and again before the peer runs. Both PDF parts poll treeRss as they go, because a peak
// over several processes has to be sampled. Log times are offsets in seconds from talkStart.
constexpr double talkStart = 1770109500;

// Resident memory in kB of a process and all its descendants.
long treeRss(qint64 root) {
  // A pid of zero or less gives 0, so a sample taken while no process runs leaves the caller's
  // peak as it is. QProcess::processId() returns 0 in that state.
  if (root <= 0) return 0;
  // A process names only its parent, so one pass over /proc gathers each pid's parent and memory
  // first, and descent is worked out afterwards by walking upwards.
  std::map<long, long> parent;
  std::map<long, long> rss;
  const QDir proc("/proc");
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const long pid = entry.toLong(&ok);
    // Directories whose names are not numbers, such as sys, are not processes.
    if (!ok) continue;
    std::ifstream status("/proc/" + entry.toStdString() + "/status");
    std::string key;
    long ppid = 0;
    long kb = 0;
    // Reads word by word, so a value is taken right after its label. A kernel thread has no VmRSS
    // line and keeps 0 kB; a process that ended since the listing yields nothing to read and gets
    // parent 0.
    while (status >> key) {
      if (key == "PPid:") status >> ppid;
      if (key == "VmRSS:") status >> kb;
    }
    parent[pid] = ppid;
    rss[pid] = kb;
  }
  long total = 0;
  for (const auto& [pid, kb] : rss) {
    // Climbs from each process towards pid 0 and adds its memory once if root is met. With root
    // 100, child 120 and grandchild 130, the walk from 130 goes 130, 120, 100 and counts. A parent
    // absent from the snapshot ends the walk.
    for (long p = pid; p > 0; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += kb;
        break;
      }
    }
  }
  return total;
}

// VmHWM is the kernel's own high-water mark, so one read at the end is enough. It covers the whole
// life of this process, including building the talk and the summary runs, not the export alone.
long selfPeakKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmHWM:") status >> kb;
  }
  return kb;
}

std::shared_ptr<Session> makeTalk(EventStore& store) {
  auto event = store.todaysEvent(instantFromSecondsSince1970(talkStart));
  auto session = Session::make("Three hours of rooms, captions and questions", "Ana Presenter", "long-talk",
                               {"en", "de", "es"}, event);
  session->setStartedAt(instantFromSecondsSince1970(talkStart));
  session->setEndedAt(instantFromSecondsSince1970(talkStart + 3 * 3600));
  store.insert(session);
  const char* topics[] = {"rooms", "captions", "questions", "polls", "relays", "phones", "languages", "recaps"};
  // 4,000 segments 2.7 seconds apart fill the three hours: 4,000 × 2.7 = 10,800 s, which matches
  // endedAt. The two topic indexes vary the sentences; for i = 1 they pick "captions" and
  // "recaps".
  for (int i = 0; i < 4000; ++i) {
    const std::string topic = topics[i % 8];
    SegmentRecord s{i,
                    "Segment " + std::to_string(i) + " explains how " + topic + " keep working when " +
                        topics[(i * 7) % 8] + " change during a long talk.",
                    {{"de", "Abschnitt " + std::to_string(i) + " erklärt " + topic + "."},
                     {"es", "El segmento " + std::to_string(i) + " explica " + topic + "."}},
                    i % 50 == 0 ? std::optional<std::string>("Ana") : std::nullopt,
                    std::nullopt};
    store.append(*session, LogEntry{0, instantFromSecondsSince1970(talkStart + 2.7 * i), "segment", encodePayload(s), false});
  }
  // One question each 30 seconds, so the last is created 8,970 s into the talk and logged 20 s
  // later. Each third one is answered, which gives 100 written replies.
  for (int i = 0; i < 300; ++i) {
    QuestionFull q;
    q.id = "q" + std::to_string(i);
    q.author.uid = "u" + std::to_string(i);
    q.author.name = "Attendee " + std::to_string(i);
    q.original = "How do " + std::string(topics[i % 8]) + " behave when the room holds " + std::to_string(i) +
                 " people at once?";
    q.originalLang = "en";
    q.texts = {{"de", "Wie verhalten sich " + std::string(topics[i % 8]) + "?"},
               {"es", "¿Cómo se comportan " + std::string(topics[i % 8]) + "?"}};
    q.likes = i % 17;
    // Question and reply times are in milliseconds, unlike the log's instants, hence the factor
    // 1000 here and the 60000, one minute, for the reply below.
    q.createdAt = (talkStart + 30.0 * i) * 1000;
    q.answered = i % 3 == 0;
    if (i % 3 == 0) {
      ReplyFull r;
      r.id = "r" + std::to_string(i);
      r.presenter = true;
      r.original = "A written answer to question " + std::to_string(i) + ".";
      r.originalLang = "en";
      r.createdAt = q.createdAt + 60000;
      q.replies = std::vector<ReplyFull>{r};
    }
    store.append(*session, LogEntry{0, instantFromSecondsSince1970(talkStart + 30.0 * i + 20), "question",
                                    encodePayload(q), true});
  }
  // Polls fall 2,000 s apart, the last at 8,000 s, inside the talk. They are stored closed, with
  // results already counted.
  for (int p = 0; p < 5; ++p) {
    PollRecord record;
    record.poll.id = "p" + std::to_string(p);
    record.poll.type = PollKind::single;
    record.poll.question = {{"en", "Poll " + std::to_string(p) + "?"}};
    record.poll.options = {{"a", {{"en", "Yes"}}}, {"b", {{"en", "No"}}}, {"c", {{"en", "Maybe"}}}};
    record.tally.state = "closed";
    record.tally.results = {PollResult{"a", {}, 10 + p}, PollResult{"b", {}, 5}, PollResult{"c", {}, 1}};
    store.append(*session, LogEntry{0, instantFromSecondsSince1970(talkStart + 2000.0 * p), "poll",
                                    encodePayload(record), false});
  }
  // The recap is written by hand in the session's three languages, so no summarizer runs here. It
  // is dated a minute after the talk ends.
  RecapArtifact recap;
  recap.source = "extractive";
  recap.status = RecapArtifact::Status::released;
  recap.summaries = {{"en", "- Rooms keep working.\n- Captions follow."},
                     {"de", "- Räume laufen weiter."},
                     {"es", "- Las salas siguen."}};
  recap.generatedAt = instantFromSecondsSince1970(talkStart + 3 * 3600 + 60);
  recap.releasedAt = recap.generatedAt;
  session->setRecap(recap);
  return session;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, which picks its platform plugin when constructed; this lets
  // the bench run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir temp;
  // Files under the temporary folder vanish when temp is destroyed at exit; a folder given as
  // argument keeps them.
  const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();

  EventStore store(true, std::nullopt, false);
  std::shared_ptr<Session> session = makeTalk(store);
  const RecapDocument document(*session, store);

  // 1. The summary.
  std::vector<double> runs;
  std::size_t points = 0;
  // transcriptLines() is called inside the timed span, so fetching the lines is part of each run.
  // The table shows the median, which one slow run cannot shift much.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    points = ExtractiveSummarizer::summarize(document.transcriptLines(), "en", 5).size();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }

  // 2. The export, from a cold browser.
  HeadlessBrowser::shared().stop();
  const std::string ours = (root + "/ours").toStdString();
  bool done = false;
  std::string failure;
  long browserPeak = 0;
  QElapsedTimer clock;
  clock.start();
  auto task = [&]() -> QCoro::Task<> {
    try {
      co_await PresenterExport::write(session, &store, ours);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  }();
  // The export is a coroutine driven by this thread's event loop, so main has to keep processing
  // events until done is set. A caught exception sets done as well, and its text is reported after
  // the loop. The /proc scan runs on the same thread, so its time is included in exportMs.
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    browserPeak = std::max(browserPeak, treeRss(HeadlessBrowser::shared().processId()));
  }
  const double exportMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  if (!failure.empty()) {
    std::fprintf(stderr, "recap_bench: export failed: %s\n", failure.c_str());
    return 1;
  }
  HeadlessBrowser::shared().stop();

  // 3. The peer: the same four pages printed by the browser's own command line.
  const QString peer = root + "/peer";
  QDir().mkpath(peer);
  std::vector<std::pair<QString, std::string>> pages = {{"session", document.presenterHTML()}};
  for (const std::string& lang : document.languages) pages.emplace_back(QString::fromStdString("recap-" + lang),
                                                                         document.onePagerHTML(lang));
  // Each stream is a temporary that closes at the end of its statement, so the HTML is fully
  // written before chromium opens it.
  for (const auto& [name, html] : pages) std::ofstream((peer + "/" + name + ".html").toStdString()) << html;
  long peerPeak = 0;
  clock.restart();
  // A new process per page, one at a time, so peerMs includes a browser start for each page and
  // peerPeak is the largest single run, not a sum.
  for (const auto& page : pages) {
    QProcess chromium;
    chromium.start(HeadlessBrowser::executable(),
                   {"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                    "--print-to-pdf=" + peer + "/" + page.first + ".pdf", "file://" + peer + "/" + page.first + ".html"});
    chromium.waitForStarted();
    while (chromium.state() != QProcess::NotRunning) {
      // Serves as the 20 ms pause between memory samples and returns early when the process ends.
      chromium.waitForFinished(20);
      peerPeak = std::max(peerPeak, treeRss(chromium.processId()));
    }
  }
  const double peerMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

  std::printf("| what | time | peak memory |\n|---|---|---|\n");
  std::printf("| summarize (4,000 segments, %zu points), median of 5 | %.1f ms | |\n", points, bench::percentile(runs, 0.5));
  std::printf("| exportPresenter, 7 files + 3 pages, 4 PDFs | %.0f ms | this process %ld MB, browser %ld MB |\n",
              exportMs, selfPeakKb() / 1024, browserPeak / 1024);
  std::printf("| chromium --print-to-pdf of the same 4 pages | %.0f ms | largest run %ld MB |\n", peerMs,
              peerPeak / 1024);
  // Below 1 the export is faster than the peer: 6,000 ms against 4,000 ms prints 1.50.
  std::printf("| ratio | %.2f | |\n", exportMs / peerMs);
  return 0;
}
