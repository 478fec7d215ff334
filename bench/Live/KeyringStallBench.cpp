// The main thread's longest stall in the steps of a talk that reach the keyring, against the
// Secret Service of the session the benchmark runs in: run it through run-keyring-stall, which
// starts a fake Secret Service on a private session bus that answers after a delay, or never.
// The real keychain layer and the real application model: the presenter's token, account key
// and join Wi-Fi password are stored in the keyring beforehand (straight through the Secret
// Service, so that this run knows none of them), then the model starts as at launch and, at
// once, the presenter goes live, opens the QR panel and drags the Text size slider while live.
// More steps are rows of the table in main().
//
// Run: keyring_stall_bench [--load 4] [--cores 0,1]
//   --load:  spinning processes beside it on the same cores; default 4 (two per core)
//   --cores: the cores the run and its load are pinned to; default: as started

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "BenchModel.h"
#include "Link/QRPanelView.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "StallSteps.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

const char* envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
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
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  bench::useHome(dir);
  bench::useHeadlessStage(dir.filePath("shows"));
  bench::installDeckAndStage();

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
  };
  const std::vector<bench::StallResult> results = bench::runStallSteps(steps);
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
  return 0;
}
