/*
 * Shows the settings window as a sidebar of panes beside a detail column holding one pane at a
 * time. A pick in the sidebar reaches the root through the onSelect callback; select() stores the
 * id, passes it back to the sidebar for highlighting, then swaps the pane. Root and sidebar each
 * hold their own copy of the pane list and the selection, so a row index means the same pane in
 * both only while the order matches. The sidebar is a QListWidget in the native style and a column
 * of painted rows in the others, and is rebuilt when the style id changes.
 */
#include "UI/Settings/SettingsRootView.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>

#include "App/Workspace.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::settings {

using namespace style;

namespace {

constexpr double kRowHeight = 28;

// The signal style keeps its label font in both states, so selection shows there through fill and
// colour alone; the other styles also change the weight.
FontSpec rowTitleFont(const AppStyle& s, bool selected) {
  if (s.id == AppStyleID::signal) return s.label();
  return FontSpec::system(12.5, selected ? FontWeight::semibold : FontWeight::regular);
}

FontSpec rowIconFont(bool selected) { return FontSpec::system(12, selected ? FontWeight::semibold : FontWeight::regular); }

QPixmap symbolPixmap(const std::string& name, const QColor& color) {
  QPixmap pm(32, 32);
  // A new pixmap starts with undefined contents, so it must be cleared before the symbol is drawn
  // over it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  drawSymbol(p, name, QRectF(0, 0, 32, 32), FontSpec::system(26), color);
  p.end();
  return pm;
}

// The selected row is filled with the highlight colour: its symbol takes the highlighted text's.
QIcon symbolIcon(const std::string& name, const QColor& color, const QColor& selected) {
  QIcon icon(symbolPixmap(name, color));
  // Without a pixmap for the Selected mode, Qt would derive one from the normal icon instead of
  // using the given colour.
  icon.addPixmap(symbolPixmap(name, selected), QIcon::Selected);
  return icon;
}

}  // namespace

// ---- sidebar row -------------------------------------------------------------------------------

SidebarRow::SidebarRow(const SettingsPaneEntry& pane, bool selected, QWidget* parent)
    : StyledButton(parent), title_(qs(pane.title)), icon_(qs(pane.icon)), selected_(selected) {
  setObjectName(QString("row:") + qs(pane.id));
  setFixedHeight(static_cast<int>(kRowHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(title_);
  // The shown pane is the one chosen of the list.
  setToggle(Toggle::radio, selected);
}

// The sidebar calls this on every row at each change of selection; the early return limits the
// repaint to the rows whose state differs.
void SidebarRow::setSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  setToggle(Toggle::radio, on);
  update();
}

// Upper case is applied only on the way to the screen. title_ keeps its spelling, which is also
// what the accessible name was set from.
QString SidebarRow::shownTitle() const { return sidebarUppercase(st().id) ? upper(title_) : title_; }

QSize SidebarRow::sizeHint() const { return {190, static_cast<int>(kRowHeight)}; }

void SidebarRow::paintEvent(QPaintEvent*) {
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (selected_) {
    switch (s.id) {
      case AppStyleID::signal: paintSignalSelectedRow(p, r, e.color(s.surface), e.color(s.ink)); break;
      case AppStyleID::aurora:
        paintAuroraSelectedRow(p, r, 0.5, e.color(s.accent), s.radiusControl);
        break;
      // The remaining styles get the accent at 16 per cent opacity, set on a local copy of the
      // colour.
      default: {
        QColor fill = e.color(s.accent);
        fill.setAlphaF(0.16);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, s.radiusControl, s.radiusControl);
        break;
      }
    }
  }
  const double pad = sidebarRowPadding(s.id);
  const FontSpec iconFont = rowIconFont(selected_);
  drawSymbol(p, icon_.toStdString(), QRectF(pad, 0, 18, r.height()), iconFont,
             e.color(selected_ ? s.accent : s.inkSecondary));
  QFont f = toQFont(rowTitleFont(s, selected_));
  // The spacing must be set before the font metrics are made from this font below, or the title
  // would be elided for its unspaced width.
  if (s.id == AppStyleID::signal) f.setLetterSpacing(QFont::AbsoluteSpacing, s.labelTracking);
  p.setFont(f);
  p.setPen(e.color(selected_ ? s.ink : s.inkSecondary));
  // The text starts after the padding, an 18-wide icon and a gap of 9, and ends one padding short
  // of the right edge. With padding 10 and a row 190 wide it starts at 37, is 143 wide and ends at
  // 180.
  const QRectF textRect(pad + 18 + 9, 0, r.width() - pad * 2 - 27, r.height());
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(f).elidedText(shownTitle(), Qt::ElideRight, textRect.width()));
}

