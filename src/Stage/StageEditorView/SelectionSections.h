#pragma once

// The inspector's sections for the selection: one element (name, order, duplicate, delete, its
// place in pixels and percent of the canvas, flags, reset, align) or several (count, names,
// align, distribute, order, lock, hide, reset). Built from the stored layout, not a drag.

#include <QWidget>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

namespace qv {

class ElementGeometrySection final : public QWidget {
  Q_OBJECT
 public:
  ElementGeometrySection(ShowDesigner& designer, ShowDesigner::Item item, QWidget* parent = nullptr);
};

class MultiSelectionSection final : public QWidget {
  Q_OBJECT
 public:
  explicit MultiSelectionSection(ShowDesigner& designer, QWidget* parent = nullptr);
  // The selected items of the edited layout, in item order.
  static std::vector<ShowDesigner::Item> selected(const ShowDesigner& designer);
};

// A Linux chord text of the design's glyphs ("⌘D" → "Ctrl+D").
QString chord(std::string_view glyphs);

}  // namespace qv
