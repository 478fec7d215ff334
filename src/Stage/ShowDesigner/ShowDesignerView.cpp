/*
 * Builds the designer window's frame once and from then on follows the model: a click on a row
 * changes the ShowDesigner, whose signals bring the sidebar, the banner and the main pane up to
 * date. The sidebar's rows are thrown away and made again when a text key of what they show
 * differs from the last one. Panes other than the canvas are made on the first visit to their tab
 * and then kept, so they survive a change of tab. The click handlers and menu actions here hold
 * the designer weakly and do nothing once it is gone.
 */
#include "Stage/ShowDesigner/ShowDesignerView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/BrandPane.h"
#include "Stage/OutputsPane.h"
#include "Stage/RuleBuilderPane.h"
#include "Stage/SourcesPane.h"
#include "Stage/ShowDesigner/ZoneInspector.h"
#include "Stage/StageController.h"
#include "Stage/StageScenesPane.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "Stage/StageEditorView/StageEditorToolbar.h"
#include "UI/Style/Page.h"

namespace qv {

using namespace editorui;

namespace {

// The sidebar's tab rows from top to bottom, whatever the order of the enum.
constexpr ShowDesigner::Tab kTabs[] = {ShowDesigner::Tab::layouts, ShowDesigner::Tab::rules,
                                       ShowDesigner::Tab::scenes,  ShowDesigner::Tab::sources,
                                       ShowDesigner::Tab::outputs, ShowDesigner::Tab::brand};

// A plain frame is drawn in the WindowText colour, so thinning that role to 15 % opacity gives a
// faint line on a light or a dark ground.
QFrame* line(QFrame::Shape shape, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(shape);
  f->setFrameShadow(QFrame::Plain);
  QPalette pal = f->palette();
  QColor c = pal.color(QPalette::WindowText);
  c.setAlphaF(0.15f);
  pal.setColor(QPalette::WindowText, c);
  f->setPalette(pal);
  return f;
}

// A full-width row of the sidebar: symbol, title, optional star; the current one tinted.
class SidebarRow final : public QWidget {
 public:
  // Whether the row is current or starred is fixed for its life; a change of either is shown by
  // making a new row. The text is also set as the accessible name, since a bare QWidget has none.
  SidebarRow(std::string_view symbol, SymbolInk symbolColour, const QString& text, bool current, bool star,
             std::function<void()> click, QWidget* parent)
      : QWidget(parent), current_(current), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(8);
    auto* pic = new QLabel(this);
    pic->setFixedWidth(18);
    setSymbolPicture(pic, symbol, symbolColour);
    h->addWidget(pic);
    auto* label = new QLabel(text, this);
    // Layout names are free text, so a name such as "<b>A</b>" must appear letter for letter and
    // not be read as rich text.
    label->setTextFormat(Qt::PlainText);
    h->addWidget(label, 1);
    if (star) {
      auto* s = new QLabel(this);
      s->setPixmap(symbolIcon("star.fill", QColor(0xFF, 0xCC, 0x00), 11).pixmap(11, 11));
      s->setToolTip(QStringLiteral("Default"));
      s->setObjectName(QStringLiteral("defaultStar"));
      h->addWidget(s);
    }
  }
  bool current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!current_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::Highlight);
    c.setAlphaF(0.18f);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    // The click can lead to rebuildSidebar, which discards this very row while its handler is
    // still running. That works because clear() puts off the deletion.
    if (click_) click_();
  }

 private:
  bool current_;
  std::function<void()> click_;
};

// Tells the toolbar the width its scrolling row is given, as the window is resized.
class BarWidth final : public QObject {
 public:
  // The area is the parent, so the filter lives as long as the area and needs no other owner. The
  // margins are those left and right of the toolbar, added together.
  BarWidth(QScrollArea* area, StageEditorToolbar* bar, int margins)
      : QObject(area), bar_(bar), margins_(margins) {
    area->installEventFilter(this);
  }

