#pragma once

// The row of audience figures while live: attendees, visible questions, pending matches, the
// audience languages and the poll activity. Ruled figures in most styles, glass tiles with a
// language bar in aurora.

#include <vector>

#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StatBlock;
}

namespace control {

class ModelBinding;

class StatsStrip : public style::StyledBox {
 public:
  explicit StatsStrip(QWidget* parent = nullptr);

  // The figures' values and labels as shown, for its tests.
  std::vector<std::pair<QString, QString>> figures() const;

 protected:
  void restyle() override;

 private:
  void build();
  void refresh();

  ModelBinding* binding_ = nullptr;
  std::optional<style::AppStyleID> built_;
  QWidget* body_ = nullptr;
  std::vector<style::StatBlock*> blocks_;
  std::vector<QString> labels_;
  QWidget* bar_ = nullptr;
  style::TextBlock* codes_ = nullptr;
};

}  // namespace control
}  // namespace qv
