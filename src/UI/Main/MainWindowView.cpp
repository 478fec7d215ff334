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
#include <QKeyEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <map>

#include "AppModel.h"
#include "QCoro/QCoroTask"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/Onboarding.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"
#include "UI/Style/Symbols.h"
#include "Shared/Language/Lang.h"
#include "UI/ViewModelEnv.h"
#include "Workspace.h"
#include "Shared/Foundation/Log.h"

namespace qv::mainwin {

using namespace style;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::map<std::string, PageFactory>& registry() {
  static std::map<std::string, PageFactory> r;
  return r;
}



QColor roleColor(const StyleEnv& e, Role r) {
  const AppStyle& s = *e.appStyle;
  switch (r) {
    case Role::ink: return e.color(s.ink);
    case Role::inkSecondary: return e.color(s.inkSecondary);
    case Role::inkTertiary: return e.color(s.inkTertiary);
    case Role::live: return e.color(s.liveTextOverride.value_or(s.live));
    case Role::warning: return e.color(s.warningTextOverride.value_or(s.warning));
  }
  return e.color(s.ink);
}

TextBlock* text(const QString& t, FontSpec font, std::function<QColor(const StyleEnv&)> color, QWidget* parent = nullptr) {
  auto* b = new TextBlock(t, parent);
  b->setFont([font](const StyleEnv&) { return font; });
  b->setColor(std::move(color));
  b->setMaxLines(1);
  return b;
}

auto tok(ColorToken AppStyle::*m) {
  return [m](const StyleEnv& e) { return e.color(e.appStyle->*m); };
}

SymbolView* symbol(const QString& name, double size, std::function<QColor(const StyleEnv&)> color) {
  return new SymbolView(name, [size](const StyleEnv&) { return FontSpec::system(size); }, std::move(color));
}

// A small painted box around one widget, for the signal strip's cells and boxes.
class Fill : public StyledBox {
 public:
  std::function<void(QPainter&, const QRectF&, const StyleEnv&)> paint;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (paint) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      paint(p, QRectF(rect()), env());
    }
    StyledBox::paintEvent(e);
  }
};

}  // namespace

void registerPage(const std::string& id, PageFactory factory) { registry()[id] = std::move(factory); }

namespace {
DeckLookHook& deckLookHook() {
  static DeckLookHook h;
  return h;
}
}  // namespace

void setDeckLookHook(DeckLookHook hook) { deckLookHook() = std::move(hook); }

namespace {
std::map<std::string, InspectorFactory>& inspectors() {
  static std::map<std::string, InspectorFactory> r;
  return r;
}
}  // namespace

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
      box->vbox()->addWidget(new TextBlock("Missing page " + q(d.pageId())), 0, Qt::AlignCenter);
      return box;
    }
  }
  // Until its owner registers the page, it is its empty scaffold.
  return new PageScaffold(q(std::string(groupTitle(d.group()))), q(d.title()), std::nullopt, scrolls, std::nullopt,
                          nullptr, new StyledBox());
}

// ---------------------------------------------------------------- sidebar

