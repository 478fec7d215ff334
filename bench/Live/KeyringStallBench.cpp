// The main thread's longest stall in the steps of a talk that reach the keyring, against the
// Secret Service of the session the benchmark runs in: run it through run-keyring-stall, which
// starts a fake Secret Service on a private session bus that answers after a delay, or never.
// The real keychain layer and the real application model: the presenter's token, account key
// and join Wi-Fi password are stored in the keyring beforehand (straight through the Secret
// Service, so that this run knows none of them), then the model starts as at launch and, at
// once, the presenter goes live, opens the QR panel and drags the Text size slider while live;
// then, live, an agent calls render_stage_preview and uploads a 100 MB deck in 2 MiB chunks (the
// preparation tools' entry point, as the MCP server calls it), the presenter duplicates a show
// with an embedded 40-slide deck from the Shows page and exports the talks as a bundle as the
// talks library does, and the stage shows a folder slideshow while a 20 MB photo is copied into
// the folder in pieces. The program's projector window is open on a second display (offscreen),
// and each step counts its frames. More steps are rows of the table in main().
//
// Run: keyring_stall_bench [--load 4] [--cores 0,1]
//   --load:  spinning processes beside it on the same cores; default 4 (two per core)
//   --cores: the cores the run and its load are pinned to; default: as started

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "App/Workspace.h"
#include "BenchModel.h"
#include "Link/QRPanelView.h"
#include "Prep/PrepImport.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PrepTools.h"
#include "Prep/StagePreview.h"
#include "Recap/DetachedTalks.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/StageTemplates.h"
#include "SamplePdf.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "Stage/StageImages.h"
#include "UI/Main/Library/LibraryPages.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "StallSteps.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Runs the task to its end while the event loop turns.
template <class T>
T awaitTask(QCoro::Task<T> task) {
  std::optional<T> out;
  auto wrap = [&](QCoro::Task<T> t) -> QCoro::Task<void> { out = co_await std::move(t); };
  auto w = wrap(std::move(task));
  bench::runUntil([&] { return out.has_value(); }, 600s);
  return out ? std::move(*out) : T{};
}

using qv::bench::writePdf;

// Base64 of a 2 MiB upload chunk of pseudo-random bytes that starts like a PDF.
std::string chunkBase64() {
  QByteArray raw(2 << 20, Qt::Uninitialized);
  std::uint32_t x = 2463534242u;
  for (auto& c : raw) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  raw.replace(0, 9, "%PDF-1.7\n");
  return raw.toBase64().toStdString();
}

// Bytes of the files under a folder.
std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) bytes += e.file_size();
  return bytes;
}

std::string segment(std::int64_t id) {
  return encodePayload(SegmentRecord{id, "This is caption line number " + std::to_string(id) + " of a long talk about rooms.",
                                     {{"de", "Dies ist die Zeile " + std::to_string(id)}, {"es", "Esta es la línea " + std::to_string(id)}},
                                     std::nullopt, std::nullopt});
}

// A camera-like JPEG of about 20 MB: fine grain over a gradient, 5472 x 3648.
void writePhoto(const fs::path& file) {
  QImage image(5472, 3648, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random() % 96);
      line[x] = qRgb((x * 255 / image.width() + grain) % 256, (y * 255 / image.height() + grain) % 256, grain * 2);
    }
  }
  image.save(QString::fromStdString(file.string()), "JPEG", 95);
}

void writeSmallPhoto(const fs::path& file, QColor colour) {
  QImage image(1920, 1280, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString(file.string()), "JPEG", 90);
}

}  // namespace

