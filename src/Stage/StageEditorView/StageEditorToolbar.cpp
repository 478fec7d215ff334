/*
 * Builds a row of controls over a ShowDesigner and keeps them in step with it. A click calls the
 * designer or the undo stack directly and changes no other control itself. The change signals that
 * follow lead to refresh(), which rewrites the controls from the designer's state and then lets
 * fitZoom() choose between the zoom buttons and the zoom menu. The output, size and zoom controls
 * are made only when the designer is not in live mode at construction, so their pointers may stay
 * null and the shared code tests them. The custom-size popover writes and reads its numbers in the
 * same locale.
 */
#include "Stage/StageEditorView/StageEditorToolbar.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "Stage/StageController.h"
#include "Stage/StageEditorView/AddElementMenu.h"
#include "Stage/StageEditorView/EditorTexts.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StageEditorView/SelectionSections.h"

namespace qv {

using namespace editorui;

namespace {

QFrame* divider(QWidget* parent) {
  QFrame* f = separator(QFrame::VLine, parent);
  f->setFixedHeight(18);
  return f;
}

struct SafeChoice {
  const char* label;
  double inset;
};
// Insets are fractions, so 0.05 is the 5% of its label, and the two have to be changed together.
// The order here is the order in the menu.
constexpr SafeChoice kSafe[] = {{"Title safe (5%)", 0.05}, {"Action safe (3.5%)", 0.035}, {"None (LED wall)", 0}};

// There is no default case, so a compiler can warn about a kind that is added and not handled. The
// projector leaves the switch and takes the final return, which also serves values outside the
// enum.
std::string_view outputSymbol(StageOutputConfig::Kind kind) {
  switch (kind) {
    case StageOutputConfig::Kind::stream: return "dot.radiowaves.left.and.right";
    case StageOutputConfig::Kind::recording: return "record.circle";
    case StageOutputConfig::Kind::projector: break;
  }
  return "rectangle.on.rectangle";
}

// The button shows only an icon, so the tip doubles as the name that screen readers get. The
// caller connects toggled itself.
QToolButton* toggle(std::string_view symbol, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setCheckable(true);
  setSymbolIcon(b, symbol);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  return b;
}

}  // namespace

QString StageEditorToolbar::undoTip(const QString& action) { return "Undo " + action + " (" + chord("\u2318Z") + ")"; }

StageEditorToolbar::StageEditorToolbar(ShowDesigner& designer, QWidget* parent)
    : QWidget(parent), designer_(&designer) {
  setObjectName(QStringLiteral("stageEditorToolbar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new AddElementMenu(designer, this));
  row->addWidget(divider(this));
  // The lambdas below hold this guarded pointer by value. It turns null when the designer is
  // destroyed, and the controls that test it then do nothing.
  QPointer<ShowDesigner> d(&designer);
  // Live mode is read once, here. A later change of mode neither adds nor removes these controls.
  if (!designer.liveMode()) {
    output_ = new QComboBox(this);
    output_->setObjectName(QStringLiteral("outputPicker"));
    output_->setAccessibleName(QStringLiteral("Output"));
    output_->setToolTip(QStringLiteral("The output you design on: its size, shape and safe area"));
    output_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes only from a choice by the user, so the setCurrentIndex in refresh() can't
    // select an output by itself. The item's data holds the output's id as text, and text that
    // doesn't parse is ignored.
    connect(output_, &QComboBox::activated, this, [this, d](int index) {
      if (!d) return;
      if (auto id = Uuid::parse(output_->itemData(index).toString().toStdString())) d->selectOutput(*id);
    });
    row->addWidget(output_);

    size_ = new QToolButton(this);
    size_->setObjectName(QStringLiteral("canvasSizeMenu"));
    size_->setToolTip(QStringLiteral("Canvas size and aspect of this output (projectors still render at the display's native size)"));
    size_->setPopupMode(QToolButton::InstantPopup);
    sizeMenu_ = new QMenu(size_);
    size_->setMenu(sizeMenu_);
    // Filled anew at each opening, so the check mark in the safe-area submenu matches the output
    // designed for at that moment.
    connect(sizeMenu_, &QMenu::aboutToShow, this, [this] { fillSizeMenu(); });
    row->addWidget(size_);
    row->addWidget(divider(this));

    auto zoomButton = [this](const QString& text, const QString& tip, std::function<void()> act) {
      auto* b = new QToolButton(this);
      b->setText(text);
      b->setToolTip(tip);
      b->setAutoRaise(true);
      connect(b, &QToolButton::clicked, this, [act = std::move(act)] { act(); });
      return b;
    };
    zoomRow_ = new QWidget(this);
    zoomRow_->setObjectName(QStringLiteral("zoomRow"));
    auto* zoom = new QHBoxLayout(zoomRow_);
    zoom->setContentsMargins(0, 0, 0, 0);
    zoom->setSpacing(2);
    zoom->addWidget(zoomButton("Fit", "Fit the canvas in the window (" + chord("\u23180") + ")", [d] { if (d) d->zoomFit(); }));
    zoom->addWidget(zoomButton("Fill", "Fill the window", [d] { if (d) d->zoomFill(); }));
    // Sets the zoom and also takes the pan back to zero, so an earlier pan doesn't remain at 100%.
    zoom->addWidget(zoomButton("100%", "One output pixel per point (" + chord("\u23181") + ")", [d] {
      if (!d) return;
      d->setZoomValue(1.0);
      d->setPan({0, 0});
    }));
    // Reads d without testing it, so call it only after a test of d, as the zoom steps do.
    auto current = [d] { return EditorTexts::currentZoom(d->zoom(), d->lastScale()); };
    zoom->addWidget(symbolButton("minus.magnifyingglass", "Zoom out (" + chord("\u2318\u2212") + ")",
                                 [d, current] { if (d) d->setZoom(EditorTexts::zoomStepDown(current())); }, this));
    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("zoomPercent"));
    percent_->setFixedWidth(46);
    percent_->setAlignment(Qt::AlignCenter);
    zoom->addWidget(percent_);
    zoom->addWidget(symbolButton("plus.magnifyingglass", "Zoom in (" + chord("\u2318+") + ")",
                                 [d, current] { if (d) d->setZoom(EditorTexts::zoomStepUp(current())); }, this));
    row->addWidget(zoomRow_);

    // The same commands as one menu, for a row too narrow for the buttons.
    zoomMenu_ = new QToolButton(this);
    zoomMenu_->setObjectName(QStringLiteral("zoomMenu"));
    zoomMenu_->setAutoRaise(true);
    zoomMenu_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(zoomMenu_);
    connect(menu->addAction("Fit (" + chord("\u23180") + ")"), &QAction::triggered, this, [d] { if (d) d->zoomFit(); });
    connect(menu->addAction(QStringLiteral("Fill")), &QAction::triggered, this, [d] { if (d) d->zoomFill(); });
    connect(menu->addAction("100% (" + chord("\u23181") + ")"), &QAction::triggered, this, [d] {
      if (!d) return;
      d->setZoomValue(1.0);
      d->setPan({0, 0});
    });
    menu->addSeparator();
    connect(menu->addAction("Zoom in (" + chord("\u2318+") + ")"), &QAction::triggered, this,
            [d, current] { if (d) d->setZoom(EditorTexts::zoomStepUp(current())); });
    connect(menu->addAction("Zoom out (" + chord("\u2318\u2212") + ")"), &QAction::triggered, this,
            [d, current] { if (d) d->setZoom(EditorTexts::zoomStepDown(current())); });
    zoomMenu_->setMenu(menu);
    // The buttons show first. fitZoom() swaps the two, so exactly one of them is unhidden at a
    // time.
    zoomMenu_->hide();
    row->addWidget(zoomMenu_);
    row->addWidget(divider(this));
  }
  guides_ = toggle("rectangle.dashed", "Safe-area guide", this);
  guides_->setObjectName(QStringLiteral("guidesToggle"));
  connect(guides_, &QToolButton::toggled, this, [d](bool on) { if (d) d->setGuides(on); });
  snapping_ = toggle("dot.squareshape.split.2x2",
                     "Snap to edges, centres, safe area and other elements (hold Ctrl while dragging to place freely)", this);
  snapping_->setObjectName(QStringLiteral("snappingToggle"));
  connect(snapping_, &QToolButton::toggled, this, [d](bool on) { if (d) d->setSnapping(on); });
  QUndoStack* stack = &designer.stage().undo();
  undo_ = symbolButton("arrow.uturn.backward", undoTip({}), [stack] { stack->undo(); }, this);
  undo_->setObjectName(QStringLiteral("undoButton"));
  redo_ = symbolButton("arrow.uturn.forward", "Redo (" + chord("\u21E7\u2318Z") + ")", [stack] { stack->redo(); }, this);
  redo_->setObjectName(QStringLiteral("redoButton"));
  for (QWidget* w : {static_cast<QWidget*>(guides_), static_cast<QWidget*>(snapping_), static_cast<QWidget*>(undo_),
                     static_cast<QWidget*>(redo_)}) {
    row->addWidget(w);
  }
  row->addStretch(1);

  // The custom-size popover.
  custom_ = new QFrame(this, Qt::Popup);
  // As a Qt::Popup this is a window of its own that closes on a click outside it, while the
  // toolbar still owns it as its parent.
  custom_->setObjectName(QStringLiteral("customSize"));
  static_cast<QFrame*>(custom_)->setFrameShape(QFrame::StyledPanel);
  auto* col = new QVBoxLayout(custom_);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(10);
  auto* headline = new QLabel(QStringLiteral("Custom canvas size"), custom_);
  QFont hf = headline->font();
  hf.setWeight(QFont::DemiBold);
  headline->setFont(hf);
  col->addWidget(headline);
  auto side = [this](const QString& name) {
    auto* f = new QLineEdit(custom_);
    f->setObjectName(name);
    f->setAccessibleName(name);
    f->setPlaceholderText(name);
    f->setFixedWidth(80);
    return f;
  };
  w_ = side("Width");
  h_ = side("Height");
  auto* px = note("px", custom_);
  col->addWidget(editorui::row({w_, new QLabel(QStringLiteral("\u00D7"), custom_), h_, px}));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), custom_);
  auto* apply = new QPushButton(QStringLiteral("Apply"), custom_);
  apply->setObjectName(QStringLiteral("applySize"));
  apply->setDefault(true);
  connect(cancel, &QPushButton::clicked, custom_, &QWidget::hide);
  connect(apply, &QPushButton::clicked, this, [this] { applyCustomSize(); });
  // The popover is a plain frame and not a QDialog, so Return in a field applies the size through
  // these two connections.
  connect(w_, &QLineEdit::returnPressed, this, [this] { applyCustomSize(); });
  connect(h_, &QLineEdit::returnPressed, this, [this] { applyCustomSize(); });
  col->addWidget(editorui::row({nullptr, cancel, apply}, 6, false));

