#include "Snapshot.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QPainter>
#include <QProcessEnvironment>
#include <QWidget>

#include <cstdlib>

#include "AppModel.h"
#include "QA/QnaSnapshots.h"
#include "Shared/Foundation/Log.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv {

namespace {

// Coalesced rebuilds and layouts settle within a few turns of the event loop.
void settle() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

QImage Snapshot::renderView(AppModel& model, QWidget* view, QSizeF size) {
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen);
  setViewModel(host.get(), &model);
  style::StyledRoot::apply(host.get());
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  const QSize points(int(size.width()), int(size.height()));
  host->setFixedSize(points);
  host->show();
  // Wrapped texts ask for their height once they know their width: a few layout passes.
  for (int pass = 0; pass < 4; ++pass) {
    settle();
    host->layout()->activate();
  }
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

std::optional<int> Snapshot::runIfRequested(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--snapshot");
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  const QString folder = QString::fromStdString(*(at + 1));
  const char* only = std::getenv("QUORVELLA_SNAPSHOT_ONLY");
  const std::string which = only ? only : "";
  if (which == "org") return 0;
  if (which != "qna") {
    // The stage, design, demo and sample-talk renderers come with their subsystems.
    log("snapshot: this build renders the Q&A views only (QUORVELLA_SNAPSHOT_ONLY=qna)");
    return 0;
  }
  QDir().mkpath(folder);
  // Still images: every kit animation shows its end state at once.
  style::setAnimationsEnabled(false);
  AppModel::Options options;
  options.arguments = arguments;
  // A scripted run: nothing the renders change is saved.
  Environment environment;
  for (const QString& line : QProcessEnvironment::systemEnvironment().toStringList()) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) environment[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
  }
  environment["QUORVELLA_SNAPSHOT_ONLY"] = which;
  options.environment = environment;
  options.installSignalHandlers = false;
  AppModel model(std::move(options));
  QnaSnapshots::render(model, [&](const std::string& name, QWidget* view, QSizeF size) {
    const QImage image = renderView(model, view, size);
    if (image.isNull()) return;
    image.save(folder + "/" + QString::fromStdString(name) + ".png", "PNG");
  });
  return 0;
}

}  // namespace qv
