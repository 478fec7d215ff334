#pragma once

// Outside text (attendees', agents') shown by Qt widgets stays text: tooltips and labels would
// otherwise read it as markup and load the images it names.

#include <QString>

class QLabel;
class QMessageBox;
class QProgressDialog;
class QWidget;

namespace qv {

// A tooltip that shows `text` literally. It is markup: give widgets theirs with setPlainToolTip.
QString plainToolTip(const QString& text);
// Gives `widget` a tooltip that shows `text` literally, and `text` as typed as its accessible
// description (Qt would read the tooltip's markup out). A tooltip set later some other way
// takes the description back to Qt's (the tooltip itself).
void setPlainToolTip(QWidget* widget, const QString& text);
// A widget's tooltip as typed: what setPlainToolTip was given, otherwise the tooltip itself.
QString toolTipText(const QWidget* widget);
// Makes a label show its text literally.
void makePlain(QLabel* label);
// Gives a message box its text and informative text, both shown literally (Qt reads either as
// markup otherwise, and opens the links in the informative one).
void setPlainTexts(QMessageBox* box, const QString& text, const QString& informative = {});
// Gives a progress dialog a label that shows `text` literally.
void setPlainLabel(QProgressDialog* dialog, const QString& text);

}  // namespace qv
