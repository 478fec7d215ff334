#include "UI/Main/MainWindowView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "QCoro/QCoroTask"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowKit.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/Onboarding.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::mainwin {

using namespace style;

namespace {

// The process's registry of one kind of factory (pages, inspectors), by id.
template <class Factory>
std::map<std::string, Factory>& registered() {
  static std::map<std::string, Factory> r;
  return r;
}

std::map<std::string, PageFactory>& registry() { return registered<PageFactory>(); }
std::map<std::string, InspectorFactory>& inspectors() { return registered<InspectorFactory>(); }

}  // namespace

void registerPage(const std::string& id, PageFactory factory) { registry()[id] = std::move(factory); }

void registerPage(const std::string& id, Workspace& workspace, WorkspacePageMaker make) {
  QPointer<Workspace> ws(&workspace);
  registerPage(id, [ws, make](AppModel& model, bool scrolls) { return make(model, ws.data(), scrolls); });
}

namespace {
DeckLookHook& deckLookHook() {
  static DeckLookHook h;
  return h;
}
}  // namespace

void setDeckLookHook(DeckLookHook hook) { deckLookHook() = std::move(hook); }

void registerInspector(const std::string& kind, InspectorFactory f) { inspectors()[kind] = std::move(f); }

InspectorFactory inspectorFor(const std::string& kind) {
  auto it = inspectors().find(kind);
  return it == inspectors().end() ? InspectorFactory() : it->second;
}
bool hasPage(const std::string& id) { return registry().count(id) > 0; }

QWidget* makePage(const Destination& d, AppModel& model, bool scrolls) {
  auto it = registry().find(d.id());
  if (it != registry().end() && it->second) return it->second(model, scrolls);
  if (d.isPage()) {
    bool known = false;
    for (const WorkspacePage& p : Extensions::pages()) known = known || p.id == d.pageId();
    if (!known) {
      auto* box = new StyledBox();
      box->vbox()->addWidget(new TextBlock("Missing page " + qs(d.pageId())), 0, Qt::AlignCenter);
      return box;
    }
  }
  // Until its owner registers the page, it is its empty scaffold.
  return new PageScaffold(qs(std::string(groupTitle(d.group()))), qs(d.title()), std::nullopt, scrolls, std::nullopt,
                          nullptr, new StyledBox());
}

// ---------------------------------------------------------------- window