  // The loop needs signals of one type, since their pointers share one list. A signal with other
  // arguments needs its own connect.
  for (auto signal : {&ShowDesigner::targetOutputChanged, &ShowDesigner::zoomChanged, &ShowDesigner::lastScaleChanged,
                      &ShowDesigner::guidesChanged, &ShowDesigner::snappingChanged}) {
    connect(&designer, signal, this, [this] { refresh(); });
  }
  connect(&designer.stage(), &StageController::showChanged, this, [this] { refresh(); });
  connect(stack, &QUndoStack::indexChanged, this, [this] { refresh(); });
  connect(stack, &QUndoStack::cleanChanged, this, [this] { refresh(); });
  // The signals report only later changes, so the first state has to be read here.
  refresh();
}

void StageEditorToolbar::refresh() {
  if (!designer_) return;
  ShowDesigner& d = *designer_;
  const auto target = d.target();
  if (output_) {
    const QSignalBlocker block(output_);
    // The entries are made again only when the outputs' names, kinds or order changed.
    std::string key;
    if (const auto& show = d.stage().show()) {
      // One line per output: id, kind as a digit, name. A rename, a new kind or a swap of two
      // outputs changes the key, while other edits to the show leave the entries alone.
      for (const auto& o : show->outputs) key += o.id.string() + char('0' + static_cast<int>(o.kind)) + o.name + '\n';
    }
    // The count test also covers the first run, when an empty key equals the stored one. When the
    // show closes, the key becomes empty and the old entries are cleared.
    if (key != outputsKey_ || output_->count() == 0) {
      outputsKey_ = std::move(key);
      output_->clear();
      if (const auto& show = d.stage().show()) {
        for (const auto& o : show->outputs) {
          addSymbolItem(output_, outputSymbol(o.kind), qs(o.name), qs(o.id.string()));
        }
      }
    }
    // findData gives -1 when the target isn't among the entries, which leaves the box with nothing
    // selected.
    output_->setCurrentIndex(output_->findData(qs(target.id.string())));
  }
  if (size_) {
    size_->setText(qs(EditorTexts::sizeTitle(target.width, target.height, d.aspect())));
    size_->setMinimumWidth(size_->fontMetrics().horizontalAdvance(size_->text()) + 34);
  }
  const QString percent = qs(EditorTexts::zoomPercent(EditorTexts::currentZoom(d.zoom(), d.lastScale())));
  if (percent_) percent_->setText(percent);
  if (zoomMenu_) zoomMenu_->setText(percent);
  {
    // setChecked emits toggled, which would call the designer's setters from inside its own change
    // signal. The blockers last to the end of this scope.
    const QSignalBlocker a(guides_), b(snapping_);
    guides_->setChecked(d.guides());
    snapping_->setChecked(d.snapping());
  }
  const QUndoStack& stack = d.stage().undo();
  undo_->setEnabled(stack.canUndo());
  undo_->setToolTip(undoTip(stack.undoText()));
  redo_->setEnabled(stack.canRedo());
  // Comes last because the new texts can change the row's width.
  fitZoom();
}

