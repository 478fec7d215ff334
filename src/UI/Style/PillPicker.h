#pragma once

// The style-aware segmented control: equal segments on a track in native, studio and aurora;
// flat underlined tabs in signal and editorial.

#include <functional>
#include <optional>
#include <vector>

#include "UI/Style/Buttons.h"

namespace qv::style {

class PillPicker : public StyledBox {
  Q_OBJECT
 public:
  struct Option {
    QString id;
    QString label;
    std::optional<QString> icon;
  };

  PillPicker(std::vector<Option> options, QString selection, QWidget* parent = nullptr);

  const QString& selection() const { return selection_; }
  void setSelection(const QString& id);
  // Called when a click changes the selection.
  std::function<void(const QString&)> onSelect;

  static bool segmented(AppStyleID id) {
    return id == AppStyleID::native || id == AppStyleID::studio || id == AppStyleID::aurora;
  }
  static double spacingFor(AppStyleID id);
  static double paddingFor(AppStyleID id);
  static double segmentMinHeight(AppStyleID id) { return id == AppStyleID::studio ? 22 : 26; }
  static FontSpec segmentFont(const AppStyle& s, bool selected);
  static double segmentTracking(AppStyleID id);

  int segmentCount() const { return static_cast<int>(segments_.size()); }
  QWidget* segment(int i) const;
  QSize sizeHint() const override;
  // The least width at which every label is whole (segments at their own widths).
  int wholeWidth() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void restyle() override;

 private:
  class Segment;
  void relayout();
  std::vector<Option> options_;
  QString selection_;
  std::vector<Segment*> segments_;
};

}  // namespace qv::style