namespace {

// The toolbar's colour toggle: a click flips light and dark, holding opens the menu.
QToolButton* colorToggle(QWidget* owner) {
  auto* b = new QToolButton();
  b->setObjectName("colorToggle");
  b->setPopupMode(QToolButton::DelayedPopup);
  auto* menu = new QMenu(b);
  auto& appearance = AppearanceSettings::shared();
  auto setMode = [&appearance](std::optional<ColorMode> m) {
    auto rec = appearance.stored();
    rec.colorMode = m;
    appearance.setStored(rec);
  };
  QAction* light = menu->addAction("Light");
  QAction* dark = menu->addAction("Dark");
  QAction* system = menu->addAction("Match system");
  QObject::connect(light, &QAction::triggered, b, [setMode] { setMode(ColorMode::light); });
  QObject::connect(dark, &QAction::triggered, b, [setMode] { setMode(ColorMode::dark); });
  QObject::connect(system, &QAction::triggered, b, [setMode] { setMode(std::nullopt); });
  b->setMenu(menu);
  auto refresh = [b, owner, light, dark, system, &appearance] {
    const StyleEnv e = styleEnv(owner);
    const bool isDark = e.scheme == ColorScheme::dark;
    const bool fixed = e.appStyle->scheme.has_value();
    const QColor ink = e.color(e.appStyle->inkSecondary);
    QPixmap pm(QSize(18, 18) * b->devicePixelRatioF());
    pm.setDevicePixelRatio(b->devicePixelRatioF());
    pm.fill(Qt::transparent);
    {
      QPainter p(&pm);
      drawSymbol(p, isDark ? "moon.fill" : "sun.max.fill", QRectF(0, 0, 18, 18), FontSpec::system(14), ink);
    }
    b->setIcon(QIcon(pm));
    b->setProperty("qvSymbol", isDark ? "moon.fill" : "sun.max.fill");
    b->setEnabled(!fixed);
    if (e.appStyle->scheme == ColorScheme::dark) {
      static const char* names[] = {"Signal", "Native", "Studio", "Aurora", "Editorial"};
      b->setToolTip(QString(names[static_cast<int>(e.appStyle->id)]) +
                    " is a dark style. Switch to Native or Signal for light mode.");
    } else {
      b->setToolTip(QString(isDark ? "Switch to light mode" : "Switch to dark mode") + " (menu: match system)");
    }
    b->setAccessibleName(isDark ? "Dark mode, switch to light" : "Light mode, switch to dark");
    const auto mode = appearance.stored().colorMode;
    light->setCheckable(true);
    dark->setCheckable(true);
    system->setCheckable(true);
    light->setChecked(mode == ColorMode::light);
    dark->setChecked(mode == ColorMode::dark);
    system->setChecked(!mode);
    b->setProperty("qvIsDark", isDark);
  };
  QObject::connect(b, &QToolButton::clicked, b, [owner, setMode] {
    const bool isDark = styleEnv(owner).scheme == ColorScheme::dark;
    setMode(isDark ? ColorMode::light : ColorMode::dark);
  });
  QObject::connect(&appearance, &AppearanceSettings::storedChanged, b, [b, refresh] { QTimer::singleShot(0, b, refresh); });
  QTimer::singleShot(0, b, refresh);
  refresh();
  return b;
}

// The least content size of the window.
constexpr QSize kLeastContent(980, 640);

// The columns' own minimums hold as well as the window's: with the inspector shown they need
// more than 980 points, and a fixed minimum below that squeezed the inspector under its own.
// The least height is the whole window's, menu bar and toolbar included (a 768-point screen with
// a panel must hold it), so the split's floor is what the bars above it leave; a column that
// needs more still makes the window taller rather than being squeezed.
class MainSplit : public QSplitter {
 public:
  using QSplitter::QSplitter;
  QSize minimumSizeHint() const override {
    int bars = 0;
    if (const auto* w = qobject_cast<const QMainWindow*>(window())) {
      if (const QWidget* menu = w->menuWidget(); menu && !menu->isHidden()) bars += menu->sizeHint().height();
      for (const QToolBar* bar : w->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        const Qt::ToolBarArea area = w->toolBarArea(const_cast<QToolBar*>(bar));
        if (!bar->isHidden() && (area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea))
          bars += bar->sizeHint().height();
      }
    }
    return QSplitter::minimumSizeHint().expandedTo(
        QSize(kLeastContent.width(), std::max(0, kLeastContent.height() - bars)));
  }
};

class PageHost : public StyledBox {
 public:
  PageHost(AppModel& model, Workspace& ws, bool scrolls, QWidget* parent)
      : StyledBox(parent), model_(model), ws_(ws), scrolls_(scrolls) {
    setObjectName("pageHost");
    vbox(0)->setContentsMargins(0, 0, 0, 0);
    connect(&ws_, &Workspace::selectionUpdated, this, [this] { route(); });
    route();
  }
  void route() {
    style::clearLayout(layout());
    const Destination d = ws_.selection().value_or(Destination::talk);
    QWidget* page = makePage(d, model_, scrolls_);
    page->setObjectName(qs("page." + std::string(toString(d))));
    layout()->addWidget(page);
    // The page was made outside the window, and parts of it may have been styled there already
    // (in the default style): they look again now that they are in the window. Parts made once
    // the page was in place have seen the window's environment already.
    notifyPlaced(page);
  }

 private:
  AppModel& model_;
  Workspace& ws_;
  bool scrolls_;
};

}  // namespace

