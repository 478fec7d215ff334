// The preparation screens in the main window, each beside what it cannot avoid, in one run:
// - the Templates page's style switch (a click on the next style of the picker until the frame
//   that shows the seven new previews at 640 is painted), beside the same seven StagePreview
//   renders called directly;
// - the Review drafts page redrawn after an agent's update_talk on the largest plan the schema
//   allows (from the store's change to the end of the frame that paints the new title, once
//   the detail's header, changes card and editor all hold it), beside
//   PlanDiff plus the checklist computed alone; once with the plan's deck (2000 slides) in the
//   library and once with the plan's deck section left out.
// "frame" is the longest single frame (layout and paint of the window) in each measured span;
// "later" the longest frame in the moment after it, until the previews' card has been painted
// (at most 3 s), worst round.
//
// The Review drafts lines also give the span less what the tool still did after the store's
// signal (its reply: "from the tool's return"), and how many widgets each update repainted and
// how much of the window that covered, in its span and in the moment after.
//
// Run: QT_QPA_PLATFORM=offscreen prep_views_bench [rounds, default 10] [templates|review|nodeck]
// (QV_BENCH_PAINTS=1 lists the widgets repainted and the frames, on standard error;
// QV_BENCH_SPANS=1 prints the update spans in CLOCK_MONOTONIC, to cut a `perf record -k mono`)

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "BenchModel.h"
#include "Prep/PrepWiring.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/DraftDetail.h"
#include "Prep/LargestPlan.h"
#include "Prep/PlanDiff.h"
#include "Prep/PrepChecklist.h"
#include "Prep/PrepImport.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PrepTools.h"
#include "Prep/ReviewDraftsPage.h"
#include "Prep/ReviewRules.h"
#include "Prep/SlideReadability.h"
#include "Prep/StagePreview.h"
#include "Prep/TalkTemplates.h"
#include "Prep/TemplatesPage.h"
#include "Shared/Slides/DeckFolder.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "UI/App/AppScenes.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UiBench.h"

using namespace qv;
using bench::msSince;
using bench::PaintWatch;
using bench::percentile;
using bench::runUntil;
using bench::threadCpuMs;

namespace {

// Times every frame of the window (the handling of its update request: layout, then paint), and
// notes what each span repaints: how many widgets got a paint event and how much of the window
// their painted regions cover.
class BenchApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
      auto* w = static_cast<QWidget*>(receiver);
      ++paints;
      for (const QObject* o = w; watchPreview && o && !previewPainted; o = o->parent())
        previewPainted = o->objectName() == "previewCard";
      painted += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(w->window(), QPoint(0, 0)));
      if (listPaints) {
        const QRect r = static_cast<QPaintEvent*>(event)->region().boundingRect();
        std::fprintf(stderr, "  paint %s \"%s\" %dx%d\n", w->metaObject()->className(),
                     w->objectName().toUtf8().constData(), r.width(), r.height());
      }
    }
    if (event->type() != QEvent::UpdateRequest) return QApplication::notify(receiver, event);
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    const bool done = QApplication::notify(receiver, event);
    if (listPaints) std::fprintf(stderr, " frame %.1f ms\n", msSince(t));
    longestFrame = std::max(longestFrame, msSince(t));
    longestFrameCpu = std::max(longestFrameCpu, threadCpuMs() - cpu);
    if (onFrame) onFrame();
    return done;
  }
  // The share of a window of `size` that the noted paint regions cover, in per cent.
  double paintedShare(QSize size) const {
    double area = 0;
    for (const QRect& r : painted.intersected(QRect(QPoint(0, 0), size))) area += double(r.width()) * r.height();
    return 100.0 * area / std::max(1.0, double(size.width()) * size.height());
  }
  void resetPaints() {
    paints = 0;
    painted = QRegion();
  }
  double longestFrame = 0, longestFrameCpu = 0;
  int paints = 0;
  QRegion painted;
  bool listPaints = false;
  // Whether the previews' card has painted since the watch was set.
  bool watchPreview = false, previewPainted = false;
  std::function<void()> onFrame;
};

