#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include "Stage/StageSnapshot.h"

namespace qv::StageSnapshot {

QCoro::Task<> writeWindow(std::unique_ptr<QWidget> view, QSize size, std::filesystem::path file) {
  if (!view || size.isEmpty()) co_return;
  // A plain borderless window far outside every screen, never brought to the front.
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  // On a real display nothing may flash up on the presenter's screens.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->setAttribute(Qt::WA_DontShowOnScreen);
  window->setAutoFillBackground(true);
  window->setBackgroundRole(QPalette::Window);
  window->setGeometry(-20000, -20000, size.width(), size.height());
  window->setFixedSize(size);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view->setFixedSize(size);
  layout->addWidget(view.release(), 0, Qt::AlignCenter);
  window->show();

  // The models are read and the first paints queued while the event loop runs.
  QTimer wait;
  wait.setSingleShot(true);
  wait.start(std::chrono::milliseconds(400));
  co_await wait;

  layout->activate();
  const QPixmap picture = window->grab();
  if (!picture.isNull()) writePNG(picture.toImage(), file);
  window->hide();
}

}  // namespace qv::StageSnapshot
