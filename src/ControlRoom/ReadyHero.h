#pragma once

// The large card at the top of the Control room before going live: the next run's title and
// summary, the meetup name with its random-name button, the go-live button and bar, and the seven
// pre-flight checks.

#include <vector>

#include "ControlRoom/ControlRoomText.h"
#include "UI/Style/Surfaces.h"

class QBoxLayout;
class QLineEdit;

namespace qv {
class AppModel;
namespace style {
class PillButton;
class ListRowFrame;
class StyledButton;
}  // namespace style

namespace mainwin {
class GoLiveButton;
}

namespace control {

class ModelBinding;

class ReadyHero : public style::SurfaceBackground {
 public:
  explicit ReadyHero(QWidget* parent = nullptr);

  // The checks and summary of the model as it is now (none without a model).
  std::vector<PreflightCheck> checks() const;
  std::string meta() const;

  // What the card shows, for its tests.
  style::TextBlock* titleView() const { return title_; }
  style::TextBlock* metaView() const { return meta_; }
  QLineEdit* slugField() const { return slug_; }
  style::StyledButton* shuffleButton() const { return shuffle_; }
  style::PillButton* goLiveButton() const;
  const std::vector<style::ListRowFrame*>& checkRows() const { return rows_; }
  std::vector<style::TextBlock*> checkTexts() const { return rowTexts_; }
  // Where the control desk's go-live bar goes.
  style::StyledBox* goLiveBarSlot() const { return barSlot_; }

 protected:
  void restyle() override;

 private:
  void refresh();
  void buildRows();

  ModelBinding* binding_ = nullptr;
  style::StyledBox* left_;
  style::StyledBox* right_;
  style::TextBlock* title_;
  style::TextBlock* meta_;
  style::StyledBox* well_;
  QLineEdit* slug_;
  style::StyledButton* shuffle_;
  QBoxLayout* nameBox_ = nullptr;
  mainwin::GoLiveButton* goLive_ = nullptr;
  QWidget* bar_ = nullptr;
  style::StyledBox* barSlot_;
  style::StyledBox* rowsBox_;
  std::vector<style::ListRowFrame*> rows_;
  std::vector<style::TextBlock*> rowTexts_;
  std::vector<style::SymbolView*> rowIcons_;
  std::vector<style::SymbolView*> rowChevrons_;
  std::vector<PreflightCheck> shown_;
};

}  // namespace control
}  // namespace qv
