#pragma once

// The window under the menu-bar icon: before a session the meetup name and "Go live"; while live
// the room's state, the latest transcript line, six panel toggles, the microphone and "End"; in
// both the main window, Settings and "Quit". It keeps nothing: it reads the model and acts
// through it and the panel manager.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "UI/Style/Buttons.h"

namespace qv {
class AppModel;
namespace control {
class ModelBinding;
}
namespace style {
class BigField;
class LevelMeter;
class PillButton;
}  // namespace style
}  // namespace qv

namespace qv {

// One panel toggle of the window.
class PanelTile : public style::StyledButton {
 public:
  PanelTile(const QString& symbol, const QString& label, std::optional<QString> keys, QWidget* parent = nullptr);
  void setOn(bool on);
  bool on() const { return on_; }
  QSize sizeHint() const override { return {100, 52}; }
  QSize minimumSizeHint() const override { return {10, 52}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_, label_;
  std::optional<QString> keys_;
  bool on_ = false;
};

class MenuView : public style::StyledBox {
 public:
  // `openMain` and `openSettings` open those windows (the application's scenes).
  MenuView(std::function<void()> openMain, std::function<void()> openSettings, QWidget* parent = nullptr);

  QString titleText() const;
  QString subtitleText() const;
  QString hintText() const;
  style::PillButton* goLiveButton() const { return goLive_; }
  style::BigField* nameField() const { return field_; }
  PanelTile* tile(const std::string& panel) const;
  style::PillButton* micButton() const { return mic_; }
  style::PillButton* endButton() const { return end_; }
  style::PillButton* quitButton() const { return quit_; }
  bool showsTimer() const { return timer_ != nullptr; }
  QString timerText() const;
  QString transcriptText() const;

  // The quit command: a live session ends in full; otherwise only a link kept for the recap goes.
  static void quit(AppModel& model);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 private:
  std::string shapeKey() const;
  void refresh();
  void rebuild();

  std::function<void()> openMain_, openSettings_;
  control::ModelBinding* binding_;
  std::string builtKey_;
  style::TextBlock* title_ = nullptr;
  style::TextBlock* subtitle_ = nullptr;
  style::TextBlock* hint_ = nullptr;
  style::TextBlock* timer_ = nullptr;
  style::TextBlock* segment_ = nullptr;
  style::TextBlock* transcript_ = nullptr;
  style::LevelMeter* meter_ = nullptr;
  style::BigField* field_ = nullptr;
  style::PillButton* goLive_ = nullptr;
  style::PillButton* mic_ = nullptr;
  style::PillButton* end_ = nullptr;
  style::PillButton* quit_ = nullptr;
  std::vector<std::pair<std::string, PanelTile*>> tiles_;
};

}  // namespace qv