struct Figures {
  std::vector<double> ours, peer, frame, later, oursCpu, peerCpu, frameCpu, laterCpu;
  // Widgets painted and the share of the window repainted, in the span and in the moment after.
  std::vector<double> paints, share, laterPaints, laterShare;
  // The span less the tool's own work after the store's signal (its reply), wall and CPU.
  std::vector<double> page, pageCpu;
  // Rounds whose previews did not come within 3 s.
  int previewsLate = 0;
};

void line(const char* name, const Figures& f) {
  const double o50 = percentile(f.ours, 0.5), p50 = percentile(f.peer, 0.5);
  const double oc = percentile(f.oursCpu, 0.5), pc = percentile(f.peerCpu, 0.5);
  std::printf("%-44s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %6.2f %8.2f %8.2f %6.2f %8.2f %8.2f %8.2f\n", name, o50,
              percentile(f.ours, 0.95), p50, percentile(f.peer, 0.95), percentile(f.frame, 0.5),
              percentile(f.frame, 0.95), f.later.empty() ? 0.0 : *std::max_element(f.later.begin(), f.later.end()),
              p50 > 0 ? o50 / p50 : 0.0, oc, pc, pc > 0 ? oc / pc : 0.0, percentile(f.frameCpu, 0.5),
              percentile(f.frameCpu, 0.95), f.laterCpu.empty() ? 0.0 : *std::max_element(f.laterCpu.begin(), f.laterCpu.end()));
  if (!f.page.empty()) {
    const double g50 = percentile(f.page, 0.5), gc = percentile(f.pageCpu, 0.5);
    std::printf("%-44s from the tool's return: p50 %.2f, p95 %.2f ms (ratio %.2f); cpu p50 %.2f ms (ratio %.2f)\n", "",
                g50, percentile(f.page, 0.95), p50 > 0 ? g50 / p50 : 0.0, gc, pc > 0 ? gc / pc : 0.0);
  }
  if (!f.paints.empty())
    std::printf("%-44s painted p50: %.0f widgets, %.1f%% of the window; after it: %.0f widgets, %.1f%%%s\n", "",
                percentile(f.paints, 0.5), percentile(f.share, 0.5), percentile(f.laterPaints, 0.5),
                percentile(f.laterShare, 0.5), f.previewsLate ? " (previews late in some rounds)" : "");
}

// What the detail computes on each draw: the running talk as a plan, the diff, the deck with its
// readability figures and the checklist.
std::pair<double, double> diffAndChecklist(AppModel& model, const TalkPlan& plan) {
  QElapsedTimer t;
  t.start();
  const double cpu = threadCpuMs();
  const TalkPlan current = model.prepWiring().currentPlan();
  const auto changes = PlanDiff::diff(plan, current);
  PrepService& prep = model.prep();
  const auto deck = prep.deck(plan);
  const auto readability = deck ? PrepService::storedReadability(deck->second) : std::vector<SlideReadability>{};
  const auto items = PrepChecklist::check(plan, deck ? &deck->first : nullptr, readability, prep.environment(), systemNow());
  const double ms = msSince(t);
  const double cpuMs = threadCpuMs() - cpu;
  if (changes.empty() && items.size() > 1000000) std::printf("?");
  return {ms, cpuMs};
}

