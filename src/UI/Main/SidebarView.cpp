// The sidebar: the destinations of the window, their badges and the footer.

#include "UI/Main/MainViews.h"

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

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "QCoro/QCoroTask"
#include "Shared/Foundation/Log.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainViews.h"
#include "UI/Main/MainWindowKit.h"
#include "UI/Main/LinkShown.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/Onboarding.h"
#include "UI/PlainText.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/LogoMarkView.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::mainwin {

using namespace style;

// Two kinds of update are kept apart here. A changed selection only re-marks the existing rows,
// while room, question, config and link changes go through refresh(), which rebuilds only if
// something the column shows has really changed. The first rebuild at the end creates the list
// that both paths work on.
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
  connect(&model_, &AppModel::linkKindChanged, this, again);
  rebuild();
}

// Joins the values into one string that refresh() compares with the one from the last build. While
// live with 3 on the live badge, 2 polls, an en-US presenter, a link mode numbered 0 with its link
// out and one target es, it reads as the style's name followed by "|live|3|2|en-US|0|out|es". A
// new value shown in a row or the footer has to be added here, or its changes won't appear.
std::string SidebarView::shapeKey() const {
  // Everything the column's rows and footer show apart from the selection.
  const Config& c = model_.config();
  const bool live = model_.isLive();
  std::string key = std::string(rawValue(st().id)) + (live ? "|live|" : "|idle|");
  key += std::to_string(badgeCount(Destination::live, live, model_.openQuestionCount(), 0)) + "|" + std::to_string(c.polls.size());
  key += "|" + c.presenterLocale + "|" + std::to_string(static_cast<int>(c.linkMode)) +
         (publicLinkOut(model_) ? "|out" : "");
  for (const std::string& t : c.targetLangs) key += "|" + t;
  return key;
}

// Model signals can come often and mostly change nothing visible in this column. The comparison
// avoids replacing the widgets for those, and the selection is still brought up to date.
void SidebarView::refresh() {
  if (shapeKey() != builtKey_) rebuild();
  else markSelection();
}

void SidebarView::markSelection() {
  // The rows draw the selection from the workspace: mark the rows that changed and repaint them.
  if (!list_) return;
  // Rows are recognised by the destination id stored on them, so other buttons in the list are
  // passed over. The qvSelected property remembers the last marked state, and a row whose state is
  // unchanged is not repainted.
  for (StyledButton* row : list_->findChildren<StyledButton*>()) {
    const QVariant d = row->property("qvDestination");
    if (!d.isValid()) continue;
    const bool on = ws_.selection() && qs(ws_.selection()->id()) == d.toString();
    if (row->property("qvSelected").toBool() == on) continue;
    row->setProperty("qvSelected", on);
    // In the signal style the selected title turns semibold and so changes its width. The layout
    // has to be told, since a repaint alone would keep the old size.
    for (TextBlock* t : row->findChildren<TextBlock*>("rowTitle")) t->updateGeometry();
    row->update();
    // The background, icon and texts are separate child widgets that each ask for the selection as
    // they draw, so they are repainted along with the row.
    for (QWidget* w : row->findChildren<QWidget*>()) w->update();
  }
}

void SidebarView::paintEvent(QPaintEvent* e) {
  const StyleEnv en = env();
  // The sidebar colour is optional in a style; without one nothing is filled and what lies behind
  // remains. The fill comes before the base class's painting so as not to cover it.
  if (en.appStyle->sidebar) {
    QPainter p(this);
    p.fillRect(rect(), en.color(*en.appStyle->sidebar));
  }
  StyledBox::paintEvent(e);
}

// The one place that decides who holds the keyboard. True for native, studio and editorial, where
// the sidebar itself takes focus and handles arrow keys; false for signal and aurora, where each
// row is a button in the Tab order. rebuild() and keyPressEvent() must agree on this.
bool SidebarView::standardList() const {
  const AppStyleID id = st().id;
  return id != AppStyleID::signal && id != AppStyleID::aurora;
}

