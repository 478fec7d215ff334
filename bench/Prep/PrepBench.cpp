// The preparation service, offscreen: render_stage_preview of four slides of a 40-slide PDF deck
// at 1920 plus the phone view, cold (first call) and warm (the same call again), beside pdftoppm
// rendering the same four pages at 1920 in the same run; the checklist plus the import report of
// a 200-slide deck; and the longest main-thread stall while upload_deck takes in an 8 MiB base64
// argument (refused once decoded: chunks are at most 2 MiB) and a full 2 MiB chunk.
//
// Run: build/release/bench/Prep/prep_bench [rounds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Prep/PrepChecklist.h"
#include "Prep/PrepImport.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PrepTools.h"
#include "Prep/StagePreview.h"
#include "Shared/Slides/DeckFolder.h"
#include "SamplePdf.h"
#include "StallProbe.h"
#include "UiBench.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Json;

using qv::bench::msSince;
using qv::bench::percentile;

using qv::bench::writePdf;

using qv::bench::StallProbe;

// Base64 of `bytes` pseudo-random bytes after a PDF header.
std::string base64Noise(std::size_t bytes) {
  QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
  // The fixed start value gives the same bytes on every run. It must not be zero, because shifts
  // and exclusive-ors would then yield zeros for ever.
  std::uint32_t x = 2463534242u;
  for (auto& c : raw) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  // Starts like a PDF, so a first chunk passes the content check.
  raw.replace(0, 9, "%PDF-1.7\n");
  // Base64 turns 3 bytes into 4 characters, so 6 MiB of input becomes exactly 8 MiB of text and 2
  // MiB becomes about 2.7 MiB.
  return raw.toBase64().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QGuiApplication, which picks its platform plugin while it is
  // constructed. A platform set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Deletes its folder when main returns. The PDF, the deck library and the pdftoppm images all
  // lie under it.
  QTemporaryDir tmp;
  const fs::path dir = tmp.path().toStdString();
  const fs::path root = dir / "Decks";
  fs::create_directories(root);

  // ---- previews beside pdftoppm ----
  const fs::path pdf = dir / "talk.pdf";
  writePdf(pdf, 40);
  QElapsedTimer t;
  t.start();
  // The import is timed on its own, so its cost is not part of the cold preview figure.
  const qv::PrepService::Imported imported = qv::PrepImport::defaultImport(pdf, root);
  const double importMs = msSince(t);
  qv::TalkPlan plan;
  plan.deck = qv::TalkPlan::DeckPlan{imported.deck.id.string(), "talk.pdf", 40};
  plan.stage = qv::TalkPlan::StagePlan{};
  plan.stage->style = "aurora";
  const qv::StagePreview::DeckPair deck = std::make_pair(imported.deck, imported.folder);
  const std::vector<int> slides = {1, 10, 25, 40};

  t.restart();
  // The first render in this process, so there is just one cold sample per run. It must stay ahead
  // of the loop, which repeats the same arguments for the warm figure.
  auto images = qv::StagePreview::render(plan, deck, slides, 1920, true, false);
  const double cold = msSince(t);
  std::vector<double> warm, poppler;
  for (int r = 0; r < rounds; ++r) {
    t.restart();
    images = qv::StagePreview::render(plan, deck, slides, 1920, true, false);
    warm.push_back(msSince(t));
    // Previews and pdftoppm alternate within each round, so a slow spell of the machine tends to
    // touch both.
    t.restart();
    for (int page : slides) {
      // One process per page, one after the other, so each round also pays for four process
      // starts. The -1 for the height lets pdftoppm keep the page's proportions.
      QProcess p;
      p.start("pdftoppm", {"-png", "-scale-to-x", "1920", "-scale-to-y", "-1", "-f", QString::number(page), "-l",
                           QString::number(page), QString::fromStdString(pdf.string()),
                           QString::fromStdString((dir / ("ppm-" + std::to_string(page))).string())});
      p.waitForFinished(60000);
    }
    poppler.push_back(msSince(t));
  }
  std::printf("40-slide PDF imported in %.0f ms; %zu preview images\n", importMs, images.size());
  std::printf("%-52s %10s\n", "step", "ms");
  std::printf("%-52s %10.1f\n", "render_stage_preview 4 slides @1920 + phone, cold", cold);
  std::printf("%-52s %10.1f\n", "render_stage_preview 4 slides @1920 + phone, warm", percentile(warm, 0.5));
  std::printf("%-52s %10.1f\n", "pdftoppm the same 4 pages @1920 (4 processes)", percentile(poppler, 0.5));
  // The floor of 0.001 ms keeps the division from having a zero below the line.
  std::printf("%-52s %10.2f\n", "warm / pdftoppm", percentile(warm, 0.5) / std::max(0.001, percentile(poppler, 0.5)));

  // ---- checklist and import report of a 200-slide deck ----
  qv::SlideDeck big;
  big.sourceName = "big.pdf";
  big.renderer = "pdf";
  std::vector<qv::SlideReadability> readability;
  for (int i = 0; i < 200; ++i) {
    qv::Slide s;
    s.title = "Slide " + std::to_string(i + 1) + " about Kubernetes and PostgreSQL";
    s.text = "Line of slide " + std::to_string(i + 1) + " naming Grafana, Prometheus and the OpenTelemetry collector";
    s.notes = "Say something about slide " + std::to_string(i + 1);
    s.frames = {qv::FrameRef{"slides/" + std::to_string(i) + ".png", 1920, 1080}};
    big.slides.push_back(s);
    qv::SlideReadability sr;
    sr.slide = i + 1;
    // Every seventh slide, from the first (i = 0, 7, ... 196), gets small text: 29 of the 200 have
    // 12 points and two small runs, the others 24 points and none.
    sr.smallestPoints = i % 7 == 0 ? 12.0 : 24.0;
    sr.smallRuns = i % 7 == 0 ? 2 : 0;
    sr.words = 30 + i % 40;
    readability.push_back(sr);
  }
  // Must run before the next line: an ofstream does not create folders, so readability.json can be
  // written only once the deck's folder exists.
  qv::DeckFolder::save(big, root / big.id.string());
  std::ofstream(root / big.id.string() / "readability.json") << qv::SlideReadability::encodeList(readability);
  qv::PrepStore store{std::nullopt};
  qv::PrepService service{store, root};
  qv::TalkPlan bigPlan;
  bigPlan.deck = qv::TalkPlan::DeckPlan{big.id.string(), "big.pdf", 200};
  // importReport below gets only this draft's id and finds the plan through the store that the
  // service was built on.
  const qv::TalkDraft draft = store.create(bigPlan, "Bench", qv::TalkDraft::Status::preparing);
  std::vector<double> checklist, report;
  std::size_t items = 0, reportBytes = 0;
  // Takes four times the rounds of the previews, 20 samples by default.
  for (int r = 0; r < rounds * 4; ++r) {
    t.restart();
    // Read again in each round, inside the timed span, so the figure covers fetching the deck as
    // well as checking it.
    const auto d = service.deck(bigPlan);
    items = qv::PrepChecklist::check(bigPlan, d ? &d->first : nullptr, qv::PrepService::storedReadability(d->second),
                                     service.environment(), qv::systemNow())
                .size();
    checklist.push_back(msSince(t));
    t.restart();
    // The dump is inside the timed span too, so the figure includes turning the report into text.
    reportBytes = service.importReport(draft.id).dump().size();
    report.push_back(msSince(t));
  }
  std::printf("%-52s %10.2f  (%zu items)\n", "checklist, 200-slide deck (deck read included)", percentile(checklist, 0.5), items);
  std::printf("%-52s %10.2f  (%zu bytes)\n", "import report, 200-slide deck", percentile(report, 0.5), reportBytes);

  // ---- upload chunks on the main thread: 8 MiB of base64 (over the 2 MiB limit once decoded,
  // so refused after decoding) and a full 2 MiB chunk (accepted and held) ----
  struct Upload {
    const char* label;
    std::string base64;
  };
  // Both texts are built here once, ahead of the rounds, so making them does not count towards a
  // call or a stall.
  const std::vector<Upload> uploads = {{"upload_deck, 8 MiB base64 argument (refused, T4)", base64Noise(6u << 20)},
                                       {"upload_deck, 2 MiB chunk (accepted)", base64Noise(2u << 20)}};
  StallProbe probe;
  for (const Upload& u : uploads) {
    std::vector<double> stalls, calls;
    std::string answer;
    for (int r = 0; r < rounds; ++r) {
      // A new talk for each round, so no call meets a chunk left by an earlier one under the same
      // id.
      const qv::TalkDraft upload = store.create(qv::TalkPlan{}, "Bench", qv::TalkDraft::Status::preparing);
      // Only chunk 0 of 2 is ever sent, so the upload stays incomplete and the call measures
      // taking in one chunk. The text is copied into args before the clock starts and then moved
      // into the call.
      Json args = {{"talk_id", upload.id.string()}, {"file_name", "big.pdf"}, {"chunk_index", 0}, {"total_chunks", 2},
                   {"data_base64", u.base64}};
      probe.start();
      // The event loop gets up to 5 ms on either side of the call, inside the probe's span but
      // outside the clock that times the call.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      t.restart();
      // QCoro::waitFor runs a nested event loop until the coroutine is done. Events are still
      // handled wherever the call suspends; work done without suspending holds up the main thread.
      const qv::MCPToolResult result =
          QCoro::waitFor(qv::PrepTools::call("upload_deck", std::move(args), qv::AgentPeer{}, service));
      calls.push_back(msSince(t));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      probe.stop();
      stalls.push_back(probe.worst);
      // Keeps the start of the reply, so the table shows how the call was answered. The text
      // printed is that of the last round.
      answer = result.content.dump().substr(0, 100);
      // Replaces the assembler so that a chunk held from this round does not remain for the next
      // one.
      service.uploads = qv::UploadAssembler{};
    }
    std::printf("%-52s %10.1f  (%.1f MiB of text)\n", u.label, percentile(calls, 0.5), u.base64.size() / 1048576.0);
    // Each sample is the worst stall of one round: the column shows their median, the brackets the
    // largest. max_element needs a sample, which holds because rounds is at least 1.
    std::printf("%-52s %10.1f  (worst of %d: %.1f)\n", "  longest main-thread stall meanwhile", percentile(stalls, 0.5), rounds,
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  answer: %s\n", answer.c_str());
  }
  return 0;
}