// ---- sidebar -----------------------------------------------------------------------------------

SettingsSidebar::SettingsSidebar(std::vector<SettingsPaneEntry> panes, std::optional<std::string> selection,
                                 QWidget* parent)
    : StyledBox(parent), panes_(std::move(panes)), selection_(std::move(selection)) {
  setObjectName("settingsSidebar");
  setMinimumWidth(190);
  setMaximumWidth(260);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  build();
}

void SettingsSidebar::setSelection(std::optional<std::string> selection) {
  selection_ = std::move(selection);
  // A selection that matches no pane leaves every row unmarked, even though the root then shows
  // the first pane.
  const std::optional<std::size_t> row = highlightedRow(panes_, selection_);
  if (list_) {
    // Setting the current row emits currentRowChanged, which would report this change through
    // onSelect as if the presenter had picked the row.
    QSignalBlocker block(list_);
    if (row) {
      list_->setCurrentRow(static_cast<int>(*row));
    } else {
      list_->clearSelection();
      list_->setCurrentRow(-1);
    }
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(row && *row == i);
}

void SettingsSidebar::restyle() {
  if (built_ != st().id) build();
}

// Replaces the whole body for the current style, and records the style id so that restyle()
// rebuilds only after a real change.
void SettingsSidebar::build() {
  const AppStyle& s = st();
  built_ = s.id;
  if (body_) {
    layout()->removeWidget(body_);
    retireWidget(body_);
  }
  // Both refer to widgets of the old body, so they are reset before the new one is filled.
  // Afterwards the native style uses list_ and leaves rows_ empty; the drawn styles do the
  // reverse.
  list_ = nullptr;
  rows_.clear();
  const std::optional<std::size_t> row = highlightedRow(panes_, selection_);
  if (s.id == AppStyleID::native) {
    list_ = new QListWidget();
    list_->setObjectName("sidebarList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(16, 16));
    const QColor iconColor = env().color(s.accent);
    for (const SettingsPaneEntry& pane : panes_) {
      auto* item = new QListWidgetItem(symbolIcon(pane.icon, iconColor, list_->palette().color(QPalette::HighlightedText)),
                                       qs(pane.title));
      item->setData(Qt::UserRole, qs(pane.id));
      item->setSizeHint(QSize(180, 28));
      list_->addItem(item);
    }
    // The row is set before the signal is connected, so a rebuild does not call onSelect.
    if (row) list_->setCurrentRow(static_cast<int>(*row));
    // Items were added in the order of panes_, so the row number indexes it directly. Qt reports
    // -1 when there is no current row.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
      if (r >= 0 && static_cast<std::size_t>(r) < panes_.size() && onSelect) onSelect(panes_[static_cast<std::size_t>(r)].id);
    });
    body_ = list_;
  } else {
    auto* scroll = bareScrollArea();
    // Its rows take the focus; the list around them is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new StyledBox();
    auto* v = column->vbox(1);
    v->setAlignment(Qt::AlignTop);
    const int h = static_cast<int>(sidebarHorizontalPadding(s.id));
    v->setContentsMargins(h, 0, h, 12);
    if (sidebarHasLabel(s.id)) {
      auto* label = sidebarLabelAccent(s.id) ? new SectionLabel("Settings", s.accent)
                                             : new SectionLabel("Settings", s.inkTertiary);
      label->setObjectName("sidebarLabel");
      auto* labelBox = new StyledBox();
      labelBox->hbox(0)->setContentsMargins(12, 10, 12, 6);
      labelBox->layout()->addWidget(label);
      v->addWidget(labelBox);
    }
    for (std::size_t i = 0; i < panes_.size(); ++i) {
      auto* r = new SidebarRow(panes_[i], row && *row == i);
      // The id is copied into the handler, which runs long after this loop has ended. onSelect is
      // read at click time, so it may be assigned after construction.
      const std::string id = panes_[i].id;
      connect(r, &StyledButton::clicked, this, [this, id] {
        if (onSelect) onSelect(id);
      });
      v->addWidget(r);
      rows_.push_back(r);
    }
    v->addStretch(1);
    scroll->setWidget(column);
    body_ = scroll;
  }
  layout()->addWidget(body_);
}

