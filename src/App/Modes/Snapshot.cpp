#include "Snapshot.h"

#include <QApplication>
#include <QLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "App/AppModel.h"
#include "Stage/Stream/StreamWiring.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Stage/ShowStore.h"
#include "Slides/SlideTile.h"
#include "SnapshotSampleTalk.h"
#include "Stage/Stream/StreamModel.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/SnapshotPNG.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv {

namespace {

// Coalesced rebuilds and layouts settle within a few turns of the event loop.
void settle() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

Snapshot::Hooks& Snapshot::hooks() {
  static Hooks table;
  return table;
}

QImage Snapshot::renderView(AppModel& model, QWidget* view, QSizeF size) {
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen);
  setViewModel(host.get(), &model);
  style::StyledRoot::apply(host.get());
  view->setParent(host.get());
  const QSize points(int(size.width()), int(size.height()));
  host->setFixedSize(points);
  // The view fills the frame; one that cannot shrink to it keeps its least size, centred, and
  // what stands out of the frame is cut rather than squeezed.
  auto place = [&] {
    const QSize least = view->minimumSizeHint().expandedTo(view->minimumSize());
    const QSize at = points.expandedTo(least).boundedTo(view->maximumSize().expandedTo(points));
    view->setGeometry(QRect(QPoint((points.width() - at.width()) / 2, (points.height() - at.height()) / 2), at));
  };
  place();
  view->show();
  host->show();
  // Wrapped texts ask for their height once they know their width: a few layout passes.
  for (int pass = 0; pass < 4; ++pass) {
    settle();
    if (view->layout()) view->layout()->activate();
    place();
  }
  // Slide pictures are drawn off the main thread: the image waits for them (bounded far above
  // the work, for a loaded machine).
  QElapsedTimer waited;
  waited.start();
  auto drawing = [&] {
    const auto widgets = host->findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
      const auto* tile = dynamic_cast<const slides::SlideTile*>(w);
      return tile && tile->waiting();
    });
  };
  while (drawing() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  settle();
  QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.setDevicePixelRatio(2);
  image.fill(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.f));
  {
    QPainter p(&image);
    host->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  return image;
}

bool Snapshot::render(AppModel& model, const QString& folder, const std::string& name, QWidget* view, QSizeF size) {
  const QImage image = renderView(model, view, size);
  if (image.isNull()) return false;
  return image.save(QDir(folder).filePath(QString::fromStdString(name) + ".png"), "PNG", style::snapshotPNGQuality);
}

namespace {

// Another feature's renderer that fails says so in one line; the mode goes on in its order.
void failed(const char* renderer, const std::exception& e) {
  log(std::string("snapshot: the ") + renderer + " renderer failed: " + e.what());
}

QCoro::Task<> awaitRenderer(const char* name, const std::function<QCoro::Task<>(QString)>& renderer, QString folder) {
  if (!renderer) co_return;
  try {
    co_await renderer(folder);
  } catch (const std::exception& e) {
    failed(name, e);
  }
}

}  // namespace

void Snapshot::runDesign(AppModel& model, const QString& folder) {
  if (!hooks().design) return;
  try {
    hooks().design(model, folder);
  } catch (const std::exception& e) {
    failed("design", e);
  }
}

QCoro::Task<> Snapshot::run(QString folder, std::string only, std::vector<std::string> arguments) {
  const Hooks& h = hooks();
  auto model = [&] { return std::make_unique<SnapshotModel>(arguments, only); };
  if (only == "design") {
    if (h.design) runDesign(**model(), folder);
    co_return;
  }
  if (only == "org") co_return;
  if (only == "demo") {
    if (h.demo) {
      try {
        h.demo(**model(), folder);
      } catch (const std::exception& e) {
        failed("demo", e);
      }
    }
    co_return;
  }
  if (only == "canvas") {
    co_await awaitRenderer("canvas", h.editing, folder);
    co_return;
  }
  if (only == "scenes") {
    co_await awaitRenderer("scenes", h.scenes, folder);
    co_return;
  }
  co_await awaitRenderer("stage", h.stage, folder);
  if (only == "stage") co_return;
  // The stage renderer makes the folder on its way; without it the sample talk still needs it.
  QDir().mkpath(folder);
  SampleTalk::run(folder, only, model);
}

std::optional<int> Snapshot::runIfRequested(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--snapshot");
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  // Taken literally (no tilde expansion), relative to the working folder.
  const QString folder = QFileInfo(QString::fromStdString(*(at + 1))).absoluteFilePath();
  const char* only = std::getenv("QUORVELLA_SNAPSHOT_ONLY");
  const std::string which = only ? only : "";
  if (which == "org") return 0;

  // A scripted run: the appearance record and the show library stay the presenter's. Shows a
  // stage controller saves go to a folder of this run unless the caller named one.
  style::AppearanceSettings::shared().setPersist(false);
  QTemporaryDir shows;
  const bool ownShows = !qEnvironmentVariableIsSet("QUORVELLA_SHOWS_DIR") && shows.isValid();
  if (ownShows) ShowStore::useLibraryRoot(std::filesystem::path(shows.path().toStdString()));
  // Still images: every kit animation shows its end state at once.
  style::setAnimationsEnabled(false);
  // The models' stream outputs, as the application makes them.
  StreamWiring::setStreamFactory(&StreamModel::make);
  QCoro::waitFor(run(folder, which, arguments));
  if (ownShows) ShowStore::useLibraryRoot(std::nullopt);
  return 0;
}

}  // namespace qv
