// A build step: writes the application's icon, the brand mark the windows draw, as PNGs in the
// hicolor sizes desktops look up (<folder>/<n>x<n>/apps/quorvella.png).

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "UI/Style/BrandMark.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvella-icons <folder>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir root(QString::fromLocal8Bit(argv[1]));
  for (const int size : qv::style::LogoMark::iconSizes) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!root.mkpath(folder) ||
        !qv::style::LogoMark::image(QSize(size, size)).save(root.filePath(folder + "/quorvella.png"), "PNG")) {
      std::fprintf(stderr, "quorvella-icons: can't write %s\n", qPrintable(root.filePath(folder)));
      return 1;
    }
  }
  return 0;
}
