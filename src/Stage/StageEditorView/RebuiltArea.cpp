#include "Stage/StageEditorView/RebuiltArea.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "Stage/StageEditorView/EditorWidgets.h"
#include "UI/Style/KeyboardFocus.h"

namespace qv {

RebuiltArea::RebuiltArea(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void RebuiltArea::followOwnEdit(const std::function<void()>& edit) {
  const bool outer = !following_;
  following_ = true;
  edit();
  if (!outer) return;
  following_ = false;
  if (!std::exchange(followed_, false)) return;
  // In place it touches no widget the edit came from; a new body waits for the next turn.
  if (body_ && refreshInPlace()) return;
  scheduleRebuild();
}

void RebuiltArea::scheduleRebuild() {
  if (following_) {
    followed_ = true;
    return;
  }
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    // A slider under the pointer keeps its widget until it is let go. Only a held mouse button
    // holds a slider down, so the body's widgets are searched only then.
    if (body_ && QGuiApplication::mouseButtons() != Qt::NoButton) {
      for (auto* s : body_->findChildren<QSlider*>()) {
        if (s->isSliderDown()) {
          connect(s, &QSlider::sliderReleased, this, [this] { scheduleRebuild(); }, Qt::SingleShotConnection);
          return;
        }
      }
    }
    if (body_ && refreshInPlace()) return;
    rebuild();
  });
}

void RebuiltArea::rebuild() {
  QString focusName;
  int caret = -1;
  bool byKeyboard = false;
  if (QWidget* f = QApplication::focusWidget(); f && body_ && body_->isAncestorOf(f) && !f->objectName().isEmpty()) {
    focusName = f->objectName();
    byKeyboard = style::focusedByKeyboard(f);
    if (auto* edit = qobject_cast<QLineEdit*>(f)) caret = edit->cursorPosition();
  }
  const int scroll = verticalScrollBar()->value();
  QWidget* body = buildBody();
  QWidget* old = takeWidget();
  setWidget(body);
  body_ = body;
  if (old) {
    old->hide();
    old->deleteLater();
  }
  verticalScrollBar()->setValue(scroll);
  if (focusName.isEmpty()) return;
  if (auto* w = body->findChild<QWidget*>(focusName)) {
    // Held as the control it replaces was: a control Tabbed to keeps its mark and its Space.
    style::refocus(w, byKeyboard);
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && caret >= 0) {
      edit->deselect();
      edit->setCursorPosition(caret);
    }
  }
}

QWidget* paneBody(const QString& title, const QString& explanation, QWidget* actions, int maxWidth, int spacing,
                  QVBoxLayout** column) {
  auto* body = new QWidget;
  auto* outer = new QHBoxLayout(body);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* inner = new QWidget(body);
  inner->setMaximumWidth(maxWidth);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(spacing);
  auto* head = new QHBoxLayout;
  auto* t = new QLabel(title, inner);
  t->setObjectName(QStringLiteral("paneTitle"));
  QFont tf = t->font();
  tf.setPointSizeF(tf.pointSizeF() + 6);
  tf.setWeight(QFont::DemiBold);
  t->setFont(tf);
  head->addWidget(t);
  head->addStretch(1);
  if (actions) head->addWidget(actions);
  col->addLayout(head);
  col->addWidget(editorui::note(explanation, inner, 12));
  outer->addStretch(1);
  outer->addWidget(inner, 100);
  outer->addStretch(1);
  *column = col;
  return body;
}

}  // namespace qv