// Replaces the header, rows and footer but keeps the scroll area and its list widget, which are
// made once on the first call. The order of additions to the box is the order on screen: header,
// list, then footer.
void SidebarView::rebuild() {
  // A focused row is focused again once rebuilt (its name survives, the widget does not).
  QString focusedRow;
  bool byKeyboard = false;
  // The sidebar's own focus is excluded because it is not replaced and keeps the focus by itself.
  // Only a descendant, such as a row or the settings button, needs to be found again.
  if (QWidget* f = QApplication::focusWidget(); f && f != this && isAncestorOf(f)) {
    focusedRow = f->objectName();
    byKeyboard = style::focusedByKeyboard(f);
  }

  builtKey_ = shapeKey();
  auto* box = static_cast<QVBoxLayout*>(layout());
  // The list's scroll area stays, so a rebuild keeps where the list was scrolled to.
  while (QLayoutItem* it = box->takeAt(0)) {
    if (QWidget* w = it->widget(); w && w != scroll_) style::retireWidget(w);
    // Deleting the layout item does not delete its widget, so the scroll area survives this loop
    // with its position and is added to the box again further down.
    delete it;
  }
  if (!scroll_) {
    scroll_ = bareScrollArea(this);
    scroll_->setObjectName("sidebarList");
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
  // Every list scrolls where the window is too short for its rows: the footer stays below it.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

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
    // Letter spacing of the word mark: tighter for signal and aurora, wide for studio's capitals,
    // and 0 for editorial.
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
    // A group without pages gets no heading either.
    if (rows.empty()) continue;
    auto* head = new StyledBox();
    auto* hh = head->hbox(6);
    const int pad = id == AppStyleID::aurora ? 20 : 14;
    hh->setContentsMargins(pad, 12, pad, 5);
    const QString title = qs(std::string(groupTitle(g)));
    const QString sub = qs(std::string(groupSubtitle(g)));
    switch (id) {
      case AppStyleID::signal: {
        auto* t = text(qs(letter(g)) + " \u2014 " + title.toUpper(), s.label(), tok(&AppStyle::inkSecondary));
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
    // Studio, aurora and editorial have already placed a stretch between title and subtitle. The
    // other two show only a title and need one after it to keep it at the left.
    if (id != AppStyleID::studio && id != AppStyleID::aurora && id != AppStyleID::editorial) hh->addStretch();
    listBox->addWidget(head);

    for (const Destination& d : rows) {
      // Selection marks read the workspace when drawn, so a new selection only repaints.
      Workspace* wsel = &ws_;
      // The destination is copied into the lambda, since the loop's rows are gone by the time a
      // row is painted. The workspace is held by pointer and asked anew at each call.
      auto selected = [wsel, d] { return wsel->selection() == d; };
      auto* row = new StyledButton();
      row->setObjectName(qs("row." + d.id()));
      setPlainToolTip(row, qs(rowToolTip(d)));
      row->setAccessibleName(qs(d.title()));
      row->setProperty("qvSelected", selected());
      row->setProperty("qvDestination", qs(d.id()));
      row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      auto* bg = new PaintedBox();
      // The style id is fixed at build time, but colours come from the environment passed in at
      // painting. An unselected row draws nothing here and shows the column behind it.
      bg->paint = [this, selected, id](QPainter& p, const QRectF& r, const StyleEnv& e) {
        if (!selected()) return;
        const AppStyle& st = *e.appStyle;
        if (id == AppStyleID::aurora) {
          paintAuroraSelectedRow(p, r, 10.5, e.color(st.accent), st.radiusControl);
        } else if (id == AppStyleID::signal) {
          paintSignalSelectedRow(p, r, e.color(st.surface), e.color(st.ink));
        } else {
          // The platform's stronger tint while the list holds the keyboard, with the focus mark
          // around the row the arrows move.
          const bool keyed = style::focusedByKeyboard(this);
          QColor a = e.color(st.accent);
          a.setAlphaF(keyed ? 0.26 : 0.16);
          p.setPen(Qt::NoPen);
          p.setBrush(a);
          p.drawRoundedRect(r.adjusted(8, 1, -8, -1), 6, 6);
          if (keyed) style::paintFocusMark(p, r.adjusted(6, 0, -6, 0), 8, e.color(st.accent), e.color(st.onAccent));
        }
      };
      auto* outer = new QHBoxLayout(row);
      outer->setContentsMargins(0, 0, 0, 0);
      outer->addWidget(bg);
      auto* rl = bg->hbox(6);
      const int rpad = id == AppStyleID::aurora ? 20 : id == AppStyleID::signal ? 14 : 18;
      rl->setContentsMargins(rpad, 0, rpad, 0);
      row->setFixedHeight(id == AppStyleID::aurora ? 29 : id == AppStyleID::signal ? 27 : 28);
      // One count for the row, taken from the values read before the loop, so all rows of one
      // build show the same state.
      const long long count = badgeCount(d, live, open, polls);
      if (id == AppStyleID::signal) {
        auto* title = text(qs(d.title()), FontSpec::system(12.5), tok(&AppStyle::ink));
        title->setFont([selected](const StyleEnv&) {
          return FontSpec::system(12.5, selected() ? FontWeight::semibold : FontWeight::regular);
        });
        title->setObjectName("rowTitle");
        rl->addWidget(title);
        rl->addStretch();
        const FontSpec mono = FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced);
        // While live, the live row keeps its box even when the count is 0. The other rows show a
        // count only from 1 upwards, and failing that their shortcut, if they have one.
        if (d == Destination::live && live) {
          auto* boxed = new PaintedBox();
          boxed->paint = [](QPainter& p, const QRectF& r, const StyleEnv& e) { p.fillRect(r, e.color(e.appStyle->live)); };
          auto* bl = boxed->hbox(0);
          bl->setContentsMargins(4, 0, 4, 0);
          auto* n = text(qs(s.count(count, 1)), mono, [](const StyleEnv&) { return QColor(11, 11, 12); });
          n->setObjectName("liveCount");
          bl->addWidget(n);
          boxed->setMinimumSize(15, 14);
          rl->addWidget(boxed);
        } else if (count >= 1) {
          rl->addWidget(text(QString::number(count), mono, tok(&AppStyle::inkTertiary)));
        } else if (auto key = rowShortcut(d)) {
          rl->addWidget(text(qs(*key), mono, tok(&AppStyle::inkTertiary)));
        }
      } else {
        auto* icon = symbol(qs(d.icon()), 13, [selected](const StyleEnv& e) {
          return e.color(selected() ? e.appStyle->accent : e.appStyle->inkSecondary);
        });
        if (id == AppStyleID::aurora) icon->setFixedBoxWidth(18);
        rl->addWidget(icon);
        const double size = id == AppStyleID::studio ? 12 : id == AppStyleID::aurora ? 12.5 : id == AppStyleID::editorial ? 13.5 : 13;
        rl->addWidget(text(qs(d.title()), FontSpec::system(size), [selected, id](const StyleEnv& e) {
          return e.color(id == AppStyleID::aurora && !selected() ? e.appStyle->inkSecondary : e.appStyle->ink);
        }));
        rl->addStretch();
        if (d == Destination::live && live) {
          auto* dot = new PaintedBox();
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
        // Unlike the signal style, no shortcut takes the place of a missing count here, and the
        // live row can carry both its dot and a number.
        if (count >= 1) {
          const FontSpec f = id == AppStyleID::aurora ? FontSpec::system(10, FontWeight::medium, FontDesign::monospaced)
                                                      : s.numeral(10.5, FontWeight::semibold);
          // Editorial's navy tint darkens the selected row under its secondary ink: the count takes
          // the title's ink there.
          rl->addWidget(text(QString::number(count), f, [selected, id](const StyleEnv& e) {
            const AppStyle& st = *e.appStyle;
            if (id == AppStyleID::aurora) return e.color(st.inkTertiary);
            return e.color(id == AppStyleID::editorial && selected() ? st.ink : st.inkSecondary);
          }));
        }
      }
      // Otherwise Tab or a click could put the focus on a single row, and the arrow keys would no
      // longer reach the sidebar's own key handling.
      if (standard) row->setFocusPolicy(Qt::NoFocus);
      Workspace* ws = &ws_;
      connect(row, &StyledButton::clicked, this, [this, ws, d, standard] {
        // Selecting raises selectionUpdated, which re-marks the rows, so the click handler does no
        // drawing of its own.
        ws->setSelection(d);
        // A click gives the standard list the keyboard, also when a page's own press handling
        // took it on the way.
        if (standard) setFocus(Qt::MouseFocusReason);
      });
      listBox->addWidget(row);
    }
  }
  // Takes up the spare height below the last row, so the rows stay together at the top of a tall
  // window.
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
    cl->addWidget(new LangCode(qs(speaker), false));
    // At most five target codes are drawn after the speaker's: with seven targets the last two are
    // left out. The first target alone is given the flag that sets it apart.
    for (std::size_t i = 0; i < c.targetLangs.size() && i < 5; ++i) cl->addWidget(new LangCode(qs(c.targetLangs[i]), i == 0));
    cl->addStretch();
    pl->addWidget(codes);
    box->addWidget(panel);
  } else if (id == AppStyleID::aurora) {
    auto* line = new StyledBox();
    auto* ll = line->hbox(9);
    ll->setContentsMargins(16, 0, 16, 8);
    // The speaker's language leads the list and is part of the total, so three target languages
    // give "4 room languages".
    QStringList all{qs(speaker)};
    for (const auto& t : c.targetLangs) all << qs(t);
    auto* dots = new AuroraLangDots(all, 12);
    dots->setObjectName("roomLanguageDots");
    ll->addWidget(dots);
    ll->addWidget(text(QString::number(all.size()) + " room languages", FontSpec::system(11), tok(&AppStyle::inkTertiary)));
    ll->addStretch();
    box->addWidget(line);
  }
  box->addWidget(new Hairline());
  auto* status = new StyledBox();
  auto* sl = status->hbox(8);
  sl->setContentsMargins(14, 10, 14, 10);
  // The caption depends on whether the public link is out as well as on the mode, which is why
  // shapeKey() includes both.
  auto* mode = text(qs(linkModeCaption(c.linkMode, publicLinkOut(model_))), FontSpec::system(10.5), tok(&AppStyle::inkSecondary));
  mode->setObjectName("linkModeCaption");
  sl->addWidget(mode);
  sl->addStretch();
  auto* gear = new StyledButton();
  gear->setObjectName("settingsButton");
  gear->setToolTip(qs("Settings (" + chordText("\u2318,") + ")"));
  auto* gl = new QHBoxLayout(gear);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->addWidget(symbol("gearshape", 13, tok(&AppStyle::inkSecondary)));
  // The action is looked up by its object name at the time of the click, so it may be added to the
  // window after the sidebar was built. If the window holds no such action, the click does
  // nothing.
  connect(gear, &StyledButton::clicked, this, [this] {
    // The settings window is the application's; its command, held by this window, opens it.
    for (QAction* a : window()->actions())
      if (a->objectName() == QLatin1String("settings")) {
        a->trigger();
        return;
      }
  });
  sl->addWidget(gear);
  box->addWidget(status);
  // The focus goes back on a later turn, when the new row has been shown. The row is also the
  // timer's context, so if another rebuild destroys it first, the call is dropped.
  if (!focusedRow.isEmpty())
    if (auto* w = findChild<QWidget*>(focusedRow))
      QTimer::singleShot(0, w, [w, byKeyboard] { style::refocus(w, byKeyboard); });
}

// Moves the selection through the destinations for Up, Down, Home and End, without wrapping at
// either end. Other keys, keys held with Control, Alt or Meta, and every key in the styles with
// focusable rows go to the base class. Shift is not among the tested modifiers, so it doesn't stop
// a move.
void SidebarView::keyPressEvent(QKeyEvent* e) {
  const bool plain = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
  const int key = e->key();
  if (!standardList() || !plain ||
      (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End)) {
    StyledBox::keyPressEvent(e);
    return;
  }
  // Built with the same loops as rebuild(), so the keys follow the rows from top to bottom across
  // group borders.
  std::vector<Destination> order;
  for (SidebarGroup g : allSidebarGroups())
    for (Destination& d : itemsIn(g, Extensions::pages())) order.push_back(std::move(d));
  if (order.empty()) return;
  const int last = static_cast<int>(order.size()) - 1;
  // Stays -1 when nothing is selected or the selection is not in the list; Up and Down then both
  // go to the first row.
  int at = -1;
  for (int i = 0; i <= last; ++i)
    if (ws_.selection() == order[static_cast<std::size_t>(i)]) at = i;
  int to = 0;
  // With ten rows, Up from index 0 stays at 0 and Down from index 9 stays at 9. Home has no branch
  // because to already starts at 0.
  if (key == Qt::Key_Up) to = at < 0 ? 0 : std::max(at - 1, 0);
  else if (key == Qt::Key_Down) to = at < 0 ? 0 : std::min(at + 1, last);
  else if (key == Qt::Key_End) to = last;
  const Destination& target = order[static_cast<std::size_t>(to)];
  ws_.setSelection(target);
  e->accept();
  // Keep the newly selected row in view, once the rebuilt rows are shown and laid out.
  QTimer::singleShot(0, this, [this, name = qs("row." + target.id())] {
    if (QWidget* row = list_->findChild<QWidget*>(name)) {
      // Applies any pending layout first, since scrolling to a row uses its current position,
      // which may be out of date just after a rebuild.
      list_->layout()->activate();
      scroll_->ensureWidgetVisible(row, 0, 0);
    }
  });
}

// The standard list's selection mark is stronger while the list has the keyboard.
void SidebarView::focusInEvent(QFocusEvent* e) {
  // The rows ask for the sidebar's focus only when they paint, so gaining it must trigger a
  // repaint for the mark to change.
  StyledBox::focusInEvent(e);
  update();
}

// The counterpart for losing the keyboard: without the repaint the selected row would keep its
// stronger tint and focus mark.
void SidebarView::focusOutEvent(QFocusEvent* e) {
  StyledBox::focusOutEvent(e);
  update();
}

}  // namespace qv::mainwin
