#include "Stage/StageWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Log.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControlView.h"
#include "UI/App/BringForward.h"
#include "UI/App/WindowFit.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv {

namespace {

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Keeps a window's frame in the user defaults under its autosave name when it is hidden
// (closing hides); a scripted run writes nothing.
class FrameKeeper final : public QObject {
 public:
  FrameKeeper(QWidget* window, QString name, bool scripted)
      : QObject(window), window_(window), name_(std::move(name)), scripted_(scripted) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide && !scripted_) {
      panels::savePanelFrame(UserDefaults::standard(), name_, window_->geometry());
    }
    return false;
  }

 private:
  QWidget* window_;
  QString name_;
  bool scripted_;
};

// A stage window: hidden on close and kept, its root view tinted with the brand primary colour.
// The root view is the page its owner fills (`page`, when given); until then the page holds the
// title alone.
QWidget* makeWindow(AppModel& model, const QString& title, QSize content, const QString& autosave,
                    bool scripted, QWidget* page = nullptr) {
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setObjectName(autosave);
  w->setWindowTitle(title);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  setViewModel(w, &model);
  auto* body = new style::StyledBox();
  if (page) {
    auto* fill = new QVBoxLayout(body);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page);
  }
  auto* root = new style::PageScaffold("Stage", title, std::nullopt, false, std::nullopt, nullptr, body, w);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Highlight, style::qcolor(style::AppStyle::brandPrimary(), style::systemScheme()));
  w->setPalette(pal);
  style::StyledRoot::apply(w);
  w->resize(content);
  root->resize(content);
  w->setProperty(panels::kFrameAutosaveProperty, autosave);
  new FrameKeeper(w, autosave, scripted);
  return w;
}

// Its saved frame, when one was kept, else its own size centred; inside the screen either way.
void restoreFrame(QWidget* w, const QString& autosave) {
  if (auto saved = panels::savedPanelFrame(UserDefaults::standard(), autosave)) {
    windows::place(w, *saved, true);
  } else {
    windows::place(w, QRect(QPoint(), w->size()), false);
  }
}

// The root view follows the window's size.
class RootSizer final : public QObject {
 public:
  explicit RootSizer(QWidget* window) : QObject(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* w = static_cast<QWidget*>(watched);
      for (QObject* child : w->children()) {
        if (auto* page = qobject_cast<QWidget*>(child)) page->setGeometry(w->rect());
      }
    }
    return false;
  }
};

}  // namespace

StageWindows& StageWindows::shared() {
  static StageWindows windows;
  return windows;
}

StageBridge* StageWindows::bridge(AppModel& model) { return dynamic_cast<StageBridge*>(model.stage()); }

StageBridge* StageWindows::preparedBridge(AppModel& model, const char* window) {
  StageBridge* b = bridge(model);
  if (!b) {
    logError(std::string("stage: no stage controller for the ") + window);
    return nullptr;
  }
  if (!b->controller().show()) b->controller().open(b->defaultShow());
  b->adoptDeck();
  return b;
}

void StageWindows::showControl(AppModel& model) {
  if (control) {
    bringForward(control);
    return;
  }
  StageBridge* b = preparedBridge(model, "stage control window");
  if (!b) return;
  StageBridge::controlScreen = [] {
    QWidget* w = shared().control;
    return w && w->isVisible() ? w->screen() : nullptr;
  };
  auto* view = new StageControlView(b->controller());
  view->setObjectName(QStringLiteral("stageControlView"));
  QWidget* w = makeWindow(model, "Stage control", QSize(1240, 780), controlAutosave, b->scripted(), view);
  new RootSizer(w);
  restoreFrame(w, controlAutosave);
  bringForward(w);
  control = w;
}

void StageWindows::showDesigner(AppModel& model) {
  StageBridge* b = preparedBridge(model, "show designer window");
  if (!b) return;
  if (designer) {
    bringForward(designer);
    return;
  }
  QWidget* w = makeWindow(model, "Show designer", QSize(1400, 880), designerAutosave, b->scripted());
  new RootSizer(w);
  // One model per window, for the application's stage, living as long as the window.
  auto* editing = new ShowDesigner(b->controller(), std::nullopt, false, w);
  editing->setObjectName(QStringLiteral("showDesigner"));
  editing->hooks = designerHooks(w);
  designerModel = editing;
  // The designer's own view stands in for the window's empty page.
  for (auto* page : w->findChildren<style::PageScaffold*>(Qt::FindDirectChildrenOnly)) delete page;
  auto* view = new ShowDesignerView(*editing, w);
  view->resize(w->size());
  w->setMinimumSize(view->minimumSize());
  restoreFrame(w, designerAutosave);
  bringForward(w);
  designer = w;
}

