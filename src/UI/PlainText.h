#pragma once

// Outside text (attendees', agents') shown by Qt widgets stays text: tooltips and labels would
// otherwise read it as markup and load the images it names.

#include <QString>

class QLabel;
class QMessageBox;
class QProgressDialog;

namespace qv {

// A tooltip that shows `text` literally.
QString plainToolTip(const QString& text);
// Makes a label show its text literally.
void makePlain(QLabel* label);
// Gives a message box its text and informative text, both shown literally (Qt reads either as
// markup otherwise, and opens the links in the informative one).
void setPlainTexts(QMessageBox* box, const QString& text, const QString& informative = {});
// Gives a progress dialog a label that shows `text` literally.
void setPlainLabel(QProgressDialog* dialog, const QString& text);

}  // namespace qv
