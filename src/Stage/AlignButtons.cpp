/*
 * Builds a heading above a row of six icon buttons, one per alignment, each of which passes its
 * alignment to the designer when clicked.
 */
#include "Stage/AlignButtons.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/EditorWidgets.h"

namespace qv {

const char* AlignButtons::headingText(bool single) { return single ? "ALIGN TO SAFE AREA" : "ALIGN"; }

AlignButtons::AlignButtons(ShowDesigner& designer, bool single, QWidget* parent) : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(editorui::heading(headingText(single), this, 10));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  // The buttons may outlive the designer; QPointer turns null when it is destroyed, and a click
  // then does nothing.
  QPointer<ShowDesigner> model(&designer);
  for (auto a : {StageEdit::Align::left, StageEdit::Align::hCenter, StageEdit::Align::right, StageEdit::Align::top,
                 StageEdit::Align::vCenter, StageEdit::Align::bottom}) {
    auto* b = new QToolButton(this);
    editorui::setSymbolIcon(b, StageEdit::symbolName(a));
    b->setFixedSize(30, 24);
    const QString tip = qs(StageEdit::displayName(a));
    b->setToolTip(tip);
    // The button shows only an icon, so screen readers need the name as text.
    b->setAccessibleName(tip);
    connect(b, &QToolButton::clicked, this, [model, a] {
      if (model) model->align(a);
    });
    buttons->addWidget(b);
  }
  // Takes up the spare width, keeping the buttons together at the leading edge.
  buttons->addStretch(1);
  col->addLayout(buttons);
}

}  // namespace qv