int main(int argc, char** argv) {
  int load = 4;
  std::string cores;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--load") load = std::atoi(argv[i + 1]);
    if (a == "--cores") cores = argv[i + 1];
  }
  if (!bench::pinToCores(cores)) return 1;
  if (!std::getenv("QV_TEST_SLOW_KEYRING")) {
    std::fprintf(stderr, "run through bench/Live/run-keyring-stall: it needs a private Secret Service\n");
    return 2;
  }
  QTemporaryDir dir;
  // The presenter's display and a projector for the program, as on stage.
  const QString screens = dir.filePath("screens.json");
  {
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"screens": [{"name": "Built-in", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1},
 {"name": "Projector", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
  }
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
  QApplication app(argc, argv);
  bench::useHome(dir);
  bench::useHeadlessStage(dir.filePath("shows"));
  StageController::headless = false;
  bench::installDeckAndStage();

  // What the later steps use, made before the load starts: a 40-slide PDF deck imported, a
  // 100 MB upload, a 20 MB photo and a slideshow folder with one picture.
  const fs::path root = dir.path().toStdString();
  writePdf(root / "talk.pdf", 40);
  fs::create_directories(root / "imported");
  const PrepService::Imported imported = PrepImport::defaultImport(root / "talk.pdf", root / "imported");
  // 48 chunks of 2 MiB: 100.7 MB. Past its first bytes it is no PDF: the import fails at once,
  // so the step is the chunks' intake, the join and the write.
  const std::string chunk = chunkBase64();
  const int uploadChunks = 48;
  writePhoto(root / "photo.jpg");
  const auto photoBytes = fs::file_size(root / "photo.jpg");
  fs::create_directories(root / "photos");
  writeSmallPhoto(root / "photos" / "1.jpg", QColor(40, 90, 160));
  fs::create_directories(root / "exports");

  const std::string slug = "keyring-bench";
  const bool writesAnswer = std::string(envOr("SLOW_SECRETS_DELAY_MS", "5000")) != "never";
  if (writesAnswer) {
    // What an earlier run left in the keyring, written past this run's keychain layer.
    const SystemKeyring keyring{std::string(Keychain::service)};
    keyring.write(ConfigStore::tokenAccount(slug), "token-from-an-earlier-talk", true);
    keyring.write("account-key", "acct-key-0123456789", true);
    keyring.write("join-wifi-password", "venue;2026", true);
  }
  const std::vector<pid_t> spinners = bench::spinLoad(load);

  UserDefaults defaults = UserDefaults::atPath(dir.filePath("defaults.json"));
  {
    // The presenter's settings from the last run: a local-network talk with the Wi-Fi card.
    Config stored;
    stored.slug = slug;
    stored.linkMode = LinkMode::localNetwork;
    stored.showWifiCode = true;
    stored.joinWifiSSID = "Venue";
    stored.targetLangs = {};
    ConfigStore(defaults, SecretStore{}).save(stored);
  }
  std::map<std::string, std::string> unused;
  AppModel::Options options = bench::benchModelOptions("keyring_stall_bench", defaults, unused);
  // Not a scripted run: settings are saved and secrets come from the keychain layer.
  options.environment = Environment{{"QUORVELLA_NO_MIC", "1"}};
  options.secrets.reset();
  options.accountKey = nullptr;

  std::unique_ptr<AppModel> model;
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  panels::QRPanelView* qr = nullptr;
  bool wifiShown = false;
  std::string previewAnswer, uploadAnswer, copyAnswer, exportAnswer, slideshowAnswer;
  StageController* stage = nullptr;
  const auto controller = [&]() -> StageController* {
    auto* bridge = model ? dynamic_cast<StageBridge*>(model->stage()) : nullptr;
    return bridge ? &bridge->controller() : nullptr;
  };
  Uuid previewTalk, uploadTalk;
  std::shared_ptr<Series> tour;
  StageShow deckShow;
  Workspace workspace{true};
  QWidget showsWindow;
  showsWindow.setAttribute(Qt::WA_DontShowOnScreen);

  const std::vector<bench::StallStep> steps = {
      {"start-up (the model)", [&] { model = std::make_unique<AppModel>(std::move(options)); }},
      {"go live",
       [&] {
         bool done = false;
         auto run = [&]() -> QCoro::Task<> {
           co_await model->goLive();
           done = true;
         };
         auto task = run();
         bench::runUntil([&] { return done; }, 300s);
       }},
      {"open QR panel",
       [&] {
         setViewModel(&window, model.get());
         auto* box = new QVBoxLayout(&window);
         qr = new panels::QRPanelView;
         box->addWidget(qr);
         window.resize(520, 640);
         window.show();
         // The panel's read of the password, joined: until it answered or gave up.
         bool answered = false;
         auto wait = [&]() -> QCoro::Task<> {
           (void)co_await Keychain::fetchRead("join-wifi-password");
           answered = true;
         };
         auto task = wait();
         bench::runUntil([&] { return answered; }, 150s);
         wifiShown = bench::runUntil([&] { return qr->showsWifiStep(); }, 1s);
       }},
      {"Text size slider while live",
       [&] {
         for (int size = 20; size <= 72; ++size) {
           model->updateConfig([&](Config& c) { c.captionFontSize = size; });
           bench::runUntil([] { return false; }, 20ms);
         }
         // The token write the settings save may have handed to the keychain's writer.
         bench::runUntil([] { return false; }, 2s);
       }},
      {"render_stage_preview (4 slides, 1920)",
       [&] {
         const json::Json args = {{"talk_id", previewTalk.string()}, {"slides", {1, 10, 25, 40}}, {"width", 1920},
                                  {"include_phone", true}};
         const MCPToolResult r = awaitTask(PrepTools::call("render_stage_preview", args, AgentPeer{}, model->prep()));
         std::size_t images = 0;
         for (const auto& c : r.content)
           if (c.contains("type") && c["type"] == "image") ++images;
         previewAnswer = r.isError ? "error: " + r.content.dump().substr(0, 160) : std::to_string(images) + " images";
       },
       [&] {
         // The deck in the preparation library and a draft that names it.
         PrepService& prep = model->prep();
         if (!prep.renderPreview) prep.renderPreview = &StagePreview::render;
         if (!prep.importDeck) prep.importDeck = &PrepImport::defaultImport;
         fs::create_directories(prep.deckRoot);
         fs::copy(imported.folder, prep.deckRoot / imported.folder.filename(), fs::copy_options::recursive);
         TalkPlan plan;
         plan.deck = TalkPlan::DeckPlan{imported.deck.id.string(), "talk.pdf", 40};
         plan.stage = TalkPlan::StagePlan{};
         plan.stage->style = "aurora";
         previewTalk = prep.store.create(plan, "Bench", TalkDraft::Status::preparing).id;
         uploadTalk = prep.store.create(TalkPlan{}, "Bench", TalkDraft::Status::preparing).id;
       }},
      {"upload_deck 100 MB (48 chunks of 2 MiB)",
       [&] {
         // One chunk after another, as an agent sends them; then until the deck is imported.
         const int total = uploadChunks;
         for (int i = 0; i < total; ++i) {
           json::Json args = {{"talk_id", uploadTalk.string()}, {"file_name", "big.pdf"}, {"chunk_index", i},
                              {"total_chunks", total}, {"data_base64", chunk}};
           const MCPToolResult r = awaitTask(PrepTools::call("upload_deck", std::move(args), AgentPeer{}, model->prep()));
           uploadAnswer = r.content.dump().substr(0, 160);
           if (r.isError) break;
         }
         bench::runUntil([&] { return model->prep().importReport(uploadTalk).value("status", "") != "importing"; },
                         600s);
         uploadAnswer = std::to_string(total * 2.0 * 1.048576).substr(0, 5) + " MB in " + std::to_string(total) + " chunks; " +
                        model->prep().importReport(uploadTalk).value("status", "?") + "; last answer " + uploadAnswer;
       }},
      {"duplicate show with 40-slide deck",
       [&] {
         QWidget* row = showsWindow.findChild<QWidget*>(QString::fromStdString("show-" + deckShow.id.string()));
         QWidget* more = row ? row->findChild<QWidget*>("more") : nullptr;
         if (!more) {
           copyAnswer = "no row";
           return;
         }
         const std::size_t before = stage->store().list().size();
         QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
         auto* menu = row->findChild<QMenu*>("showMenu");
         if (!menu || menu->actions().size() < 2) {
           copyAnswer = "no menu";
           return;
         }
         menu->actions()[1]->trigger();  // Duplicate
         menu->close();
         const bool done = bench::runUntil(
             [&] {
               return stage->store().list().size() > before && !showsWindow.findChild<QWidget*>("copyStatus");
             },
             300s);
         copyAnswer = done ? "copied " + std::to_string(folderBytes(stage->store().folder(deckShow)) / 1000000) + " MB"
                           : showsWindow.findChild<QWidget*>("copyFailed") ? "failed" : "not done";
       },
       [&] {
         // A show with the deck embedded, saved, and the Shows page on screen.
         stage = controller();
         if (!stage) return;
         const ShowStore& store = stage->store();
         deckShow = StageTemplates::newShow("Deck talk", 16.0 / 9.0, systemNow());
         store.embedDeck(imported.folder, deckShow);
         deckShow = store.save(deckShow, systemNow());
         setViewModel(&showsWindow, model.get());
         auto* box = new QVBoxLayout(&showsWindow);
         box->addWidget(library::makeShowsPage(*model, &workspace, false));
         showsWindow.resize(1100, 900);
         showsWindow.show();
         bench::runUntil([] { return false; }, 1s);
       }},
      {"bundle export (talks library)",
       [&] {
         EventStore* store = model->recap().recapStore();
         if (!store || !tour) {
           exportAnswer = "no series";
           return;
         }
         model->recap().exportBundle(tour);
         bench::runUntil([&] { return !model->recap().job(); }, 300s);
         exportAnswer = model->recap().message().value_or("(no message)");
       },
       [&] {
         // A talks library with a tour of 100 past talks of 300 captions each, as the store
         // benchmark writes.
         if (EventStore* store = model->recap().recapStore()) {
           tour = Series::make("Tour");
           for (int e = 0; e < 10; ++e) {
             auto event = Event::make("Stop " + std::to_string(e), addSeconds(systemNow(), e * 86400.0), tour);
             for (int t = 0; t < 10; ++t) {
               auto session = Session::make("Talk", "Pat", "room", {"en", "de"}, event);
               session->setStartedAt(systemNow());
               store->insert(session);
               for (int i = 0; i < 300; ++i)
                 store->append(*session, LogEntry{0, addSeconds(systemNow(), i), "segment", segment(i), false});
             }
           }
           store->save();
         }
         model->recap().setPanels([&](const RecapModel::PanelRequest&) -> std::optional<std::string> {
           return (root / "exports" / "talks.quorvella").string();
         }, {});
       }},
      {"folder slideshow, 20 MB photo copied in",
       [&] {
         // The photo arrives in 1 MiB pieces, 200 ms apart, as a copy from a slow disk does; then
         // the stage runs until the folder's listing has been read again and the new photo shown.
         std::ifstream in(root / "photo.jpg", std::ios::binary);
         std::ofstream out(root / "photos" / "2.jpg", std::ios::binary);
         std::vector<char> piece(1 << 20);
         while (in) {
           in.read(piece.data(), std::streamsize(piece.size()));
           out.write(piece.data(), in.gcount());
           out.flush();
           bench::runUntil([] { return false; }, 200ms);
         }
         out.close();
         bench::runUntil([] { return false; }, 20s);
         // The stage's decode of the whole photo, in its cache (looked up, not decoded here).
         const bool decoded = StageImages::cached(root / "photos" / "2.jpg", 1920) != nullptr;
         slideshowAnswer = std::to_string(photoBytes / 1000000) + " MB copied; the stage decoded it: " +
                           (decoded ? "yes" : "no");
       },
       [&] {
         if (!stage) return;
         StageShow show = StageTemplates::newShow("Slideshow", 16.0 / 9.0, systemNow());
         SourceRecord photos;
         photos.kind = SourceRecord::Kind::folder;
         photos.name = "Photos";
         photos.ref = (root / "photos").string();
         show.sources.push_back(photos);
         for (StageLayout& layout : show.layouts) {
           StageZone zone;
           zone.sourceID = photos.id;
           zone.frame = {0.5, 0.05, 0.45, 0.45};
           zone.z = 100;
           layout.zones.push_back(zone);
         }
         show = stage->store().save(show, systemNow());
         stage->open(show);
         bench::runUntil([] { return false; }, 1s);
       }},
  };
  const std::vector<bench::StallResult> results = bench::runStallSteps(steps);
  // What the bundle export does on the main thread before its worker starts: the copy of the
  // tour, one log query per talk.
  double copyMs = 0;
  if (tour && model->recap().recapStore()) {
    QElapsedTimer t;
    t.start();
    const DetachedTalks copy = DetachedTalks::of(*tour, model->recap().recapStore());
    copyMs = double(t.nsecsElapsed()) / 1e6;
  }
  bench::stopLoad(spinners);

  std::printf("Secret Service: reads answer after %s ms, writes after %s ms; %d spinning processes beside it, "
              "cores %s\n",
              envOr("SLOW_SECRETS_READ_DELAY_MS", "0"), envOr("SLOW_SECRETS_DELAY_MS", "5000"), load,
              cores.empty() ? "(as started)" : cores.c_str());
  bench::printStallResults(results);
  double worst = 0;
  for (const auto& r : results) worst = std::max(worst, r.longestStall);
  std::printf("longest main-thread stall: %.1f ms; live: %s; Wi-Fi step shown: %s\n", worst,
              model && model->isLive() ? "yes" : "no", wifiShown ? "yes" : "no");
  std::printf("bundle export's copy of the tour on the main thread, taken again under load: %.1f ms\n", copyMs);
  std::printf("render_stage_preview: %s\nupload_deck: %s\nduplicate: %s\nbundle export: %s\nslideshow: %s\n",
              previewAnswer.c_str(), uploadAnswer.c_str(), copyAnswer.c_str(), exportAnswer.c_str(),
              slideshowAnswer.c_str());
  return 0;
}