void install(QMainWindow& window, AppModel& model, Workspace& ws) {
  setViewModel(&window, &model);
  // In the window from the start: the splitter polishes its columns as they are added, and a
  // column polished outside the window would keep the default style until the style changes.
  auto* split = new MainSplit(Qt::Horizontal);
  split->setObjectName("mainSplit");
  split->setChildrenCollapsible(false);
  window.setCentralWidget(split);
  // Each column is built inside the window, so in the window's style from its first build.
  auto* sidebar = new SidebarView(model, ws, split);
  sidebar->setMinimumWidth(210);
  sidebar->setMaximumWidth(300);
  // The detail area: the organisation banner (subsystem 37) above the current page.
  auto* detail = new StyledBox(split);
  detail->setObjectName("detailColumn");
  auto* dl = detail->vbox(0);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->addWidget(new style::OrgBanner(false, nullptr, detail));
  auto* page = new PageHost(model, ws, true, detail);
  dl->addWidget(page, 1);
  detail->setMinimumWidth(560);
  auto* inspector = new InspectorPane(model, ws, true, split);
  inspector->setMinimumWidth(260);
  inspector->setMaximumWidth(400);
  split->addWidget(sidebar);
  split->addWidget(detail);
  split->addWidget(inspector);
  split->setStretchFactor(1, 1);
  split->setSizes({232, 788, 300});
  inspector->setVisible(ws.inspectorShown());

  auto* bar = new QToolBar("Toolbar");
  bar->setObjectName("mainToolbar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->toggleViewAction()->setVisible(false);
  window.addToolBar(Qt::TopToolBarArea, bar);
  // The toolbar takes the page's canvas colour in every style but native, whose bar is the
  // platform's.
  auto* barBody = new PaintedBox();
  barBody->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
    if (e.appStyle->id != AppStyleID::native) p.fillRect(r, e.color(e.appStyle->canvas));
  };
  bar->setContentsMargins(0, 0, 0, 0);
  bar->layout()->setContentsMargins(0, 0, 0, 0);
  auto* bl = barBody->hbox(10);
  bl->setContentsMargins(8, 4, 8, 4);
  bl->addWidget(colorToggle(&window));
  auto* titles = new StyledBox();
  auto* tl = titles->vbox(1);
  tl->setContentsMargins(0, 0, 0, 0);
  auto* title = text({}, FontSpec::system(13, FontWeight::semibold), tok(&AppStyle::ink));
  title->setObjectName("toolbarTitle");
  auto* subtitle = text({}, FontSpec::system(11), tok(&AppStyle::inkSecondary));
  subtitle->setObjectName("toolbarSubtitle");
  tl->addWidget(title);
  tl->addWidget(subtitle);
  // The page's name is never cut: the stretch beside it gives way first.
  titles->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  bl->addWidget(titles);
  bl->addStretch(1);
  bl->addWidget(new StatusCluster(model));
  bl->addStretch(1);
  bl->addWidget(new GoLiveButton(model, false));
  auto* toggle = new QToolButton();
  toggle->setObjectName("inspectorToggle");
  toggle->setText("Inspector");
  toggle->setCheckable(true);
  bl->addWidget(toggle);
  bar->addWidget(barBody);

  // Paints the toggle's symbol in the current style.
  auto paintToggle = [toggle] {
    const StyleEnv e = styleEnv(toggle);
    QPixmap pm(QSize(18, 18) * toggle->devicePixelRatioF());
    pm.setDevicePixelRatio(toggle->devicePixelRatioF());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawSymbol(p, "sidebar.right", QRectF(0, 0, 18, 18), FontSpec::system(14),
               e.color(toggle->isEnabled() ? e.appStyle->inkSecondary : e.appStyle->inkTertiary));
    p.end();
    toggle->setIcon(QIcon(pm));
  };
  Workspace* wsp = &ws;
  QObject::connect(toggle, &QToolButton::clicked, toggle, [wsp] { wsp->setInspectorShown(!wsp->inspectorShown()); });

  QMainWindow* win = &window;
  auto follow = [win, wsp, title, subtitle, toggle, inspector, paintToggle] {
    const auto& sel = wsp->selection();
    win->setWindowTitle(qs(windowTitle(sel)));
    title->setText(qs(sel ? sel->title() : std::string()));
    subtitle->setText(qs(windowSubtitle(sel)));
    toggle->setEnabled(hasInspector(sel));
    toggle->setChecked(wsp->inspectorShown());
    toggle->setToolTip(qs("Show or hide the inspector (" + chordText("\u2303\u2318I") + ")"));
    inspector->setVisible(wsp->inspectorShown());
    paintToggle();
  };
  QObject::connect(&ws, &Workspace::selectionUpdated, &window, [wsp, follow] {
    wsp->selectionChanged();
    follow();
  });
  QObject::connect(&ws, &Workspace::inspectorShownChanged, &window, follow);
  QObject::connect(&AppearanceSettings::shared(), &AppearanceSettings::storedChanged, &window,
                   [win, follow] { QTimer::singleShot(0, win, follow); });
  follow();

  // Going live shows the control room, once; the room changes all through the talk (phones join
  // and leave) and the presenter may have moved on. Ending it leaves the page.
  AppModel* m = &model;
  auto wasLive = std::make_shared<bool>(model.isLive());
  QObject::connect(&model, &AppModel::roomChanged, &window, [m, wsp, wasLive] {
    const bool live = m->isLive();
    if (live && !*wasLive) wsp->setSelection(Destination::live);
    *wasLive = live;
  });

  // The model checks the translation pairs itself whenever the room's languages change.

  // Slides follow the deck's look: once at first, then on every change of its signature.
  if (deckLookHook().key && deckLookHook().sync) {
    auto last = std::make_shared<std::optional<std::string>>();
    auto check = [m, last] {
      const DeckLookHook& h = deckLookHook();
      std::string key = h.key(*m);
      if (*last == key) return;
      *last = std::move(key);
      h.sync(*m);
    };
    QObject::connect(&model, &AppModel::configChanged, &window, check);
    QObject::connect(&model, &AppModel::currentDeckChanged, &window, check);
    QObject::connect(&model, &AppModel::deckLookChanged, &window, check);
    QObject::connect(&AppearanceSettings::shared(), &AppearanceSettings::storedChanged, &window, check);
    check();
  }

  // The first-run sheet, while the workspace asks for it.
  auto present = [win, m, wsp] {
    if (!wsp->showOnboarding() || win->findChild<OnboardingSheet*>()) return;
    auto* sheet = new OnboardingSheet(*m, *wsp, 0, win);
    sheet->open();
    // Over the window even where no window manager keeps a sheet above its parent.
    sheet->raise();
    sheet->activateWindow();
    log("onboarding: first-run sheet shown");
  };
  QObject::connect(&ws, &Workspace::showOnboardingChanged, &window, [win, present] { QTimer::singleShot(0, win, present); });
  QTimer::singleShot(0, &window, present);
}