 protected:
  // The area's new width: it has no frame or scroll bars, and its viewport follows only after
  // this event.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      // An area 700 wide with margins of 24 leaves the toolbar 676.
      bar_->setAvailableWidth(static_cast<QResizeEvent*>(event)->size().width() - margins_);
    }
    // The event is only looked at: returning true would keep the resize from the area itself.
    return false;
  }

 private:
  StageEditorToolbar* bar_;
  int margins_;
};

// Empties a layout of its rows. An item taken out belongs to the caller and is deleted here, while
// its widget waits for the event loop, because it may be the row whose click is being handled.
// Hiding it at once keeps it from showing among the new rows until then.
void clear(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// A static inside the function is made at the first call, so code that registers a pane during
// static initialisation finds the map ready in whatever order the files are initialised.
std::map<ShowDesigner::Tab, ShowDesignerView::PaneFactory>& ShowDesignerView::panes() {
  static std::map<ShowDesigner::Tab, PaneFactory> factories;
  return factories;
}

// There is no default case, so a compiler that checks enum switches can point here when a tab is
// added. The empty title is for a value outside the enum.
QString ShowDesignerView::tabTitle(ShowDesigner::Tab tab) {
  switch (tab) {
    case ShowDesigner::Tab::layouts: return QStringLiteral("Layouts");
    case ShowDesigner::Tab::rules: return QStringLiteral("Rules");
    case ShowDesigner::Tab::scenes: return QStringLiteral("Scenes");
    case ShowDesigner::Tab::sources: return QStringLiteral("Sources");
    case ShowDesigner::Tab::outputs: return QStringLiteral("Outputs");
    case ShowDesigner::Tab::brand: return QStringLiteral("Brand");
  }
  return {};
}

const char* ShowDesignerView::tabSymbol(ShowDesigner::Tab tab) {
  switch (tab) {
    case ShowDesigner::Tab::layouts: return "rectangle.3.group";
    case ShowDesigner::Tab::rules: return "arrow.triangle.branch";
    case ShowDesigner::Tab::scenes: return "rectangle.stack";
    case ShowDesigner::Tab::sources: return "tray.full";
    case ShowDesigner::Tab::outputs: return "display.2";
    case ShowDesigner::Tab::brand: return "paintpalette";
  }
  return "";
}

const char* ShowDesignerView::helpText() {
  return "Drag to move, handles to resize (Shift keep aspect, Alt from centre, Ctrl no snapping). Shift-click or "
         "drag a box to select several. Arrows nudge (Shift \u00D710). Double-click resets to the template. "
         "Space-drag or scroll to pan, pinch or Ctrl+\u00B1 to zoom.";
}

// The widgets are made first and the signals connected next. The three updates at the end fill in
// the present state, since the signals tell only of later changes.
ShowDesignerView::ShowDesignerView(ShowDesigner& designer, QWidget* parent) : QWidget(parent), designer_(&designer) {
  setObjectName(QStringLiteral("showDesignerView"));
  setMinimumSize(960, 600);
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);

  // Sidebar.
  sidebar_ = new QWidget(this);
  sidebar_->setObjectName(QStringLiteral("designerSidebar"));
  sidebar_->setFixedWidth(220);
  sidebar_->setAutoFillBackground(true);
  // Its ground is the window's, darkened: taken again in each scheme the window turns to.
  followPalette(sidebar_, [this] {
    QColor under = palette().color(QPalette::Window).darker(108);
    under.setAlphaF(0.5f);
    // Setting a palette raises a palette change of its own; stopping when the colour is already
    // right keeps that from going round in circles.
    if (sidebar_->palette().color(QPalette::Window) == under) return;
    QPalette pal = sidebar_->palette();
    pal.setColor(QPalette::Window, under);
    sidebar_->setPalette(pal);
  });
  auto* side = new QVBoxLayout(sidebar_);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* header = new QWidget(sidebar_);
  auto* hcol = new QVBoxLayout(header);
  hcol->setContentsMargins(16, 16, 16, 16);
  hcol->setSpacing(4);
  title_ = new QLabel(header);
  title_->setObjectName(QStringLiteral("showTitle"));
  title_->setTextFormat(Qt::PlainText);
  QFont tf = title_->font();
  tf.setPointSizeF(tf.pointSizeF() + 4);
  tf.setWeight(QFont::DemiBold);
  title_->setFont(tf);
  subtitle_ = note(QString(), header, 12);
  subtitle_->setObjectName(QStringLiteral("showSubtitle"));
  subtitle_->setWordWrap(false);
  hcol->addWidget(title_);
  hcol->addWidget(subtitle_);
  side->addWidget(header);
  auto* tabBox = new QWidget(sidebar_);
  tabs_ = new QVBoxLayout(tabBox);
  tabs_->setContentsMargins(8, 0, 8, 0);
  tabs_->setSpacing(2);
  side->addWidget(tabBox);
  side->addSpacing(10);
  side->addWidget(line(QFrame::HLine, sidebar_));
  side->addSpacing(10);
  auto* layoutsHead = new QHBoxLayout;
  layoutsHead->setContentsMargins(16, 0, 16, 0);
  layoutsHead->addWidget(heading("LAYOUTS", sidebar_));
  layoutsHead->addStretch(1);
  auto* add = new QToolButton(sidebar_);
  add->setObjectName(QStringLiteral("newLayout"));
  add->setAutoRaise(true);
  setSymbolIcon(add, "plus");
  add->setToolTip(QStringLiteral("New layout from a template"));
  add->setPopupMode(QToolButton::InstantPopup);
  auto* templates = new QMenu(add);
  QPointer<ShowDesigner> d(&designer);
  for (const auto& t : StageTemplates::all()) {
    // Copied into the handler, which runs long after this loop variable is gone.
    const std::string id(t.id);
    connect(templates->addAction(actionText(t.name)), &QAction::triggered, this, [d, id] {
      if (!d) return;
      d->newLayout(id);
      // The plus button is there on each tab, so the Layouts tab is opened to bring the canvas
      // into view.
      d->setTab(ShowDesigner::Tab::layouts);
    });
  }
  add->setMenu(templates);
  layoutsHead->addWidget(add);
  side->addLayout(layoutsHead);
  auto* list = style::bareScrollArea(sidebar_);
  list->setObjectName(QStringLiteral("layoutList"));
  auto* listBody = new QWidget;
  listBody->setAutoFillBackground(false);
  auto* listCol = new QVBoxLayout(listBody);
  listCol->setContentsMargins(8, 4, 8, 4);
  listCol->setSpacing(0);
  // The rows have an inner layout to themselves and the stretch sits in the outer one. clear() can
  // then empty the rows without also removing the stretch that holds them at the top.
  layouts_ = new QVBoxLayout;
  layouts_->setSpacing(2);
  listCol->addLayout(layouts_);
  listCol->addStretch(1);
  list->setWidget(listBody);
  side->addWidget(list, 1);
  banner_ = new QLabel(sidebar_);
  banner_->setObjectName(QStringLiteral("messageBanner"));
  banner_->setWordWrap(true);
  banner_->setTextFormat(Qt::PlainText);
  banner_->setContentsMargins(12, 12, 12, 12);
  {
    QPalette pal = banner_->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    banner_->setPalette(pal);
  }
  side->addWidget(banner_);
  columns->addWidget(sidebar_);
  columns->addWidget(line(QFrame::VLine, this));

  // Main pane, and the inspector beside the canvas.
  main_ = new QStackedWidget(this);
  main_->setObjectName(QStringLiteral("designerMain"));
  columns->addWidget(main_, 1);
  canvasPane_ = new QWidget(main_);
  canvasPane_->setObjectName(QStringLiteral("canvasPane"));
  auto* pane = new QHBoxLayout(canvasPane_);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->setSpacing(0);
  auto* centre = new QVBoxLayout;
  centre->setSpacing(0);
  // Inside a scroll area the toolbar's own width doesn't set the least width of the window. With
  // both scroll bars off, the toolbar has to fit itself to the width that BarWidth reports.
  auto* barScroll = new QScrollArea(canvasPane_);
  barScroll->setFrameShape(QFrame::NoFrame);
  barScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  barScroll->setWidgetResizable(true);
  auto* barBox = new QWidget;
  auto* barRow = new QHBoxLayout(barBox);
  barRow->setContentsMargins(12, 9, 12, 9);
  auto* toolbar = new StageEditorToolbar(designer, barBox);
  barRow->addWidget(toolbar);
  barScroll->setWidget(barBox);
  // 24 is the row's left and right margins, 12 each, and must change with them.
  new BarWidth(barScroll, toolbar, 24);
  // Taken once the toolbar is in its row, so the hint covers it and the margins of 9 above and
  // below. Without a fixed height the scroll area could take space from the canvas.
  barScroll->setFixedHeight(barBox->sizeHint().height());
  barScroll->setMinimumWidth(0);
  centre->addWidget(barScroll);
  centre->addWidget(line(QFrame::HLine, canvasPane_));
  canvas_ = new StageEditorCanvas(&designer, true, canvasPane_);
  centre->addWidget(canvas_, 1);
  centre->addWidget(line(QFrame::HLine, canvasPane_));
  auto* help = new QWidget(canvasPane_);
  auto* helpRow = new QHBoxLayout(help);
  helpRow->setContentsMargins(14, 8, 14, 8);
  helpRow->setSpacing(10);
  auto* info = new QLabel(help);
  setSymbolPicture(info, "info.circle", QPalette::PlaceholderText, 14);
  helpRow->addWidget(info, 0, Qt::AlignTop);
  auto* helpText = note(ShowDesignerView::helpText(), help, 12);
  helpRow->addWidget(helpText, 1);
  centre->addWidget(help);
  pane->addLayout(centre, 1);
  pane->addWidget(line(QFrame::VLine, canvasPane_));
  auto* inspector = new ZoneInspector(designer, ZoneInspector::windowLanguages(), canvasPane_);
  inspector->setFixedWidth(290);
  pane->addWidget(inspector);
  main_->addWidget(canvasPane_);

  connect(&designer, &ShowDesigner::tabChanged, this, [this] {
    rebuildSidebar();
    showTab();
  });
  connect(&designer, &ShowDesigner::selectedLayoutChanged, this, [this] { rebuildSidebar(); });
  connect(&designer, &ShowDesigner::messageChanged, this, [this] { updateBanner(); });
  connect(&designer.stage(), &StageController::showChanged, this, [this] { rebuildSidebar(); });
  rebuildSidebar();
  updateBanner();
  showTab();
}

