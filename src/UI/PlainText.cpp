#include "UI/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTextDocument>

namespace qv {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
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