SidebarView::SidebarView(AppModel& model, Workspace& ws, QWidget* parent)
    : StyledBox(parent), model_(model), ws_(ws) {
  setObjectName("sidebar");
  vbox(0);
  layout()->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { refresh(); };
  connect(&ws_, &Workspace::selectionUpdated, this, [this] { markSelection(); });
  connect(&model_, &AppModel::roomChanged, this, again);
  connect(&model_, &AppModel::questionsChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  rebuild();
}

std::string SidebarView::shapeKey() const {
  // Everything the column's rows and footer show apart from the selection.
  const Config& c = model_.config();
  const bool live = model_.isLive();
  std::string key = std::string(rawValue(st().id)) + (live ? "|live|" : "|idle|");
  key += std::to_string(badgeCount(Destination::live, live, model_.openQuestionCount(), 0)) + "|" + std::to_string(c.polls.size());
  key += "|" + c.presenterLocale + "|" + std::to_string(static_cast<int>(c.linkMode));
  for (const std::string& t : c.targetLangs) key += "|" + t;
  return key;
}

void SidebarView::refresh() {
  if (shapeKey() != builtKey_) rebuild();
  else markSelection();
}

void SidebarView::markSelection() {
  // The rows draw the selection from the workspace: mark the rows that changed and repaint them.
  if (!list_) return;
  for (StyledButton* row : list_->findChildren<StyledButton*>()) {
    const QVariant d = row->property("qvDestination");
    if (!d.isValid()) continue;
    const bool on = ws_.selection() && q(ws_.selection()->id()) == d.toString();
    if (row->property("qvSelected").toBool() == on) continue;
    row->setProperty("qvSelected", on);
    for (TextBlock* t : row->findChildren<TextBlock*>("rowTitle")) t->updateGeometry();
    row->update();
    for (QWidget* w : row->findChildren<QWidget*>()) w->update();
  }
}

void SidebarView::paintEvent(QPaintEvent* e) {
  const StyleEnv en = env();
  if (en.appStyle->sidebar) {
    QPainter p(this);
    p.fillRect(rect(), en.color(*en.appStyle->sidebar));
  }
  StyledBox::paintEvent(e);
}

bool SidebarView::standardList() const {
  const AppStyleID id = st().id;
  return id != AppStyleID::signal && id != AppStyleID::aurora;
}

void SidebarView::rebuild() {
  // A focused row is focused again once rebuilt (its name survives, the widget does not).
  QString focusedRow;
  if (QWidget* f = QApplication::focusWidget(); f && f != this && isAncestorOf(f)) focusedRow = f->objectName();

  builtKey_ = shapeKey();
  auto* box = static_cast<QVBoxLayout*>(layout());
  // The list's scroll area stays, so a rebuild keeps where the list was scrolled to.
  while (QLayoutItem* it = box->takeAt(0)) {
    if (QWidget* w = it->widget(); w && w != scroll_) style::retireWidget(w);
    delete it;
  }
  if (!scroll_) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("sidebarList");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    list_ = new StyledBox();
    list_->vbox(0)->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidget(list_);
    // The column's own colour shows through (setWidget turns the fill on).
    list_->setAutoFillBackground(false);
  }
  auto* listBox = static_cast<QVBoxLayout*>(list_->layout());
  style::clearLayout(listBox);
  const StyleEnv en = env();
  const AppStyle& s = *en.appStyle;
  const AppStyleID id = s.id;
  const bool standard = standardList();
  // The standard list takes the keyboard itself (arrow keys move the selection); the custom list's
  // rows are buttons reached with Tab.
  setFocusPolicy(standard ? Qt::StrongFocus : Qt::NoFocus);
  scroll_->setVerticalScrollBarPolicy(standard ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);

  if (id != AppStyleID::native) {
    auto* header = new StyledBox();
    auto* h = header->hbox(8);
    h->setContentsMargins(16, id == AppStyleID::editorial ? 14 : 8, 16, 6);
    auto* logo = new LogoMarkView();
    logo->setFixedSize(22, 18);
    h->addWidget(logo);
    FontSpec f = FontSpec::system(15, id == AppStyleID::signal ? FontWeight::bold : FontWeight::regular);
    QString word = "Quorvella";
    if (id == AppStyleID::studio) {
      f = FontSpec::system(11, FontWeight::heavy);
      word = "QUORVELLA";
    } else if (id == AppStyleID::editorial) {
      f = FontSpec::system(19, FontWeight::semibold, FontDesign::serif);
    }
    auto* mark = text(word, f, tok(&AppStyle::ink));
    const double track = id == AppStyleID::signal ? -0.5 : id == AppStyleID::aurora ? -0.15 : id == AppStyleID::studio ? 2 : 0;
    mark->setTracking([track](const StyleEnv&) { return track; });
    h->addWidget(mark);
    h->addStretch();
    box->addWidget(header);
  }

  const bool live = model_.isLive();
  const std::size_t open = model_.openQuestionCount();
  const std::size_t polls = model_.config().polls.size();
  for (SidebarGroup g : allSidebarGroups()) {
    const auto rows = itemsIn(g, Extensions::pages());
    if (rows.empty()) continue;
    auto* head = new StyledBox();
    auto* hh = head->hbox(6);
    const int pad = id == AppStyleID::aurora ? 20 : 14;
    hh->setContentsMargins(pad, 12, pad, 5);
    const QString title = q(std::string(groupTitle(g)));
    const QString sub = q(std::string(groupSubtitle(g)));
    switch (id) {
      case AppStyleID::signal: {
        auto* t = text(q(letter(g)) + " \u2014 " + title.toUpper(), s.label(), tok(&AppStyle::inkSecondary));
        t->setTracking([](const StyleEnv& e) { return e.appStyle->labelTracking; });
        hh->addWidget(t);
        break;
      }
      case AppStyleID::native:
        hh->addWidget(text(title, FontSpec::system(11, FontWeight::semibold), tok(&AppStyle::inkSecondary)));
        break;
      case AppStyleID::studio:
        hh->addWidget(text(title.toUpper(), FontSpec::system(9.5, FontWeight::heavy), tok(&AppStyle::inkTertiary)));
        hh->addStretch();
        hh->addWidget(text(sub.toUpper(), FontSpec::system(8.5, FontWeight::semibold), tok(&AppStyle::inkTertiary)));
        break;
      case AppStyleID::aurora:
        hh->addWidget(text(title.toUpper(), s.label(), tok(&AppStyle::inkTertiary)));
        hh->addStretch();
        hh->addWidget(text(sub.toLower(), FontSpec::system(9.5, FontWeight::regular, FontDesign::monospaced),
                           tok(&AppStyle::inkTertiary)));
        break;
      case AppStyleID::editorial:
        hh->addWidget(text(title, FontSpec::system(13, FontWeight::semibold, FontDesign::serif), tok(&AppStyle::ink)));
        hh->addStretch();
        hh->addWidget(text(sub, FontSpec::system(10.5, FontWeight::regular, FontDesign::serif), tok(&AppStyle::inkTertiary)));
        break;
    }
    if (id != AppStyleID::studio && id != AppStyleID::aurora && id != AppStyleID::editorial) hh->addStretch();
    listBox->addWidget(head);

    for (const Destination& d : rows) {
      // Selection marks read the workspace when drawn, so a new selection only repaints.
      Workspace* wsel = &ws_;
      auto selected = [wsel, d] { return wsel->selection() == d; };
      auto* row = new StyledButton();
      row->setObjectName(q("row." + d.id()));
      row->setToolTip(q(rowToolTip(d)).toHtmlEscaped());
      row->setAccessibleName(q(d.title()));
      row->setProperty("qvSelected", selected());
      row->setProperty("qvDestination", q(d.id()));
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      auto* bg = new Fill();
      bg->paint = [this, selected, id](QPainter& p, const QRectF& r, const StyleEnv& e) {
        if (!selected()) return;
        const AppStyle& st = *e.appStyle;
        if (id == AppStyleID::aurora) {
          QLinearGradient gr(r.topLeft(), r.topRight());
          QColor a = e.color(st.accent);
          QColor a0 = a, a1 = a, rim = a;
          a0.setAlphaF(0.2);
          a1.setAlphaF(0.04);
          rim.setAlphaF(0.26);
          gr.setColorAt(0, a0);
          gr.setColorAt(1, a1);
          p.setBrush(gr);
          p.setPen(QPen(rim, 1));
          p.drawRoundedRect(r.adjusted(10.5, 0.5, -10.5, -0.5), st.radiusControl, st.radiusControl);
        } else if (id == AppStyleID::signal) {
          p.fillRect(r, e.color(st.surface));
          p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), e.color(st.ink));
        } else {
          QColor a = e.color(st.accent);
          a.setAlphaF(hasFocus() ? 0.26 : 0.16);
          p.setPen(Qt::NoPen);
          p.setBrush(a);
          p.drawRoundedRect(r.adjusted(8, 1, -8, -1), 6, 6);
        }
      };
      auto* outer = new QHBoxLayout(row);
      outer->setContentsMargins(0, 0, 0, 0);
      outer->addWidget(bg);
      auto* rl = bg->hbox(6);
      const int rpad = id == AppStyleID::aurora ? 20 : id == AppStyleID::signal ? 14 : 18;
      rl->setContentsMargins(rpad, 0, rpad, 0);
      row->setFixedHeight(id == AppStyleID::aurora ? 29 : id == AppStyleID::signal ? 27 : 28);
      const long long count = badgeCount(d, live, open, polls);
      if (id == AppStyleID::signal) {
        auto* title = text(q(d.title()), FontSpec::system(12.5), tok(&AppStyle::ink));
        title->setFont([selected](const StyleEnv&) {
          return FontSpec::system(12.5, selected() ? FontWeight::semibold : FontWeight::regular);
        });
        title->setObjectName("rowTitle");
        rl->addWidget(title);
        rl->addStretch();
        const FontSpec mono = FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced);
        if (d == Destination::live && live) {
          auto* boxed = new Fill();
          boxed->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->live)); };
          auto* bl = boxed->hbox(0);
          bl->setContentsMargins(4, 0, 4, 0);
          auto* n = text(q(s.count(count, 1)), mono, [](const StyleEnv&) { return QColor(11, 11, 12); });
          n->setObjectName("liveCount");
          bl->addWidget(n);
          boxed->setMinimumSize(15, 14);
          rl->addWidget(boxed);
        } else if (count >= 1) {
          rl->addWidget(text(QString::number(count), mono, tok(&AppStyle::inkTertiary)));
        } else if (auto key = rowShortcut(d)) {
          rl->addWidget(text(q(*key), mono, tok(&AppStyle::inkTertiary)));
        }
      } else {
        auto* icon = symbol(q(d.icon()), 13, [selected](const StyleEnv& e) {
          return e.color(selected() ? e.appStyle->accent : e.appStyle->inkSecondary);
        });
        if (id == AppStyleID::aurora) icon->setFixedBoxWidth(18);
        rl->addWidget(icon);
        const double size = id == AppStyleID::studio ? 12 : id == AppStyleID::aurora ? 12.5 : id == AppStyleID::editorial ? 13.5 : 13;
        rl->addWidget(text(q(d.title()), FontSpec::system(size), [selected, id](const StyleEnv& e) {
          return e.color(id == AppStyleID::aurora && !selected() ? e.appStyle->inkSecondary : e.appStyle->ink);
        }));
        rl->addStretch();
        if (d == Destination::live && live) {
          auto* dot = new Fill();
          const double dd = id == AppStyleID::aurora ? 6 : 7;
          dot->setFixedSize(dd + 6, dd + 6);
          dot->setObjectName("liveDot");
          dot->paint = [dd](QPainter& p, const QRectF& r, const StyleEnv& e) {
            p.setPen(Qt::NoPen);
            p.setBrush(e.color(e.appStyle->live));
            p.drawEllipse(r.center(), dd / 2, dd / 2);
          };
          rl->addWidget(dot);
        }
        if (count >= 1) {
          const FontSpec f = id == AppStyleID::aurora ? FontSpec::system(10, FontWeight::medium, FontDesign::monospaced)
                                                      : s.numeral(10.5, FontWeight::semibold);
          rl->addWidget(text(QString::number(count), f, tok(id == AppStyleID::aurora ? &AppStyle::inkTertiary : &AppStyle::inkSecondary)));
        }
      }
      if (standard) row->setFocusPolicy(Qt::NoFocus);
      Workspace* ws = &ws_;
      connect(row, &StyledButton::clicked, this, [this, ws, d, standard] {
        ws->setSelection(d);
        // A click gives the standard list the keyboard, also when a page's own press handling
        // took it on the way.
        if (standard) setFocus(Qt::MouseFocusReason);
      });
      listBox->addWidget(row);
    }
  }
  listBox->addStretch(1);
  box->addWidget(scroll_, 1);

  // Footer: room languages (signal, aurora), a hairline and the link mode with the settings link.
  const Config& c = model_.config();
  const std::string speaker = Lang::fromSpeechLocale(c.presenterLocale);
  if (id == AppStyleID::signal) {
    auto* panel = new StyledBox();
    auto* pl = panel->vbox(6);
    pl->setContentsMargins(14, 0, 14, 10);
    pl->addWidget(new SectionLabel("Room languages"));
    auto* codes = new StyledBox();
    auto* cl = codes->hbox(3);
    cl->addWidget(new LangCode(q(speaker), false));
    for (std::size_t i = 0; i < c.targetLangs.size() && i < 5; ++i) cl->addWidget(new LangCode(q(c.targetLangs[i]), i == 0));
    cl->addStretch();
    pl->addWidget(codes);
    box->addWidget(panel);
  } else if (id == AppStyleID::aurora) {
    auto* line = new StyledBox();
    auto* ll = line->hbox(9);
    ll->setContentsMargins(16, 0, 16, 8);
    std::vector<QString> all{q(speaker)};
    for (const auto& t : c.targetLangs) all.push_back(q(t));
    auto* dots = new Fill();
    dots->setFixedSize(static_cast<int>(all.size()) * 9 + 4, 12);
    dots->paint = [n = all.size()](QPainter& p, const QRectF& r, const StyleEnv& e) {
      p.setPen(QPen(e.color(e.appStyle->canvas), 1.5));
      for (std::size_t i = 0; i < n; ++i) {
        QColor col = e.color(i == 0 ? e.appStyle->accent : e.appStyle->inkSecondary);
        p.setBrush(col);
        p.drawEllipse(QRectF(r.left() + i * 9, r.top(), 12, 12).adjusted(1, 1, -1, -1));
      }
    };
    ll->addWidget(dots);
    ll->addWidget(text(QString::number(all.size()) + " room languages", FontSpec::system(11), tok(&AppStyle::inkTertiary)));
    ll->addStretch();
    box->addWidget(line);
  }
  box->addWidget(new Hairline());
  auto* status = new StyledBox();
  auto* sl = status->hbox(8);
  sl->setContentsMargins(14, 10, 14, 10);
  auto* mode = text(q(linkModeCaption(c.linkMode)), FontSpec::system(10.5), tok(&AppStyle::inkTertiary));
  mode->setObjectName("linkModeCaption");
  sl->addWidget(mode);
  sl->addStretch();
  auto* gear = new StyledButton();
  gear->setObjectName("settingsButton");
  gear->setToolTip(q("Settings (" + chordText("\u2318,") + ")"));
  auto* gl = new QHBoxLayout(gear);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->addWidget(symbol("gearshape", 13, tok(&AppStyle::inkSecondary)));
  connect(gear, &StyledButton::clicked, this, [this] {
    // The settings window is the application's; the menu command opens it.
    for (QWidget* w = window(); w; w = nullptr)
      if (QAction* a = w->findChild<QAction*>("settings")) a->trigger();
  });
  sl->addWidget(gear);
  box->addWidget(status);
  if (!focusedRow.isEmpty())
    if (auto* w = findChild<QWidget*>(focusedRow))
      QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