void SettingsSidebar::paintEvent(QPaintEvent* e) {
  const StyleEnv en = env();
  const AppStyle& s = *en.appStyle;
  if (s.id != AppStyleID::native) {
    QPainter p(this);
    p.fillRect(rect(), en.color(s.sidebar.value_or(s.surface)));
  }
  StyledBox::paintEvent(e);
}

// ---- root ------------------------------------------------------------------------------------

SettingsRootView::SettingsRootView(SettingsContext context, std::optional<std::string> selection, QWidget* parent)
    : StyledBox(parent), context_(std::move(context)), selection_(std::move(selection)) {
  setObjectName("settingsRoot");
  setMinimumSize(860, 560);
  if (context_.model) setViewModel(this, context_.model);
  if (context_.workspace) setViewWorkspace(this, context_.workspace);
  // The list is read once, here; a pane registered later does not appear in this view.
  panes_ = allPanes(context_.registered ? context_.registered() : Extensions::settingsPanes());
  auto* h = hbox(0);
  auto* split = new QSplitter(Qt::Horizontal);
  split->setObjectName("settingsSplit");
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  sidebar_ = new SettingsSidebar(panes_, selection_);
  sidebar_->onSelect = [this](const std::string& id) { select(id); };
  detail_ = new StyledBox();
  detail_->setObjectName("settingsDetail");
  detail_->vbox(0);
  split->addWidget(sidebar_);
  split->addWidget(detail_);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({210, 730});
  h->addWidget(split);
  showSelected();
}

// Can differ from selection(): with an unknown id selected, this gives the first pane's id while
// selection() still returns the unknown one.
std::optional<std::string> SettingsRootView::shownPaneId() const {
  if (!shown_) return std::nullopt;
  return panes_[*shown_].id;
}

void SettingsRootView::select(std::optional<std::string> id) {
  // The same id still rebuilds when no pane exists, as pane_ is a QPointer and turns null if its
  // widget is destroyed elsewhere.
  if (id == selection_ && pane_) return;
  selection_ = std::move(id);
  sidebar_->setSelection(selection_);
  showSelected();
}

// Built-in ids are tried first, so a registered entry that reuses one gets the built-in view.
// Registered content needs a model; without one, or when it returns null, the plain frame is used.
QWidget* SettingsRootView::buildPane(const SettingsPaneEntry& entry, const SettingsContext& context) {
  if (QWidget* builtIn = buildBuiltInPane(entry.id, context)) return builtIn;
  if (entry.content && context.model) {
    if (QWidget* w = entry.content(*context.model)) return w;
  }
  // A registered pane whose feature has not handed over its view yet: the frame alone.
  return new SettingsPage(qs(entry.title), std::nullopt, nullptr);
}

void SettingsRootView::showSelected() {
  // Every switch builds the pane anew, dropping the previous one's local state.
  if (pane_) {
    detail_->layout()->removeWidget(pane_);
    retireWidget(pane_);
    // A QPointer clears itself only once its widget is destroyed, so it is reset here whenever
    // that happens.
    pane_ = nullptr;
  }
  shown_ = shownPane(panes_, selection_);
  // With no panes the detail column stays empty and pane_ stays null.
  if (!shown_) return;
  QWidget* w = buildPane(panes_[*shown_], context_);
  w->setProperty("qv.paneId", qs(panes_[*shown_].id));
  detail_->layout()->addWidget(w);
  pane_ = w;
  // The pane was built outside the window, its fields and cards styled there in the default
  // look: they take the window's style and scheme now (dark ink on a dark field otherwise).
  style::notifyPlaced(w);
}

}  // namespace qv::settings
