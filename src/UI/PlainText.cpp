#include "UI/PlainText.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace qv {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

namespace {

// What setPlainToolTip was given, kept on the widget while its tooltip is that one.
constexpr const char* kTypedToolTip = "qvTypedToolTip";

// Drops the description setPlainToolTip gave once the tooltip is set some other way, so what is
// read out never lags behind what is shown.
class TypedToolTipWatch : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTipChange || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    const QVariant typed = w->property(kTypedToolTip);
    if (typed.isValid() && w->toolTip() != plainToolTip(typed.toString())) {
      w->setProperty(kTypedToolTip, QVariant());
      w->setAccessibleDescription({});
      w->removeEventFilter(this);
    }
    return false;
  }
};

TypedToolTipWatch* typedToolTipWatch() {
  static auto* watch = new TypedToolTipWatch;  // watches widgets as long as the program runs
  return watch;
}

}  // namespace

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setProperty(kTypedToolTip, text);
  widget->installEventFilter(typedToolTipWatch());
  widget->setToolTip(plainToolTip(text));
  widget->setAccessibleDescription(text);
}

QString toolTipText(const QWidget* widget) {
  const QVariant typed = widget->property(kTypedToolTip);
  return typed.isValid() ? typed.toString() : widget->toolTip();
}

void makePlain(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void setPlainTexts(QMessageBox* box, const QString& text, const QString& informative) {
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  if (informative.isEmpty()) {
    box->setInformativeText({});
    return;
  }
  // The informative label is made on first use with Qt's automatic format: make it with a text
  // that is plain either way, then switch it before the real text goes in.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (!label) {
    box->setInformativeText(QStringLiteral(" "));
    label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  }
  if (label) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
  box->setInformativeText(informative);
}

void setPlainLabel(QProgressDialog* dialog, const QString& text) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  dialog->setLabel(label);
}

}  // namespace qv
