#pragma once

// Where the program goes: with overlay windows, a switchboard of the floating presenter windows
// (one tile per panel, open or closed); with a program output, a line saying that one output
// carries everything. Both end with the stage control and stream output buttons.

#include <optional>
#include <string>
#include <vector>

#include "ControlRoom/RebuiltCard.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class PillButton;
}

namespace control {

class ModelBinding;

struct PanelEntry {
  std::string id;
  QString title;
  QString symbol;
  std::optional<QString> shortcut;
};

// The eight floating panels the Control room lists, in their order.
const std::vector<PanelEntry>& floatingPanels();

// One panel's tile: its symbol, title and open state; a click opens or closes the panel.
class PanelTile : public style::StyledButton {
 public:
  PanelTile(PanelEntry entry, bool open, QWidget* parent = nullptr);
  const PanelEntry& entry() const { return entry_; }
  bool open() const { return open_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PanelEntry entry_;
  bool open_;
};

class OutputsCard : public RebuiltCard {
 public:
  explicit OutputsCard(std::vector<PanelEntry> panels, QWidget* parent = nullptr);

  QString subtitle() const { return sub_; }
  const std::vector<PanelTile*>& tiles() const { return tiles_; }
  // The explanation of program mode, or the not-live note under the tiles (empty: none).
  QString noteText() const { return note_; }
  style::PillButton* stageControlButton() const { return control_; }
  style::PillButton* streamButton() const { return stream_; }

 protected:
  void restyle() override;

 private:
  void refresh() override;
  void updateButtons();

  std::vector<PanelEntry> panels_;
  QString sub_, note_;
  std::vector<PanelTile*> tiles_;
  style::PillButton* control_ = nullptr;
  style::PillButton* stream_ = nullptr;
};

}  // namespace control
}  // namespace qv