// The deck the largest plan names, with its 2000 slides and their readability figures.
void writeLibraryDeck(const std::filesystem::path& root, const std::string& id, int slides) {
  SlideDeck deck;
  deck.id = *Uuid::parse(id);
  deck.sourceName = "talk.pdf";
  deck.renderer = "pdf";
  std::vector<SlideReadability> readability;
  for (int i = 0; i < slides; ++i) {
    Slide s;
    s.title = "Slide " + std::to_string(i + 1) + " about Kubernetes and PostgreSQL";
    s.text = "Line of slide " + std::to_string(i + 1) + " naming Grafana, Prometheus and the OpenTelemetry collector";
    s.notes = "Say something about slide " + std::to_string(i + 1);
    s.frames = {FrameRef{"slides/" + std::to_string(i) + ".png", 1920, 1080}};
    deck.slides.push_back(s);
    SlideReadability r;
    r.slide = i + 1;
    r.smallestPoints = i % 7 == 0 ? 12.0 : 24.0;
    r.smallRuns = i % 7 == 0 ? 2 : 0;
    r.words = 30 + i % 40;
    readability.push_back(r);
  }
  DeckFolder::save(deck, root / deck.id.string());
  std::ofstream(root / deck.id.string() / SlideReadability::fileName) << SlideReadability::encodeList(readability);
}

}  // namespace

