#include "UI/App/AppScenes.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/Workspace.h"
#include "Platform/Appearance/SystemAppearance.h"
#include "Shared/Foundation/Log.h"
#include "UI/App/AppCommands.h"
#include "UI/App/BringForward.h"
#include "UI/App/MenuBarExtra.h"
#include "UI/App/WindowFit.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"
#include "Update/CrashReporter.h"
#include "Update/CrashReportsCard.h"

namespace qv {

namespace {

struct SceneSpec {
  const char* identifier;
  const char* title;
  QSize size;
  bool styleRoot;
};

// Scenes in declaration order. The settings window has no identifier of the design; "settings"
// is how the commands open it here.
const std::vector<SceneSpec>& scenes() {
  static const std::vector<SceneSpec> list = {
      {"setup", "Quorvella", QSize(1320, 880), true},
      {"talks", "Talks", QSize(1120, 760), true},
      {"hosted", "Hosted", QSize(1040, 720), false},
      {"technician", "Technician", QSize(980, 680), false},
      {"settings", "Settings", QSize(940, 680), true},
  };
  return list;
}

const SceneSpec* sceneFor(const QString& identifier) {
  for (const SceneSpec& s : scenes())
    if (identifier == QLatin1String(s.identifier)) return &s;
  return nullptr;
}

// A window's root view: the page scaffold with the window's title. The subsystem that owns a
// window's content puts its root view in place of the empty body.
QWidget* scaffold(const SceneSpec& spec) {
  auto* body = new style::StyledBox();
  return new style::PageScaffold("Quorvella", spec.title, std::nullopt, true, std::nullopt, nullptr, body);
}

// The brand primary colour as the accent of standard controls, in the desktop's scheme.
void applyBrandAccent(QWidget* w) {
  QPalette pal = w->palette();
  const QColor accent = style::qcolor(style::AppStyle::brandPrimary(), style::systemScheme());
  pal.setColor(QPalette::Highlight, accent);
  w->setPalette(pal);
}

}  // namespace

AppScenes::AppScenes(AppModel& model, Workspace& workspace, QObject* parent)
    : QObject(parent), model_(model), workspace_(workspace) {
  const SceneSpec& spec = *sceneFor("setup");
  main_ = std::make_unique<QMainWindow>();
  main_->setObjectName(spec.identifier);
  main_->setWindowTitle(spec.title);
  // No minimum of its own: the content's minimum size bounds the window; no maximum. It is
  // placed on its screen when it is first shown.
  main_->resize(spec.size);
  style::StyledRoot::apply(main_.get());
  windows_[spec.identifier] = main_.get();

  commands_ = new AppCommands(model_, workspace_, *this, this);
  commands_->install(main_->menuBar());
  mainwin::install(*main_, model_, workspace_);
  extra_ = new MenuBarExtra(model_, workspace_, this);
  // The Settings window opens on the General pane each time it is created.
  content_["settings"] = [this]() -> QWidget* {
    settings::SettingsContext context;
    context.model = &model_;
    context.workspace = &workspace_;
    context.openWindow = [this](const QString& identifier) { open(identifier); };
    context.companionPanel = [this](AppModel& m) -> QWidget* {
      const auto& view = commands_->hooks().companionPanelView;
      return view ? view(m) : nullptr;
    };
    context.crashReportsCard = [] { return settings::crashReportsCard(CrashReporter::shared()); };
    settings::fillContext(context);
    for (const auto& fill : settingsExtras_) fill(context);
    return new settings::SettingsRootView(std::move(context));
  };
}

AppScenes::~AppScenes() {
  for (auto& [id, w] : windows_)
    if (w && w != main_.get()) delete w.data();
}

QWidget* AppScenes::mainWindow() { return main_.get(); }

void AppScenes::presentAtLaunch() {
  if (!main_->isVisible()) windows::place(main_.get(), QRect(QPoint(), sceneFor("setup")->size), false);
  main_->show();
}

QSize AppScenes::defaultSize(const QString& identifier) {
  const SceneSpec* s = sceneFor(identifier);
  return s ? s->size : QSize();
}

void AppScenes::setContent(const QString& identifier, std::function<QWidget*()> factory) {
  content_[identifier] = std::move(factory);
}

void AppScenes::extendSettings(std::function<void(settings::SettingsContext&)> fill) {
  settingsExtras_.push_back(std::move(fill));
}

QWidget* AppScenes::window(const QString& identifier) const {
  auto it = windows_.find(identifier);
  return it == windows_.end() ? nullptr : it->second.data();
}

QWidget* AppScenes::create(const QString& identifier) {
  const SceneSpec* spec = sceneFor(identifier);
  if (!spec) return nullptr;
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setObjectName(spec->identifier);
  w->setWindowTitle(spec->title);
  // Closing the window ends it; opening it again starts afresh.
  w->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  if (auto content = content_.find(identifier); content != content_.end() && content->second) {
    layout->addWidget(content->second());
  } else {
    layout->addWidget(scaffold(*spec));
  }
  if (spec->styleRoot) {
    style::StyledRoot::apply(w);
  } else if (identifier == QLatin1String("hosted")) {
    // No style root: the default style, the desktop's scheme, the brand colour as accent.
    applyBrandAccent(w);
    QPointer<QWidget> guard(w);
    connect(&SystemAppearance::shared(), &SystemAppearance::changed, w, [guard] {
      if (guard) applyBrandAccent(guard);
    });
  }
  if (identifier == QLatin1String("settings")) {
    // Settings saves as it goes, so it closes as a desktop's settings window does: Escape or Ctrl+W.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
      auto* shortcut = new QShortcut(key, w);
      shortcut->setObjectName(QStringLiteral("closeSettings"));
      shortcut->setContext(Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, w, &QWidget::close);
    }
  }
  // Sized and placed once its content (and so its minimum size) is in.
  windows::place(w, QRect(QPoint(), spec->size), false);
  windows_[spec->identifier] = w;
  return w;
}

void AppScenes::open(const QString& identifier) {
  QWidget* w = window(identifier);
  if (!w) w = create(identifier);
  if (!w) {
    log("scenes: no window \"" + identifier.toStdString() + "\"");
    return;
  }
  bringForward(w);
}

}  // namespace qv
