#pragma once

// Outside text (attendees', agents') shown by Qt widgets stays text: tooltips and labels would
// otherwise read it as markup and load the images it names.

#include <QString>

class QLabel;

namespace qv {

// A tooltip that shows `text` literally.
QString plainToolTip(const QString& text);
// Makes a label show its text literally.
void makePlain(QLabel* label);

}  // namespace qv