ShowDesigner::Hooks StageWindows::designerHooks(QWidget* window) {
  ShowDesigner::Hooks hooks;
  hooks.beep = [] { QApplication::beep(); };
  QPointer<QWidget> over(window);
  hooks.chooseFiles = [over](const std::string& message) {
    QFileDialog dialog(over, QString::fromStdString(message));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    std::vector<std::filesystem::path> out;
    if (dialog.exec() != QDialog::Accepted) return out;
    for (const QString& f : dialog.selectedFiles()) out.emplace_back(f.toStdString());
    return out;
  };
  hooks.chooseImage = [over]() -> std::optional<std::filesystem::path> {
    const QString file = QFileDialog::getOpenFileName(
        over, QString(), QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.svg)"));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };
  hooks.toSRGB = &ShowDesigner::srgb;
  return hooks;
}

QWidget* StageWindows::mainWindow() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isWindow() && w->isVisible() && w->objectName().startsWith(QLatin1String("setup"))) return w;
  }
  return nullptr;
}

StageWindows::Arrangement StageWindows::arrange(const QRect& visible, double aspect, int chrome,
                                                std::optional<QRect> mainFrame, int mainMinimumWidth) {
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 16.0 / 9.0;
  int w = roundHalfAway(visible.width() * 0.42);
  // A main window that cannot narrow that far keeps its least width, and the program takes the
  // room beside it (down to a usable preview) rather than opening under it.
  constexpr int kLeastProgramWidth = 320;
  const QRect corner(visible.x() + visible.width() - w, visible.y(), w, chrome + roundHalfAway(w / aspect));
  if (mainFrame && mainFrame->intersects(corner) && mainMinimumWidth + 12 + w > visible.width())
    w = std::max(visible.width() - mainMinimumWidth - 12, std::min(w, kLeastProgramWidth));
  const int h = chrome + roundHalfAway(w / aspect);
  Arrangement out;
  // Top-right corner of the visible frame.
  out.program = QRect(visible.x() + visible.width() - w, visible.y(), w, h);
  if (mainFrame && mainFrame->intersects(out.program)) {
    const int width = std::min(visible.width(), std::max(mainMinimumWidth, visible.width() - w - 12));
    out.main = QRect(visible.x(), visible.y(), width, visible.height());
  }
  return out;
}

void StageWindows::arrangeProgram(AppModel& model) {
  if (StageController::headless) return;
  StageBridge* b = bridge(model);
  if (!b) return;
  StageController& stage = b->controller();
  if (stage.programFullscreen() || !stage.show()) return;
  StageProjectorWindow* window = nullptr;
  for (const auto& o : stage.show()->outputs) {
    if ((window = stage.projectorWindow(o.id))) break;
  }
  if (!window) return;
  QWidget* main = mainWindow();
  QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect visible = screen->availableGeometry();
  const QRect content = window->geometry();
  const double aspect = content.width() > 0 ? double(content.width()) / double(content.height()) : 16.0 / 9.0;
  // The window has just been shown: until the window manager has framed it, its frame is taken
  // to be the one it gives the main window, so its title bar is not placed above the screen.
  QMargins mainMargins;
  if (main) {
    const QRect f = main->frameGeometry(), g = main->geometry();
    mainMargins = QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  }
  QMargins margins = window->frameMargins();
  if (margins.isNull()) margins = mainMargins;
  const int chrome = margins.top() + margins.bottom();
  const Arrangement a =
      arrange(visible, aspect, chrome, main ? std::optional<QRect>(main->geometry().marginsAdded(mainMargins)) : std::nullopt,
              main ? std::max(main->minimumWidth(), main->minimumSizeHint().width()) + mainMargins.left() +
                         mainMargins.right()
                   : 0);
  // Content rectangles, which the window manager keeps and frames.
  window->setGeometry(a.program.marginsRemoved(margins));
  if (main && a.main) main->setGeometry(a.main->marginsRemoved(mainMargins));
  window->raise();
  if (main) bringForward(main);
}

}  // namespace qv
