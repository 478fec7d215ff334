/*
 * Supplies the rebuilding page body and the small widget helpers that the Prepare pages are made
 * from. Change signals lead to scheduleRebuild(), whose zero timer gathers a burst of them into
 * one rebuildNow() on a later turn of the event loop. That call compares the subclass's key with
 * the last one built, then empties the column and has the subclass fill it through build().
 */
#include "UI/Main/PreparePage.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Shared/Foundation/QtText.h"
#include "App/Workspace.h"
#include "Prep/PrepareRules.h"
#include "UI/Style/Page.h"

namespace qv::prepare {

using namespace style;

PageBody::PageBody(AppModel& model, Workspace* ws, QWidget* parent)
    : StyledBox(parent), model_(model), ws_(ws), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] { rebuildNow(); });
  column_ = vbox(0);
  column_->setContentsMargins(0, 0, 0, 0);
  // The first build has to wait for the timer: build() is pure virtual, and the subclass does not
  // exist yet while this constructor runs.
  scheduleRebuild();
}

void PageBody::scheduleRebuild() {
  if (!timer_->isActive()) timer_->start();
}

void PageBody::rebuildNow() {
  // A direct call also cancels the pending one, so the same change is not built twice.
  timer_->stop();
  // A body without a key is always rebuilt. With one, an equal key ends here, which is how
  // markShown() spares a field being typed into; restyle() clears the stored key to force its way
  // past.
  if (auto key = shownKey()) {
    if (built_ && *built_ == *key) return;
  }
  built_ = shownKey();
  // The field being typed in comes back focused, its cursor where it was.
  QString focusName;
  int cursor = -1;
  if (auto* f = qobject_cast<QLineEdit*>(QApplication::focusWidget()); f && isAncestorOf(f) && !f->objectName().isEmpty()) {
    focusName = f->objectName();
    cursor = f->cursorPosition();
  } else if (auto* t = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
             t && isAncestorOf(t) && !t->objectName().isEmpty()) {
    focusName = t->objectName();
    cursor = t->textCursor().position();
  }
  // Must come before the clearing, which would otherwise take the parts a subclass wants to keep.
  keepParts(column_);
  clearLayout(column_);
  column_->setSpacing(int(st().gap));
  build(column_);
  if (!focusName.isEmpty()) {
    for (auto* f : findChildren<QLineEdit*>(focusName)) {
      if (f->isHidden()) continue;
      f->setFocus();
      f->setCursorPosition(cursor);
      break;
    }
    for (auto* t : findChildren<QPlainTextEdit*>(focusName)) {
      if (t->isHidden()) continue;
      t->setFocus();
      QTextCursor c = t->textCursor();
      // The new text may be shorter than the old one, so the position is capped: 40 in a text of
      // 25 characters becomes 25.
      c.setPosition(std::min(cursor, int(t->toPlainText().size())));
      t->setTextCursor(c);
      break;
    }
  }
  updateGeometry();
}

QSpinBox* minutesStepper(double minutes, int top, std::function<void(double)> set) {
  auto* spin = new QSpinBox();
  spin->setRange(1, top);
  spin->setSingleStep(1);
  spin->setValue(int(std::clamp<std::int64_t>(wholeMinutes(minutes), 1, top)));
  spin->setSuffix(" min");
  spin->setAlignment(Qt::AlignRight);
  spin->setFixedWidth(80);
  spin->setKeyboardTracking(false);
  // Whole-minute steps from the stored value, which may hold a fraction.
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin, minutes, set, top](int v) mutable {
    // The change is applied to the stored value, not replaced by the shown one: stepping up by one
    // from 7.5 stores 8.5, if top allows it. The lambda is mutable so that the next step starts
    // from that result.
    const double step = v - std::clamp<double>(double(wholeMinutes(minutes)), 1, top);
    minutes = std::clamp(minutes + step, 1.0, double(top));
    set(minutes);
  });
  return spin;
}

TextBlock* smallText(const QString& text, ColorToken AppStyle::*color, int maxLines) {
  auto* b = new TextBlock(text);
  b->setFont([](const StyleEnv& e) { return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)); });
  b->setColor([color](const StyleEnv& e) { return e.color(e.appStyle->*color); });
  b->setMaxLines(maxLines);
  return b;
}

TextBlock* bodyText(const QString& text, ColorToken AppStyle::*color, bool semibold, int maxLines) {
  auto* b = new TextBlock(text);
  b->setFont([semibold](const StyleEnv& e) {
    return FontSpec::system(e.appStyle->bodySize, semibold ? FontWeight::semibold : FontWeight::regular);
  });
  b->setColor([color](const StyleEnv& e) { return e.color(e.appStyle->*color); });
  b->setMaxLines(maxLines);
  return b;
}

QWidget* prepareScaffold(const QString& title, const QString& subtitle, bool scrolls, QWidget* trailing,
                         QWidget* content) {
  return new PageScaffold("Prepare \u00B7 this talk", title, subtitle, scrolls, 880, trailing, content);
}

}  // namespace qv::prepare