// Until the first call the width is -1 and fitZoom() leaves the buttons showing.
void StageEditorToolbar::setAvailableWidth(int width) {
  if (available_ == width) return;
  available_ = width;
  fitZoom();
}

void StageEditorToolbar::fitZoom() {
  if (!zoomRow_ || !zoomMenu_ || available_ < 0) return;
  // The row's natural width with the buttons shown, whichever of the two is showing now.
  QWidget* shown = zoomRow_->isHidden() ? static_cast<QWidget*>(zoomMenu_) : zoomRow_;
  // Takes out the control now showing and puts the buttons in, so the result is the same in both
  // states and the row doesn't flip back and forth. With a hint of 700, a menu of 60 and buttons
  // of 200 it gives 840; at 800 available, the menu stays.
  const int withButtons = sizeHint().width() - shown->sizeHint().width() + zoomRow_->sizeHint().width();
  const bool fits = withButtons <= available_;
  // isHidden tells whether the widget itself was hidden, even while the toolbar isn't on screen
  // yet; isVisible would be false then.
  if (fits == !zoomRow_->isHidden()) return;
  zoomRow_->setVisible(fits);
  zoomMenu_->setVisible(!fits);
}

void StageEditorToolbar::fillSizeMenu() {
  sizeMenu_->clear();
  if (!designer_) return;
  QPointer<ShowDesigner> d(designer_);
  // Relies on the presets counting up from 0 without gaps and on hd720 being the last; one placed
  // after it would not be listed.
  for (int i = 0; i <= static_cast<int>(StageCanvasPreset::hd720); ++i) {
    const auto preset = static_cast<StageCanvasPreset>(i);
    const auto w = qv::width(preset), h = qv::height(preset);
    QAction* a = sizeMenu_->addAction(qs(qv::label(preset)));
    connect(a, &QAction::triggered, this, [d, w, h] { if (d) d->setCanvasSize(w, h); });
  }
  sizeMenu_->addSeparator();
  connect(sizeMenu_->addAction(QStringLiteral("Custom size\u2026")), &QAction::triggered, this,
          [this] { openCustomSize(); });
  sizeMenu_->addSeparator();
  QMenu* safe = sizeMenu_->addMenu(QStringLiteral("Safe area"));
  // An action group is exclusive by default, so at most one inset is checked. A safe area that
  // equals none of the choices leaves them all unchecked.
  auto* group = new QActionGroup(safe);
  const SafeArea current = designer_->target().safeArea;
  for (const auto& c : kSafe) {
    QAction* a = safe->addAction(QString::fromUtf8(c.label));
    a->setCheckable(true);
    a->setActionGroup(group);
    const SafeArea value = SafeArea::uniform(c.inset);
    a->setChecked(current == value);
    connect(a, &QAction::triggered, this, [d, value] { if (d) d->setSafeArea(value); });
  }
}