void ShowDesignerView::rebuildSidebar() {
  if (!designer_) return;
  ShowDesigner& d = *designer_;
  const auto& show = d.stage().show();
  const auto edited = d.layout();
  // Most edits change nothing the sidebar shows: its rows are made again only when they would differ.
  std::string key = std::to_string(static_cast<int>(d.currentTab()));
  // Each part starts on a new line, so that the parts "ab" and "c" give another key than "a" and
  // "bc". Whatever else a row comes to show must be added to the key, or a change of it will leave
  // the old row standing.
  auto add = [&key](std::string_view part) {
    key += '\n';
    key += part;
  };
  if (show) {
    add(show->name);
    add(show->branding.seriesName);
    add(edited ? edited->id.string() : std::string());
    // A default projector layout called Main adds four parts: its id, "p", "*" and "Main".
    // Renaming it or moving the star changes the key and the rows are made again; moving one of
    // its zones doesn't.
    for (const auto& l : show->layouts) {
      add(l.id.string());
      add(l.purpose == StagePurpose::stream ? "s" : "p");
      add(show->defaultLayoutID == l.id || show->defaultStreamLayoutID == l.id ? "*" : "");
      add(l.name);
    }
  }
  if (key == sidebarKey_) return;
  sidebarKey_ = std::move(key);
  title_->setText(show ? qs(show->name) : QStringLiteral("Show"));
  subtitle_->setText(show && !show->branding.seriesName.empty() ? qs(show->branding.seriesName)
                                                                : QStringLiteral("Show designer"));
  QPointer<ShowDesigner> model(designer_);
  clear(tabs_);
  for (auto tab : kTabs) {
    auto* r = new SidebarRow(tabSymbol(tab), QPalette::WindowText, tabTitle(tab), d.currentTab() == tab, false,
                             [model, tab] { if (model) model->setTab(tab); }, tabs_->parentWidget());
    r->setObjectName(QStringLiteral("tab.") + qs(ShowDesigner::tabName(tab)).toLower());
    tabs_->addWidget(r);
  }
  clear(layouts_);
  // Without a show the tab rows stay and the layout list is left empty.
  if (!show) return;
  for (const auto& l : show->layouts) {
    const bool stream = l.purpose == StagePurpose::stream;
    // Either default earns the star, so a show can have two starred layouts, one for the projector
    // and one for streams.
    const bool star = show->defaultLayoutID == l.id || show->defaultStreamLayoutID == l.id;
    // The handler keeps the id and not a reference, because the show's list of layouts may have
    // been replaced by the time of the click.
    const Uuid id = l.id;
    auto* r = new SidebarRow(stream ? "dot.radiowaves.left.and.right" : "rectangle.on.rectangle",
                             stream ? SymbolInk(QColor(0xFF, 0x95, 0x00)) : SymbolInk(QPalette::Highlight), qs(l.name),
                             edited && edited->id == l.id, star,
                             [model, id] {
                               if (!model) return;
                               model->setSelectedLayout(id);
                               // A zone selected in the layout just left has no meaning in this
                               // one, so the selection is cleared before the canvas is brought up.
                               model->setSelectedZone(std::nullopt);
                               model->setTab(ShowDesigner::Tab::layouts);
                             },
                             layouts_->parentWidget());
    r->setObjectName(QStringLiteral("layout.") + qs(l.id.string()));
    layouts_->addWidget(r);
  }
}