void SidebarView::keyPressEvent(QKeyEvent* e) {
  const bool plain = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
  const int key = e->key();
  if (!standardList() || !plain ||
      (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End)) {
    StyledBox::keyPressEvent(e);
    return;
  }
  std::vector<Destination> order;
  for (SidebarGroup g : allSidebarGroups())
    for (Destination& d : itemsIn(g, Extensions::pages())) order.push_back(std::move(d));
  if (order.empty()) return;
  const int last = static_cast<int>(order.size()) - 1;
  int at = -1;
  for (int i = 0; i <= last; ++i)
    if (ws_.selection() == order[static_cast<std::size_t>(i)]) at = i;
  int to = 0;
  if (key == Qt::Key_Up) to = at < 0 ? 0 : std::max(at - 1, 0);
  else if (key == Qt::Key_Down) to = at < 0 ? 0 : std::min(at + 1, last);
  else if (key == Qt::Key_End) to = last;
  const Destination& target = order[static_cast<std::size_t>(to)];
  ws_.setSelection(target);
  e->accept();
  // Keep the newly selected row in view, once the rebuilt rows are shown and laid out.
  QTimer::singleShot(0, this, [this, name = q("row." + target.id())] {
    if (QWidget* row = list_->findChild<QWidget*>(name)) {
      list_->layout()->activate();
      scroll_->ensureWidgetVisible(row, 0, 0);
    }
  });
}

