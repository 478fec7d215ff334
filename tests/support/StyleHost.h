#pragma once

// A plain host for view tests: a window that gives the view the model, a style and a scheme,
// laid out at a size, and its picture on demand; and the host of a main-window page.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "UI/ViewModelEnv.h"
#include "support/TempDir.h"

namespace qv::test {

class StyleHost {
 public:
  // What the window adds to the style and the scheme.
  struct Look {
    bool palette = false;  // the style's palette on the window, which fills its background
    bool canvas = false;   // with the palette: the style's canvas as the window colour, as the main window has it
    bool skin = false;     // the style is also the panel skin
    QColor behind = QColor::fromRgbF(0.2, 0.2, 0.2);  // what a picture shows where nothing is drawn
    int settleTurns = 3;                               // event-loop turns a layout is given to settle
  };

  StyleHost(AppModel* model, QWidget* view, QSize size, const style::AppStyle& s, style::ColorScheme scheme, Look look)
      : look_(look) {
    setViewModel(&window, model);
    style::setAppStyle(&window, s);
    if (look.skin) style::setPanelSkin(&window, &s);
    style::setColorScheme(&window, scheme);
    if (look.palette) {
      style::applyStylePalette(&window, s, scheme);
      if (look.canvas) {
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, style::qcolor(s.canvas, scheme));
        window.setPalette(pal);
      }
      window.setAutoFillBackground(true);
    }
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(view);
    window.resize(size);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    settle(look_.settleTurns);
  }
  // Layout requests climb one level per event-loop turn.
  static void settle(int turns) {
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
  }
  QImage grab() {
    settle(look_.settleTurns);
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(look_.behind);
    window.render(&image);
    return image;
  }

  QWidget window;

 private:
  Look look_;
};

// A page as the main window shows it: the style's palette with its canvas as the window colour,
// nothing behind, and the turns a page's nested layouts take to settle.
struct PageHost : StyleHost {
  static Look pageLook() { return {.palette = true, .canvas = true, .behind = Qt::transparent, .settleTurns = 20}; }
  PageHost(AppModel* model, QWidget* view, QSize size, const style::AppStyle& s = style::AppStyle::native(),
           style::ColorScheme scheme = style::ColorScheme::light)
      : StyleHost(model, view, size, s, scheme, pageLook()) {}
};

// Where page tests leave their pictures for a look by eye.
inline QString pagePicturesDir() { return picturesDir("prepare-pages"); }

}  // namespace qv::test
