/*
 * Builds the strip's buttons and labels over a ShowDesigner and keeps them in step with it. Clicks
 * go out to the designer or to the stage's undo stack; changes come back as signals that run
 * refresh(). refresh() also stores the selected element's locked and hidden flags, which the next
 * click on Lock or Hide inverts. Designer and stage are held through QPointer, so once they are
 * gone the handlers do nothing.
 */
#include "Stage/LiveEditStrip.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUndoStack>

#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageEditorView/SelectionSections.h"

namespace qv {

namespace {

QToolButton* flat(const QString& text, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

QFont small(QFont f) {
  f.setPointSizeF(f.pointSizeF() * 0.85);
  return f;
}

}  // namespace

LiveEditStrip::LiveEditStrip(ShowDesigner& designer, QWidget* parent) : QWidget(parent), designer_(&designer) {
  setObjectName(QStringLiteral("liveEditStrip"));
  // Set on the strip itself, so children without a font of their own inherit it: 10 pt becomes 8.5
  // pt.
  setFont(small(font()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // Tight buttons: the strip shares the program column's width with the picker and the line.
  setStyleSheet(QStringLiteral("QToolButton { padding: 1px 4px; }"));

  // "Apply to": a two-segment picker.
  const QString scopeTip = QStringLiteral(
      "This layout: every slide that uses it. This slide only: the first edit makes a per-slide copy.");
  auto* applyTo = new QLabel(QStringLiteral("Apply to"), this);
  applyTo->setToolTip(scopeTip);
  layoutScope_ = flat(QStringLiteral("This layout"), scopeTip, this);
  slideScope_ = flat(QStringLiteral("This slide only"), scopeTip, this);
  layoutScope_->setObjectName(QStringLiteral("scope.layout"));
  slideScope_->setObjectName(QStringLiteral("scope.slide"));
  auto* scopes = new QButtonGroup(this);
  scopes->setExclusive(true);
  for (auto* b : {layoutScope_, slideScope_}) {
    b->setCheckable(true);
    b->setAutoRaise(false);
    scopes->addButton(b);
  }
  QPointer<ShowDesigner> d(&designer);
  // clicked comes from a click, not from setChecked(), so refresh() can move the check mark
  // without calling back into the designer.
  connect(layoutScope_, &QToolButton::clicked, this, [d] {
    if (d) d->setLiveScope(ShowDesigner::LiveScope::layout);
  });
  connect(slideScope_, &QToolButton::clicked, this, [d] {
    if (d) d->setLiveScope(ShowDesigner::LiveScope::slide);
  });
  // The two segments sit in a widget of their own because they must touch (spacing 0), while the
  // strip's row keeps 6 pixels between its items.
  auto* picker = new QWidget(this);
  auto* pickerRow = new QHBoxLayout(picker);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(0);
  pickerRow->addWidget(applyTo);
  pickerRow->addSpacing(6);
  pickerRow->addWidget(layoutScope_);
  pickerRow->addWidget(slideScope_);
  row->addWidget(picker);

  hint_ = new QLabel(QStringLiteral("Drag to move \u00B7 handles to resize \u00B7 arrows nudge \u00B7 ") + chord("\u2318Z") +
                         QStringLiteral(" undo"),
                     this);
  hint_->setObjectName(QStringLiteral("liveEditHint"));
  hint_->setForegroundRole(QPalette::PlaceholderText);
  hint_->setToolTip(hint_->text());
  hint_->setMinimumWidth(0);
  // Ignored drops the text's width from the layout's sums, so this long hint gets cut instead of
  // widening the strip. The tooltip above repeats the full text for that case.
  hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(hint_, 1);

  // The selected element's controls.
  controls_ = new QWidget(this);
  auto* c = new QHBoxLayout(controls_);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(6);
  icon_ = new QLabel(controls_);
  editorui::followPalette(icon_, [this] { drawItemIcon(); });
  info_ = new QLabel(controls_);
  info_->setObjectName(QStringLiteral("liveEditInfo"));
  // A QLabel guesses the format by default; plain text keeps markup characters in the label as
  // they are.
  info_->setTextFormat(Qt::PlainText);
  info_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  auto* infoRow = new QWidget(controls_);
  auto* ir = new QHBoxLayout(infoRow);
  ir->setContentsMargins(0, 0, 0, 0);
  ir->setSpacing(4);
  ir->addWidget(icon_);
  ir->addWidget(info_);
  reset_ = flat(QStringLiteral("Reset"), QStringLiteral("Back to the template position (double-click does the same)"),
                controls_);
  lock_ = flat(QStringLiteral("Lock"), {}, controls_);
  hide_ = flat(QStringLiteral("Hide"), {}, controls_);
  reset_->setObjectName(QStringLiteral("liveEditReset"));
  lock_->setObjectName(QStringLiteral("liveEditLock"));
  hide_->setObjectName(QStringLiteral("liveEditHide"));
  c->addWidget(infoRow);
  c->addWidget(reset_);
  c->addWidget(lock_);
  c->addWidget(hide_);
  row->addWidget(controls_);
  connect(reset_, &QToolButton::clicked, this, [d] {
    if (d) d->resetToTemplate(d->selection());
  });
  // Asks for the opposite of what refresh() last read, which is also what the button's text
  // offers: with locked_ false it reads "Lock" and the click sends true.
  connect(lock_, &QToolButton::clicked, this, [this, d] {
    if (d) d->setLocked(!locked_);
  });
  connect(hide_, &QToolButton::clicked, this, [this, d] {
    if (d) d->setHidden(!hidden_);
  });

  row->addStretch(1);
  auto history = [this](const char* name, std::string_view symbol, const QString& tip, const QString& label) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    editorui::setSymbolIcon(b, symbol);
    b->setToolTip(tip);
    b->setAccessibleName(label);
    b->setAutoRaise(true);
    return b;
  };
  undo_ = history("liveEditUndo", "arrow.uturn.backward", QStringLiteral("Undo (") + chord("\u2318Z") + ")",
                  QStringLiteral("Undo"));
  redo_ = history("liveEditRedo", "arrow.uturn.forward", QStringLiteral("Redo (") + chord("\u21E7\u2318Z") + ")",
                  QStringLiteral("Redo"));
  row->addWidget(undo_);
  row->addWidget(redo_);
  StageController* stage = &designer.stage();
  QPointer<StageController> s(stage);
  connect(undo_, &QToolButton::clicked, this, [s] {
    if (s) s->undo().undo();
  });
  connect(redo_, &QToolButton::clicked, this, [s] {
    if (s) s->undo().redo();
  });

  // One loop can hold these signals only because they share a signature; a signal with other
  // parameters needs its own connect.
  for (auto signal : {&ShowDesigner::liveScopeChanged, &ShowDesigner::selectionChanged, &ShowDesigner::primaryChanged}) {
    connect(&designer, signal, this, &LiveEditStrip::refresh);
  }
  // A saved change (an edit, an undo, a redo) and a program that moved to another layout.
  connect(stage, &StageController::showChanged, this, &LiveEditStrip::refresh);
  connect(&stage->undo(), &QUndoStack::indexChanged, this, &LiveEditStrip::refresh);
  // Frames can come often, so a hidden strip skips them and catches up on the first frame after it
  // is shown, or on any of the signals above.
  connect(stage, &StageController::frameChanged, this, [this] {
    if (isVisible()) refresh();
  });
  refresh();
}

void LiveEditStrip::refresh() {
  if (!designer_) return;
  const ShowDesigner& d = *designer_;
  const bool slide = d.liveScope() == ShowDesigner::LiveScope::slide;
  if (layoutScope_->isChecked() == slide) layoutScope_->setChecked(!slide);
  // The order of these two lines doesn't matter. Going from layout to slide, the line above has no
  // effect, as an exclusive group won't uncheck its checked button; checking the slide button here
  // releases the other one.
  if (slideScope_->isChecked() != slide) slideScope_->setChecked(slide);

  // The stored positions, not a drag's.
  const auto items = d.makeItems({});
  // Used as a pointer for the rest of the method, so the list it was picked from has to stay alive
  // in a local. Null means there is no element to show, and the hint takes the place of the
  // controls.
  const StageEdit::Item* item = StageControlRules::liveEditItem(items, d.primary(), d.selection());
  hint_->setVisible(!item);
  controls_->setVisible(item != nullptr);
  if (item) {
    const QString text = qs(StageControlRules::liveEditLabel(*item));
    if (info_->text() != text) info_->setText(text);
    const QString symbol = qs(StageEdit::icon(*item));
    // The symbol's name is kept as a property on the label, so that drawItemIcon() can repaint it
    // after a palette change, when no item is at hand. Comparing first avoids a new pixmap on
    // every frame.
    if (icon_->property("symbol").toString() != symbol) {
      icon_->setProperty("symbol", symbol);
      drawItemIcon();
    }
    // Left at their old values when there is no item; the buttons that read them are hidden then.
    locked_ = item->locked;
    hidden_ = item->hidden;
    lock_->setText(locked_ ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    hide_->setText(hidden_ ? QStringLiteral("Show") : QStringLiteral("Hide"));
  }
  const QUndoStack& undo = d.stage().undo();
  undo_->setEnabled(undo.canUndo());
  redo_->setEnabled(undo.canRedo());
}

// The selected element's symbol, in the text colour of where the strip is shown.
void LiveEditStrip::drawItemIcon() {
  // A property that was never set reads as an empty string, so a call before the first selection
  // draws nothing.
  const QString symbol = icon_->property("symbol").toString();
  if (symbol.isEmpty()) return;
  icon_->setPixmap(
      editorui::symbolIcon(symbol.toStdString(), icon_->palette().color(QPalette::WindowText), 14).pixmap(14, 14));
}

}  // namespace qv