// The standard list's selection mark is stronger while the list has the keyboard.
void SidebarView::focusInEvent(QFocusEvent* e) {
  StyledBox::focusInEvent(e);
  update();
}

void SidebarView::focusOutEvent(QFocusEvent* e) {
  StyledBox::focusOutEvent(e);
  update();
}

// ---------------------------------------------------------------- go live

GoLiveButton::GoLiveButton(AppModel& model, bool large, QWidget* parent) : StyledBox(parent), model_(model), large_(large) {
  setObjectName("goLive");
  hbox(0)->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { rebuild(); };
  connect(&model_, &AppModel::roomChanged, this, again);
  connect(&model_, &AppModel::isStartingChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  rebuild();
}

void GoLiveButton::rebuild() {
  const bool live = model_.isLive(), starting = model_.isStarting();
  const GoLiveLabel l = goLiveLabel(goLiveState(live, starting), st().id);
  const PillButton::Kind kind = l.danger ? PillButton::Kind::danger : PillButton::Kind::hero;
  const QString shown = q(l.text) + (l.keyHint ? "  " + q(*l.keyHint) : QString());
  if (!button_ || button_->kind() != kind) {
    if (button_) style::retireWidget(button_);
    button_ = new PillButton(shown, kind, large_);
    button_->setObjectName("goLiveButton");
    layout()->addWidget(button_);
    connect(button_, &StyledButton::clicked, this, [this] {
      QPointer<AppModel> m(&model_);
      if (m->isLive()) {
        [](QPointer<AppModel> mm) -> QCoro::Task<> { co_await mm->endSession(true); }(m);
      } else {
        [](QPointer<AppModel> mm) -> QCoro::Task<> { co_await mm->goLive(); }(m);
      }
    });
  }
  button_->setText(shown);
  button_->setSymbol(l.symbol ? q(*l.symbol) : QString());
  button_->setEnabled(goLiveEnabled(live, starting, model_.config().slug));
  button_->setToolTip(q(goLiveHelp(live, model_.config().slug)));
}

// ---------------------------------------------------------------- status cluster

StatusCluster::StatusCluster(AppModel& model, QWidget* parent) : StyledBox(parent), model_(model) {
  setObjectName("statusCluster");
  hbox(0)->setContentsMargins(0, 0, 0, 0);
  auto again = [this] { rebuild(); };
  connect(&model_, &AppModel::roomChanged, this, again);
  connect(&model_, &AppModel::joinURLChanged, this, again);
  connect(&model_, &AppModel::relayStateChanged, this, again);
  connect(&model_, &AppModel::configChanged, this, again);
  connect(&model_, &AppModel::attendeesChanged, this, again);
  connect(&model_, &AppModel::isTranscribingChanged, this, again);
  connect(&model_, &AppModel::timerChanged, this, again);
  connect(&model_, &AppModel::nowChanged, this, [this] { tick(); });
  connect(&model_, &AppModel::levelChanged, this, [this] {
    for (LevelMeter* m : findChildren<LevelMeter*>()) m->setLevel(model_.level(), model_.isTranscribing());
  });
  rebuild();
}

QString StatusCluster::shownLinkText() const { return q(linkText(model_.joinURL(), model_.config().linkMode)); }

bool StatusCluster::copy(const QString& t) {
  QClipboard* cb = QGuiApplication::clipboard();
  cb->clear();
  cb->setText(t);
  // The copied look only when the clipboard really holds the link now.
  if (cb->text() != t) return false;
  copied_ = true;
  ++pendingResets_;
  QTimer::singleShot(1200, this, [this] {
    if (--pendingResets_ == 0) {
      copied_ = false;
      rebuild();
    }
  });
  rebuild();
  return true;
}

void StatusCluster::tick() {
  if (auto* chip = findChild<TextBlock*>("timerTime")) {
    const TimerChipText t = timerChip(model_.timer(), model_.now(), st().id);
    chip->setText(q(t.time));
    const Role r = t.timeRole;
    chip->setColor([r](const StyleEnv& e) { return roleColor(e, r); });
  }
}

void StatusCluster::rebuild() {
  QLayout* root = layout();
  style::clearLayout(root);
  const AppStyle& s = st();
  const AppStyleID id = s.id;
  const bool live = model_.isLive();
  const bool connected = model_.relayState() == RelayClient::State::connected;
  const auto& url = model_.joinURL();
  const bool mic = model_.isTranscribing();

  auto* strip = new Fill();
  auto* row = strip->hbox(0);
  static_cast<QBoxLayout*>(root)->addWidget(strip);

  auto timerChipView = [&]() {
    auto* chip = new StyledBox();
    chip->setToolTip(q("Talk timer (" + chordText("\u2303\u2325\u2318T") + " shows the timer window)"));
    auto* cl = chip->hbox(5);
    cl->setContentsMargins(0, 0, 0, 0);
    const TimerChipText t = timerChip(model_.timer(), model_.now(), id);
    if (t.iconIsText)
      cl->addWidget(text(q(t.icon), FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced), tok(&AppStyle::inkSecondary)));
    else
      cl->addWidget(symbol(q(t.icon), 10.5, tok(&AppStyle::inkSecondary)));
    const Role r = t.timeRole;
    auto* time = text(q(t.time), s.numeral(12.5, model_.timer().isRunning() ? FontWeight::semibold : FontWeight::medium),
                      [r](const StyleEnv& e) { return roleColor(e, r); });
    time->setObjectName("timerTime");
    cl->addWidget(time);
    if (model_.timer().isRunning()) {
      auto* seg = text(q(t.segment), FontSpec::system(11), tok(&AppStyle::inkTertiary));
      seg->setMaximumWidth(90);
      cl->addWidget(seg);
    }
    return chip;
  };
  auto copyButton = [&](bool signalLook, double size) -> QWidget* {
    if (!url) return nullptr;
    auto* b = new StyledButton();
    b->setObjectName("copyLink");
    b->setToolTip("Copy join link");
    auto* bl = new QHBoxLayout(b);
    bl->setContentsMargins(signalLook ? 4 : 0, signalLook ? 1 : 0, signalLook ? 4 : 0, signalLook ? 1 : 0);
    if (signalLook) {
      auto* t = text(copied_ ? "COPIED" : "COPY", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced),
                     tok(&AppStyle::inkSecondary));
      t->setObjectName("copyText");
      t->setTracking([](const StyleEnv&) { return 0.6; });
      bl->addWidget(t);
    } else {
      bl->addWidget(symbol(copied_ ? "checkmark" : "doc.on.doc", size, tok(&AppStyle::inkSecondary)));
    }
    const QString full = q(*url);
    connect(b, &StyledButton::clicked, this, [this, full] { copy(full); });
    return b;
  };
  auto link = [&](FontSpec f, int maxw) {
    auto* t = text(shownLinkText(), f, tok(&AppStyle::ink));
    t->setObjectName("linkText");
    t->setMaximumWidth(maxw);
    return t;
  };
  auto divider = [&](double h) {
    auto* d = new Fill();
    d->setFixedSize(1, static_cast<int>(h));
    d->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->hairline)); };
    return d;
  };
  const QString micHelp = q(mic ? "Mic on (" + chordText("\u2303\u2325\u2318M") + " pauses)"
                                : "Mic paused (" + chordText("\u2303\u2325\u2318M") + " resumes)");
  auto* phonesCount = new QString(QString::number(model_.attendees()));
  std::unique_ptr<QString> own(phonesCount);

  if (id == AppStyleID::signal) {
    strip->setFixedHeight(28);
    strip->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
      p.fillRect(r, e.color(e.appStyle->surface));
      p.setPen(QPen(e.color(e.appStyle->hairline), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    };
    auto cell = [&](QWidget* content, int pad, const QString& help = {}) {
      auto* c = new StyledBox();
      auto* l = c->hbox(0);
      l->setContentsMargins(pad, 0, pad, 0);
      l->addWidget(content);
      if (!help.isEmpty()) c->setToolTip(help);
      row->addWidget(c);
    };
    cell(new TallyLight(live, connected, true), 6);
    row->addWidget(divider(28));
    auto* lk = new StyledBox();
    auto* ll = lk->hbox(6);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(link(FontSpec::system(11, FontWeight::medium, FontDesign::monospaced), 230));
    if (QWidget* b = copyButton(true, 8.5)) ll->addWidget(b);
    cell(lk, 10);
    row->addWidget(divider(28));
    auto* mc = new StyledBox();
    auto* ml = mc->hbox(6);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(text("MIC", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced),
                       tok(mic ? &AppStyle::inkSecondary : &AppStyle::inkTertiary)));
    ml->addWidget(new LevelMeter(model_.level(), mic, 62));
    cell(mc, 10, micHelp);
    row->addWidget(divider(28));
    auto* pc = new StyledBox();
    auto* pl = pc->hbox(5);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(text("PPL", FontSpec::system(8.5, FontWeight::medium, FontDesign::monospaced), tok(&AppStyle::inkSecondary)));
    auto* n = text(q(s.count(model_.attendees(), 3)), FontSpec::system(12.5, FontWeight::medium, FontDesign::monospaced),
                   tok(&AppStyle::ink));
    n->setObjectName("phones");
    pl->addWidget(n);
    cell(pc, 10, "Phones in the room");
    row->addWidget(divider(28));
    cell(timerChipView(), 10);
    return;
  }

  if (id == AppStyleID::aurora) {
    row->setSpacing(8);
    auto chip = [&](const QString& help = {}) {
      auto* c = new Fill();
      c->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) {
        QColor f = e.color(e.appStyle->surface);
        f.setAlphaF(0.55);
        QColor rim = e.color(e.appStyle->hairline);
        p.setBrush(f);
        p.setPen(QPen(rim, 1));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
      };
      auto* l = c->hbox(6);
      l->setContentsMargins(10, 4, 10, 4);
      if (!help.isEmpty()) c->setToolTip(help);
      row->addWidget(c);
      return l;
    };
    row->addWidget(new TallyLight(live, connected, true));
    auto* l1 = chip();
    l1->addWidget(symbol("globe", 11, tok(&AppStyle::inkSecondary)));
    l1->addWidget(link(FontSpec::system(11.5, FontWeight::medium), 220));
    if (QWidget* b = copyButton(false, 10)) l1->addWidget(b);
    auto* l2 = chip(micHelp);
    l2->addWidget(symbol(mic ? "mic" : "mic.slash", 11, tok(&AppStyle::inkSecondary)));
    l2->addWidget(new LevelMeter(model_.level(), mic, 48));
    auto* l3 = chip("Phones in the room");
    l3->addWidget(symbol("person.2", 11, tok(&AppStyle::inkSecondary)));
    auto* n = text(*phonesCount, FontSpec::system(11.5, FontWeight::medium), tok(&AppStyle::ink));
    n->setObjectName("phones");
    l3->addWidget(n);
    chip()->addWidget(timerChipView());
    return;
  }

  const bool studio = id == AppStyleID::studio;
  row->setSpacing(studio ? 10 : 12);
  row->setContentsMargins(studio ? 10 : 12, 0, studio ? 10 : 12, 0);
  strip->setFixedHeight(studio ? 26 : 28);
  strip->paint = [id](QPainter& p, const QRectF& r, const StyleEnv& e) {
    if (id == AppStyleID::studio) {
      p.setBrush(e.color(e.appStyle->sunken));
      p.setPen(QPen(e.color(e.appStyle->hairline), 1));
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    } else if (id == AppStyleID::editorial) {
      p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.color(e.appStyle->hairline));
    }
  };
  row->addWidget(new TallyLight(live, connected, true));
  row->addWidget(divider(14));
  auto* ls = new StyledBox();
  auto* lsl = ls->hbox(5);
  lsl->setContentsMargins(0, 0, 0, 0);
  auto* modeSym = symbol(q(linkModeSymbol(model_.config().linkMode)), 10.5, tok(&AppStyle::inkSecondary));
  modeSym->setObjectName("linkModeSymbol");
  modeSym->setProperty("qvSymbol", q(linkModeSymbol(model_.config().linkMode)));
  lsl->addWidget(modeSym);
  lsl->addWidget(link(studio ? FontSpec::system(11, FontWeight::medium, FontDesign::monospaced) : FontSpec::system(12, FontWeight::medium), 230));
  if (QWidget* b = copyButton(false, 10.5)) lsl->addWidget(b);
  row->addWidget(ls);
  row->addWidget(divider(14));
  auto* mc = new StyledBox();
  auto* ml = mc->hbox(6);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->addWidget(symbol(mic ? "mic.fill" : "mic.slash", 11, tok(mic ? &AppStyle::ink : &AppStyle::inkTertiary)));
  ml->addWidget(new LevelMeter(model_.level(), mic, 48));
  mc->setToolTip(mic ? micHelp : QString("Mic off"));
  row->addWidget(mc);
  row->addWidget(divider(14));
  auto* pc = new StyledBox();
  auto* pl = pc->hbox(4);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(symbol("person.2.fill", 10.5, tok(&AppStyle::inkSecondary)));
  auto* n = text(*phonesCount, s.numeral(12.5, FontWeight::semibold), tok(&AppStyle::ink));
  n->setObjectName("phones");
  pl->addWidget(n);
  pc->setToolTip("Phones in the room");
  row->addWidget(pc);
  row->addWidget(divider(14));
  row->addWidget(timerChipView());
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