// Without a message, or without a designer, the label is hidden and its layout gives it no room,
// so the list above gets the full height.
void ShowDesignerView::updateBanner() {
  const auto& message = designer_ ? designer_->message() : std::nullopt;
  banner_->setVisible(message.has_value());
  banner_->setText(message ? QStringLiteral("\u26A0 ") + qs(*message) : QString());
}

// Shows the current tab's pane, making it at the first visit. A registered factory is asked first,
// then the built-in pane is made, and a line of text is the last resort. A factory that returns
// null is treated as if none were registered.
void ShowDesignerView::showTab() {
  if (!designer_) return;
  const auto tab = designer_->currentTab();
  if (tab == ShowDesigner::Tab::layouts) {
    // The canvas pane comes from the constructor and isn't in built_, so a factory registered for
    // the Layouts tab is not asked.
    main_->setCurrentWidget(canvasPane_);
    return;
  }
  auto it = built_.find(tab);
  if (it == built_.end()) {
    QWidget* pane = nullptr;
    if (auto f = panes().find(tab); f != panes().end() && f->second) pane = f->second(*designer_);
    if (!pane) {
      switch (tab) {
        case ShowDesigner::Tab::rules: pane = new RuleBuilderPane(*designer_, main_); break;
        case ShowDesigner::Tab::outputs: pane = new OutputsPane(*designer_, main_); break;
        case ShowDesigner::Tab::brand: pane = new BrandPane(*designer_, main_); break;
        case ShowDesigner::Tab::sources: pane = new SourcesPane(*designer_, main_); break;
        case ShowDesigner::Tab::scenes: pane = new ScenesPane(*designer_, main_); break;
        default: break;
      }
    }
    if (!pane) {
      pane = note(tabTitle(tab) + " can't be edited in this build.", main_, 13);
      // The pointer is a plain QWidget, but in this branch note() has just made it, so the cast to
      // a label holds.
      static_cast<QLabel*>(pane)->setAlignment(Qt::AlignCenter);
    }
    // Set whichever way the pane was made, so a registered pane is found under the same name as a
    // built-in one. It replaces a name the pane gave itself.
    pane->setObjectName(QStringLiteral("pane.") + qs(ShowDesigner::tabName(tab)).toLower());
    // The stack becomes the pane's parent here, which gives an owner to a pane that a factory made
    // without one. built_ merely remembers the pointer.
    main_->addWidget(pane);
    it = built_.emplace(tab, pane).first;
  }
  main_->setCurrentWidget(it->second);
}

}  // namespace qv
