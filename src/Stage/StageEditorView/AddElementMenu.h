#pragma once

// The toolbar's "Add" menu: elements, the two overlays, zones bound to the show's sources, and
// adapting a templated layout to the output's aspect. Filled afresh each time it opens.

#include <QToolButton>
#include <string_view>

#include "Shared/Stage/SourceRecord.h"

namespace qv {

class ShowDesigner;

class AddElementMenu final : public QToolButton {
  Q_OBJECT
 public:
  explicit AddElementMenu(ShowDesigner& designer, QWidget* parent = nullptr);
  // Fills `menu` from the designer's current state.
  static void fill(QMenu& menu, ShowDesigner& designer);
  static std::string_view sourceSymbol(SourceRecord::Kind kind);
};

}  // namespace qv