// The columns' own minimums hold as well as the window's: with the inspector shown they need
// more than 980 points, and a fixed minimum below that squeezed the inspector under its own.
class MainSplit : public QSplitter {
 public:
  using QSplitter::QSplitter;
  QSize minimumSizeHint() const override { return QSplitter::minimumSizeHint().expandedTo(QSize(980, 640)); }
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
    page->setObjectName(q("page." + std::string(toString(d))));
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
  auto* barBody = new Fill();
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
    win->setWindowTitle(q(windowTitle(sel)));
    title->setText(q(sel ? sel->title() : std::string()));
    subtitle->setText(q(windowSubtitle(sel)));
    toggle->setEnabled(hasInspector(sel));
    toggle->setChecked(wsp->inspectorShown());
    toggle->setToolTip(q("Show or hide the inspector (" + chordText("\u2303\u2318I") + ")"));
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
  auto* side = new Fill();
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

  auto* main = new Fill();
  main->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->canvas)); };
  auto* mv = main->vbox(0);
  mv->setContentsMargins(0, 0, 0, 0);
  auto* strip = new Fill();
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
  tl->addWidget(text(q(sel ? sel->title() : std::string()), FontSpec::system(13, FontWeight::semibold), tok(&AppStyle::ink)));
  tl->addWidget(text(q(windowSubtitle(sel)), FontSpec::system(11), tok(&AppStyle::inkSecondary)));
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
