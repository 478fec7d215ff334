#pragma once

// The designer's inspector column: the edited layout's section, a divider, then the section of
// the selection (several elements, or one element's geometry followed by its zone's style), or
// a hint. Rebuilt from the model after each change, keeping a focused field's focus and caret;
// a slider being dragged is left alone until it is released.

#include <QPointer>
#include <QScrollArea>
#include <string>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

class QColor;
class QVBoxLayout;

namespace qv {

class ZoneInspector final : public QScrollArea {
  Q_OBJECT
 public:
  ZoneInspector(ShowDesigner& designer, std::vector<std::string> langs, QWidget* parent = nullptr);

  // The style section's languages in the designer window.
  static const std::vector<std::string>& windowLanguages();
  // Rebuilds now (the model's changes ask for one on the next turn of the event loop).
  void rebuild();
  // The hex text a picked colour is stored as; none when it has no sRGB form.
  static std::optional<std::string> hexOf(const QColor& colour);

 private:
  void scheduleRebuild();
  QWidget* layoutSection(const StageLayout& layout);
  QWidget* zoneSection(const StageZone& zone);
  std::string frameKey() const;

  QPointer<ShowDesigner> designer_;
  std::vector<std::string> langs_;
  QWidget* body_ = nullptr;
  bool pending_ = false;
  std::string frameKey_;
};

}  // namespace qv
