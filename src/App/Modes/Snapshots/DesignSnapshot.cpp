#include "App/Modes/Snapshots/DesignSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "UI/Main/FeatureViews.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/SnapshotPNG.h"
#include "App/Modes/Snapshots/DesignSnapshotRules.h"
#include "UI/Style/StyleEnv.h"

namespace qv::DesignSnapshot {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The height the view asks for at the window's width.
int naturalHeight(QWidget* view, int width) {
  if (view->hasHeightForWidth()) return view->heightForWidth(width);
  return view->sizeHint().height();
}

// A few turns of the event loop: polish, restyle and coalesced layouts run.
void turns(int n) {
  for (int i = 0; i < n; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::optional<std::future<void>>& pendingWrite() {
  static std::optional<std::future<void>> pending;
  return pending;
}

// Encoding a large PNG takes longer than drawing it: in a run it goes on beside the next image's
// settle, one image at a time, so at most one finished image waits in memory.
void writePNG(QImage image, QString file) {
  auto write = [image = std::move(image), file = std::move(file)] {
    QImageWriter writer(file, "PNG");
    writer.setQuality(style::snapshotPNGQuality);
    writer.write(image);
  };
  flushWrites();
  if (!rendererTuning().overlapWrites) {
    write();
    return;
  }
  pendingWrite() = std::async(std::launch::async, std::move(write));
}

}  // namespace

RendererTuning& rendererTuning() {
  static RendererTuning tuning;
  return tuning;
}

void flushWrites() {
  if (!pendingWrite()) return;
  pendingWrite()->wait();
  pendingWrite().reset();
}

bool wanted(const std::string& name) {
  return style::DesignSnapshotRules::wanted(name, variable("QUORVELLA_SNAPSHOT_SCREENS"));
}

void window(const std::string& name, QWidget* view, QSizeF size, std::optional<style::ColorScheme> appearance,
            const QString& dir) {
  std::unique_ptr<QWidget> owned(view);
  if (!view || !wanted(name)) return;
  QElapsedTimer clock;
  clock.start();

  // The window: a top-level widget never shown on a screen, in the given colour scheme (the
  // application's when none), its palette from the content's style tokens.
  auto win = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
  win->setAttribute(Qt::WA_DontShowOnScreen);
  const style::ColorScheme scheme = appearance.value_or(style::systemScheme());
  style::setColorScheme(win.get(), scheme);
  view->setParent(win.get());
  owned.release();
  const style::StyleEnv env = style::styleEnv(view);
  style::applyStylePalette(win.get(), *env.appStyle, scheme);
  style::notifyStyleChanged(win.get());

  const int width = std::max(1, int(std::lround(size.width())));
  int height = int(std::ceil(size.height()));
  win->resize(width, height > 0 ? height : int(style::DesignSnapshotRules::minFittedHeight));
  view->setGeometry(0, 0, width, win->height());
  win->show();
  turns(3);
  const bool fitted = height <= 0;
  if (fitted) {
    // Wrapped texts know their height once they know their width: measure after a layout pass.
    height = int(style::DesignSnapshotRules::fittedHeight(naturalHeight(view, width)));
  }
  // Top-aligned in a frame of exactly the chosen size: content that cannot be that short keeps
  // its height and is cut off at the bottom.
  auto place = [&] {
    const int needs = fitted ? naturalHeight(view, width) : view->minimumSizeHint().height();
    view->setGeometry(0, 0, width, std::max(height, needs));
  };
  win->resize(width, height);
  place();

  QElapsedTimer settled;
  settled.start();
  {
    QEventLoop loop;
    QTimer::singleShot(rendererTuning().settleMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double settleMs = double(settled.nsecsElapsed()) / 1e6;

  place();
  turns(1);
  if (fitted) {
    // Content that came in while it settled (cards filled from the model, wrapped texts laid out
    // at their width) makes the frame taller, never leaves it cut off at the bottom.
    for (int pass = 0; pass < 3; ++pass) {
      const int now = int(style::DesignSnapshotRules::fittedHeight(naturalHeight(view, width)));
      if (now <= height) break;
      height = now;
      win->resize(width, height);
      place();
      turns(1);
    }
  }
  // Opaque: the window colour is behind everything.
  QImage image(QSize(width, height) * 2, QImage::Format_RGB32);
  if (!image.isNull()) {
    image.setDevicePixelRatio(2);
    image.fill(win->palette().color(QPalette::Window));
    {
      QPainter p(&image);
      win->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    writePNG(std::move(image), dir + "/" + QString::fromStdString(name) + ".png");
  }
  win->hide();
  win.reset();
  // Everything but the settle counts as drawing: hosting, measuring, painting and encoding.
  if (rendererTuning().measured) rendererTuning().measured(name, settleMs, double(clock.nsecsElapsed()) / 1e6 - settleMs);
}

void render(AppModel& model, const QString& root) {
  // Tool modes run before the application's start registers the features' views.
  registerFeatureViewsForSnapshots();
  const QString dir = QDir(root).filePath("design");
  QDir().mkpath(dir);
  style::AppearanceSettings& appearance = style::AppearanceSettings::shared();
  appearance.setPersist(false);
  setUp(model, dir);
  const auto styles = style::DesignSnapshotRules::stylesFor(variable("QUORVELLA_SNAPSHOT_STYLE"));
  const auto appearances = style::DesignSnapshotRules::appearancesFor(variable("QUORVELLA_SNAPSHOT_APPEARANCE"));
  const bool overlap = rendererTuning().overlapWrites;
  rendererTuning().overlapWrites = true;
  for (style::AppStyleID id : style::DesignSnapshotRules::renderedStyles()) {
    if (std::find(styles.begin(), styles.end(), id) == styles.end()) continue;
    style::AppearanceSettings::Stored next = appearance.stored();
    next.style = id;
    appearance.setStored(next);
    for (const std::string& name : appearances) renderStyle(style::AppStyle::forID(id), model, dir, name);
  }
  flushWrites();
  rendererTuning().overlapWrites = overlap;
  finishSetUp(model);
  std::printf("DESIGN SNAPSHOT %s\n", QDir(dir).absolutePath().toLocal8Bit().constData());
  std::fflush(stdout);
}

}  // namespace qv::DesignSnapshot
