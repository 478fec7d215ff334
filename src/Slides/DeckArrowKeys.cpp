/*
 * Turns key presses in the application into steps of the live deck. As an application-wide filter,
 * eventFilter() sees events before their receivers, rules out those that don't concern it and
 * passes the rest through keyCode() to handle(). The result of handle() decides whether the
 * receiver still gets the key.
 */
#include "Slides/DeckArrowKeys.h"

#include <QApplication>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "App/AppModel.h"
#include "Slides/DeckModel.h"
#include "UI/ViewModelEnv.h"

namespace qv::slides {

DeckArrowKeys::DeckArrowKeys(QWidget* parent) : QWidget(parent) {
  setFixedSize(0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  qApp->installEventFilter(this);
}

DeckArrowKeys::~DeckArrowKeys() {
  // The application object may already be gone by now, and qApp is null then.
  if (qApp) qApp->removeEventFilter(this);
}

std::uint16_t DeckArrowKeys::keyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left: return 123;
    case Qt::Key_Right: return 124;
    case Qt::Key_PageUp: return 116;
    case Qt::Key_PageDown: return 121;
    default: return 0;
  }
}

bool DeckArrowKeys::handle(std::uint16_t code, DeckModel& deck) {
  if (!deck.deck()) return false;
  if (code == 123 || code == 116) {
    deck.previous();
    return true;
  }
  if (code == 124 || code == 121) {
    deck.next();
    return true;
  }
  return false;
}

namespace {

bool typingTarget(const QWidget* focus) {
  return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
         qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
}

}  // namespace

bool DeckArrowKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target) return false;
  // Only while this view sits in a window, and only for that window's events.
  QWidget* mine = window();
  // window() returns the widget itself when it has no parent, which marks a view not placed in a
  // window.
  if (mine == this || target->window() != mine) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // These three can differ: the receiver of the key, the application's focus, and the focus this
  // window remembers.
  if (typingTarget(target) || typingTarget(QApplication::focusWidget()) || typingTarget(mine->focusWidget())) return false;
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  AppModel* model = viewModel(this);
  // While the program runs the stage steps it (and this deck with it), whatever the scene.
  if (!model || model->stageRunning()) return false;
  const std::uint16_t code = keyCode(key->key());
  if (!code) return false;
  return handle(code, model->deck());
}

}  // namespace qv::slides