void StageEditorToolbar::openCustomSize() {
  if (!designer_) return;
  const auto target = designer_->target();
  const QLocale l = numberLocale();
  w_->setText(l.toString(static_cast<qlonglong>(target.width)));
  h_->setText(l.toString(static_cast<qlonglong>(target.height)));
  custom_->adjustSize();
  // Opens under the size button, or under the toolbar when live mode left that button out. The
  // popover is a window, so it needs global coordinates.
  const QPoint at = size_ ? size_->mapToGlobal(QPoint(0, size_->height())) : mapToGlobal(QPoint(0, height()));
  custom_->move(at);
  custom_->show();
  w_->setFocus();
  w_->selectAll();
}

void StageEditorToolbar::applyCustomSize() {
  if (!designer_) return;
  const QLocale l = numberLocale();
  bool okW = false, okH = false;
  const qlonglong w = l.toLongLong(w_->text().trimmed(), &okW);
  const qlonglong h = l.toLongLong(h_->text().trimmed(), &okH);
  // The popover closes even when a field can't be read; the canvas size then stays as it was.
  custom_->hide();
  if (!okW || !okH) return;
  // The sides are read as 64-bit numbers, so a large entry such as 100000 still parses and reaches
  // the clamp.
  designer_->setCanvasSize(EditorTexts::clampSide(w), EditorTexts::clampSide(h));
}

}  // namespace qv