QWidget* makeSnapshotLayout(AppModel& model, Workspace& ws) {
  auto* root = new StyledBox();
  root->setObjectName("snapshotLayout");
  setViewModel(root, &model);
  auto* h = root->hbox(0);
  h->setContentsMargins(0, 0, 0, 0);

  // Sidebar column: painted window-control dots over the sidebar colour, 52 points clear on top.
  auto* side = new PaintedBox();
  side->setObjectName("snapshotSidebar");
  side->setFixedWidth(232);
  side->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
    const AppStyle& st = *e.appStyle;
    QColor bg = st.sidebar ? e.color(*st.sidebar) : e.color(st.canvas);
    if (!st.sidebar) bg.setAlphaF(0.6);
    p.fillRect(r, bg);
    const QColor dots[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      p.setBrush(dots[i]);
      p.drawEllipse(QRectF(20 + i * 20, 20, 12, 12));
    }
  };
  auto* sl = side->vbox(0);
  sl->setContentsMargins(0, 52, 0, 0);
  sl->addWidget(new SidebarView(model, ws));
  h->addWidget(side);
  h->addWidget(new Hairline(true));

  auto* main = new PaintedBox();
  main->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->canvas)); };
  auto* mv = main->vbox(0);
  mv->setContentsMargins(0, 0, 0, 0);
  auto* strip = new PaintedBox();
  strip->setFixedHeight(52);
  strip->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
    if (e.appStyle->id == AppStyleID::aurora) {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, QColor(30, 42, 84));
      g.setColorAt(1, QColor(14, 21, 48));
      p.fillRect(r, g);
    } else if (e.appStyle->id == AppStyleID::native) {
      QColor bar = e.color(e.appStyle->surface);
      bar.setAlphaF(bar.alphaF() * 0.85);  // the dark surface is itself translucent
      p.fillRect(r, bar);
    } else {
      p.fillRect(r, e.color(e.appStyle->canvas));
    }
  };
  auto* st = strip->hbox(14);
  st->setContentsMargins(18, 0, 18, 0);
  auto* titles = new StyledBox();
  auto* tl = titles->vbox(1);
  tl->setContentsMargins(0, 0, 0, 0);
  const auto& sel = ws.selection();
  tl->addWidget(text(qs(sel ? sel->title() : std::string()), FontSpec::system(13, FontWeight::semibold), tok(&AppStyle::ink)));
  tl->addWidget(text(qs(windowSubtitle(sel)), FontSpec::system(11), tok(&AppStyle::inkSecondary)));
  st->addWidget(titles);
  st->addSpacing(12);
  st->addStretch(1);
  st->addWidget(new StatusCluster(model));
  st->addSpacing(12);
  st->addStretch(1);
  st->addWidget(new GoLiveButton(model, false));
  const bool keeps = hasInspector(sel);
  st->addWidget(symbol("sidebar.right", 14, keeps ? tok(&AppStyle::inkSecondary) : tok(&AppStyle::inkTertiary)));
  mv->addWidget(strip);
  mv->addWidget(new Hairline());

  auto* content = new StyledBox();
  auto* cl = content->hbox(0);
  cl->setContentsMargins(0, 0, 0, 0);
  // The page at its natural height, pinned to the top and clipped at the bottom.
  auto* pageBox = new StyledBox();
  auto* pl = pageBox->vbox(0);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(makePage(sel.value_or(Destination::talk), model, false), 0, Qt::AlignTop);
  pl->addStretch(1);
  cl->addWidget(pageBox, 1);
  if (ws.inspectorShown()) {
    cl->addWidget(new Hairline(true));
    auto* pane = new InspectorPane(model, ws, false);
    pane->setFixedWidth(300);
    cl->addWidget(pane);
  }
  mv->addWidget(content, 1);
  h->addWidget(main, 1);
  return root;
}

}  // namespace qv::mainwin