int main(int argc, char** argv) {
  BenchApp app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  const std::string only = argc > 2 ? argv[2] : "";
  // QV_BENCH_PAINTS=1 lists the widgets each Review drafts update repaints, on standard error.
  const bool listPaints = qEnvironmentVariableIsSet("QV_BENCH_PAINTS");
  // QV_BENCH_SPANS=1 prints each update's span in CLOCK_MONOTONIC seconds (for perf record -k mono).
  const bool listSpans = qEnvironmentVariableIsSet("QV_BENCH_SPANS");
  bench::BenchHome home;
  bench::markOnboarded();
  bench::useHeadlessStage(home.dir.filePath("shows"));
  PrepImport::install();

  AppModel::Options options = home.modelOptions("prep_views_bench");
  AppModel model(std::move(options));

  Workspace workspace(true);
  review::registerReviewViews(workspace);
  AppScenes scenes(model, workspace);
  QWidget* window = bench::openMainWindow(scenes);

  PaintWatch watch;
  app.installEventFilter(&watch);
  // The end of the first frame that painted what the watch waits for.
  double frameEnd = 0, cpuStart = 0, frameCpu = 0;
  QElapsedTimer clock;
  app.onFrame = [&] {
    if (watch.painted() && frameEnd == 0) {
      frameEnd = msSince(clock);
      frameCpu = threadCpuMs() - cpuStart;
    }
  };
  auto arm = [&](std::function<bool(const QObject*)> match) {
    frameEnd = 0;
    app.longestFrame = 0;
    app.longestFrameCpu = 0;
    watch.arm(std::move(match));
    clock.start();
    cpuStart = threadCpuMs();
  };

  // ---- Templates: the style switch ----
  workspace.setSelection(Destination::page("talk-templates"));
  runUntil([] { return false; }, std::chrono::milliseconds(1500));
  auto* picker = window->findChild<style::PillPicker*>("templateStyle");
  if (!picker) {
    std::fprintf(stderr, "no style picker on the Templates page\n");
    return 1;
  }
  const std::vector<std::string> styles{"signal", "native", "studio", "aurora"};
  Figures templates;
  for (int r = 0; r < rounds && (only.empty() || only == "templates"); ++r) {
    const int next = (std::find(styles.begin(), styles.end(), picker->selection().toStdString()) - styles.begin() + 1) % 4;
    QWidget* segment = picker->segment(next);
    arm([](const QObject* o) { return o->objectName() == "templateThumb"; });
    QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
    if (!runUntil([&] { return frameEnd > 0; }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the Templates page painted nothing after a style switch\n");
      return 1;
    }
    templates.ours.push_back(frameEnd);
    templates.oursCpu.push_back(frameCpu);
    templates.frame.push_back(app.longestFrame);
    templates.frameCpu.push_back(app.longestFrameCpu);
    app.longestFrame = 0;
    app.longestFrameCpu = 0;
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    templates.later.push_back(app.longestFrame);
    templates.laterCpu.push_back(app.longestFrameCpu);

    // The peer: the same seven renders.
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    std::size_t images = 0;
    for (const TalkTemplate& tt : TalkTemplates::all()) {
      const TalkPlan plan = review::previewPlan(tt.plan, model.config().presenterName, styles[std::size_t(next)]);
      images += StagePreview::render(plan, review::templatePreviewDeck(), {}, 640, false, false).empty() ? 0 : 1;
    }
    templates.peer.push_back(msSince(t));
    templates.peerCpu.push_back(threadCpuMs() - cpu);
    if (images != TalkTemplates::all().size()) std::fprintf(stderr, "only %zu previews rendered\n", images);
  }

  // ---- Review drafts: redrawn after update_talk on the largest plan ----
  const json::Json largest = bench::largestPlan();
  const std::string deckId = largest.at("deck").at("deck_id").get<std::string>();
  writeLibraryDeck(model.prep().deckRoot, deckId, 2000);

  auto reviewRun = [&](const json::Json& doc, Figures& f) -> bool {
    PlanParseResult parsed = TalkPlan::parse(doc, model.prep().context());
    if (!parsed) {
      std::fprintf(stderr, "the largest plan does not read:\n%s\n", parsed.error.errorDescription().c_str());
      return false;
    }
    const TalkDraft draft = model.prep().store.create(*parsed.plan, "Bench agent", TalkDraft::Status::submitted);
    review::ReviewDraftsPage::selected() = draft.id;
    workspace.setSelection(Destination::talk);
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    workspace.setSelection(Destination::page("review-drafts"));
    runUntil([] { return false; }, std::chrono::milliseconds(1500));

    // The clock starts when the store tells its views that the draft changed.
    bool started = false;
    const QMetaObject::Connection changed = QObject::connect(&model.prep().store, &PrepStore::draftsChanged, [&] {
      if (started) return;
      started = true;
      frameEnd = 0;
      app.longestFrame = 0;
      app.longestFrameCpu = 0;
      app.resetPaints();
      app.listPaints = listPaints;
      if (listPaints) std::fprintf(stderr, "-- update\n");
      clock.start();
      cpuStart = threadCpuMs();
    });
    AgentPeer peer;
    peer.name = "Bench agent";
    for (int r = 0; r < rounds; ++r) {
      const std::string title = "Round " + std::to_string(r) + " " + bench::repeat("T", 100);
      // The frame that paints the new title where the page shows it (the header's title, the
      // changes card's title row or the editor's title field, whichever is in view), once all
      // three hold it (whether the detail was made afresh or updated). A page that moves
      // nothing repaints only what changed, and the changes row may lie below the view.
      const QString shown = QString::fromStdString(title);
      // The three views, found once per detail (the watch asks for every painted widget and
      // each of its parents).
      struct Views {
        QPointer<QObject> detail;
        QPointer<style::TextBlock> title, proposed;
        QPointer<QWidget> changes;
        QPointer<QLineEdit> edit;
      };
      auto views = std::make_shared<Views>();
      watch.arm([shown, views](const QObject* o) {
        const QString& name = o->objectName();
        if (name != "changesCard" && name != "editTitle" && !qobject_cast<const style::TextBlock*>(o)) return false;
        const QObject* detail = o->parent();
        while (detail && detail->objectName() != "draftDetail") detail = detail->parent();
        if (!detail) return false;
        Views& v = *views;
        if (v.detail != detail || !v.title || !v.changes || !v.edit || !v.proposed) {
          v.detail = const_cast<QObject*>(detail);
          auto* header = detail->findChild<style::StyledCard*>("draftHeader");
          v.title = header ? header->titleView() : nullptr;
          v.changes = detail->findChild<QWidget*>("changesCard");
          v.edit = detail->findChild<QLineEdit*>("editTitle");
          auto* row = v.changes ? v.changes->findChild<QWidget*>("change-talk.title") : nullptr;
          v.proposed = row ? row->findChild<style::TextBlock*>("proposedValue") : nullptr;
          if (!v.title || !v.changes || !v.edit || !v.proposed) return false;
        }
        if (o != v.title && o != v.changes && o != v.edit) return false;
        return v.proposed->text() == shown && v.title->text() == shown && v.edit->text() == shown;
      });
      started = false;
      frameEnd = 0;
      const json::Json args = {{"talk_id", draft.id.string()}, {"patch", {{"talk", {{"title", title}}}}}};
      const MCPToolResult result = QCoro::waitFor(PrepTools::call("update_talk", args, peer, model.prep()));
      // What the tool still did after the store's signal (its reply): the page waits for it.
      const double toolTail = started && frameEnd == 0 ? msSince(clock) : 0;
      const double toolTailCpu = started && frameEnd == 0 ? threadCpuMs() - cpuStart : 0;
      if (result.isError) {
        std::fprintf(stderr, "update_talk failed\n");
        return false;
      }
      if (!runUntil([&] { return frameEnd > 0; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the Review drafts page painted nothing after update_talk\n");
        return false;
      }
      if (listSpans) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        std::fprintf(stderr, "span %.6f %.6f\n", end - msSince(clock) / 1e3, end - (msSince(clock) - frameEnd) / 1e3);
      }
      f.ours.push_back(frameEnd);
      f.oursCpu.push_back(frameCpu);
      f.page.push_back(frameEnd - toolTail);
      f.pageCpu.push_back(frameCpu - toolTailCpu);
      f.frame.push_back(app.longestFrame);
      f.frameCpu.push_back(app.longestFrameCpu);
      f.paints.push_back(app.paints);
      f.share.push_back(app.paintedShare(window->size()));
      if (listPaints) std::fprintf(stderr, "-- after it:\n");
      // Then the previews come in (rendered after the first frame) and their card is drawn:
      // the next round starts once it has been, or 3 s on.
      app.longestFrame = 0;
      app.longestFrameCpu = 0;
      app.resetPaints();
      app.previewPainted = false;
      app.watchPreview = true;
      if (!runUntil([&] { return app.previewPainted; }, std::chrono::seconds(3))) ++f.previewsLate;
      runUntil([] { return false; }, std::chrono::milliseconds(100));
      app.watchPreview = false;
      app.listPaints = false;
      f.later.push_back(app.longestFrame);
      f.laterCpu.push_back(app.longestFrameCpu);
      f.laterPaints.push_back(app.paints);
      f.laterShare.push_back(app.paintedShare(window->size()));
      const auto now = model.prep().store.draft(draft.id);
      const auto [peerMs, peerCpu] = diffAndChecklist(model, now->plan);
      f.peer.push_back(peerMs);
      f.peerCpu.push_back(peerCpu);
    }
    QObject::disconnect(changed);
    model.prep().store.remove(draft.id);
    return true;
  };

  Figures withDeck, withoutDeck;
  if ((only.empty() || only == "review") && !reviewRun(largest, withDeck)) return 1;
  json::Json noDeck = largest;
  noDeck.erase("deck");
  if (only != "templates" && !reviewRun(noDeck, withoutDeck)) return 1;

  std::printf("%-44s %8s %8s %8s %8s %8s %8s %8s %6s %8s %8s %6s %8s %8s %8s\n", "ms", "ours p50", "ours p95", "peer p50",
              "peer p95", "frame50", "frame95", "later", "ratio", "cpu ours", "cpu peer", "ratio", "fcpu50", "fcpu95", "lcpu");
  line("Templates style switch (7 previews at 640)", templates);
  line("Review drafts after update_talk, deck", withDeck);
  line("Review drafts after update_talk, no deck", withoutDeck);
  std::printf("(%d rounds; goal: ratio within 1.3 and no frame over 16 ms)\n", rounds);
  return 0;
}
