#pragma once

// The row of six align buttons of the designer's inspector: one element to the safe area, several
// to each other (the model decides from the selection).

#include <QWidget>

namespace qv {

class ShowDesigner;

class AlignButtons final : public QWidget {
  Q_OBJECT
 public:
  AlignButtons(ShowDesigner& designer, bool single, QWidget* parent = nullptr);
  // "ALIGN TO SAFE AREA" for one element, "ALIGN" for several.
  static const char* headingText(bool single);
};

}  // namespace qv
