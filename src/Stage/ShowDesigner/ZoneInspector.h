#pragma once

// The designer's inspector column: the edited layout's section, a divider, then the section of
// the selection (several elements, or one element's geometry followed by its zone's style), or
// a hint. Rebuilt from the model after each change, keeping a focused field's focus and caret;
// a slider being dragged is left alone until it is released.

#include <QPointer>
#include <string>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/RebuiltArea.h"

class QColor;
class QVBoxLayout;

namespace qv {

class ZoneInspector final : public RebuiltArea {
  Q_OBJECT
 public:
  ZoneInspector(ShowDesigner& designer, std::vector<std::string> langs, QWidget* parent = nullptr);

  // The style section's languages in the designer window.
  static const std::vector<std::string>& windowLanguages();
  // The hex text a picked colour is stored as; none when it has no sRGB form.
  static std::optional<std::string> hexOf(const QColor& colour);

 protected:
  QWidget* buildBody() override;
  bool refreshInPlace() override;

 private:
  // Everything the body is built from; a body built from equal values is the same body. The
  // elements and the selected zone follow from the layout, the overlays, the canvas and the
  // selection, so those are what is kept.
  struct Shown {
    std::optional<StageLayout> layout;
    std::optional<Uuid> defaultLayout, defaultStreamLayout;
    std::size_t layoutCount = 0;
    std::vector<SlideLayoutOverride> slideLayouts;
    SharedVector<SourceRecord> sources;
    std::string frameKey;
    std::set<Uuid> selection;
    std::optional<Uuid> primary;
    StageOverlays overlays;
    StageSize canvas;
    SafeArea safeArea;
    bool operator==(const Shown&) const = default;
  };
  Shown shown() const;

  QWidget* layoutSection(const StageLayout& layout);
  QWidget* zoneSection(const StageZone& zone);
  std::string frameKey() const;

  QPointer<ShowDesigner> designer_;
  std::vector<std::string> langs_;
  std::string frameKey_;
  std::optional<Shown> built_;
  // The body's two text fields that a keystroke keeps, found without searching the body.
  QPointer<QLineEdit> nameField_;
  QPointer<QLineEdit> linesField_;
};

}  // namespace qv
