#pragma once

// The desk's scene row: the show's four scenes (keys 1 to 4) and the blackout (B), each marked
// while it is on the program. Clicks go to the stage controller.

#include <functional>

#include <QPointer>

#include "Shared/Stage/StageElement.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Style/Buttons.h"

namespace qv {
class StageController;
namespace control {
class ModelBinding;
}
}  // namespace qv

namespace qv::desk {

class SceneButton : public ChipButton {
 public:
  SceneButton(const QString& icon, const QString& title, const QString& key, bool on, bool danger,
              std::function<void()> action, QWidget* parent = nullptr);
  void set(const QString& icon, const QString& title, bool on);
  QSize sizeHint() const override { return {90, 46}; }
  QSize minimumSizeHint() const override { return {56, 46}; }

 protected:
  void paintContent(QPainter& p, const QRectF& r, const style::StyleEnv& e) override;

 private:
  QString key_;
  bool danger_;
};

class DeskSceneRow : public style::StyledBox {
 public:
  explicit DeskSceneRow(QWidget* parent = nullptr);
  SceneButton* sceneButton(StageScene scene) const { return scenes_[int(scene)]; }
  SceneButton* blackoutButton() const { return blackout_; }
  void refresh();

 private:
  StageController* controller() const;
  control::ModelBinding* binding_;
  SceneButton* scenes_[4] = {};
  SceneButton* blackout_ = nullptr;
};

}  // namespace qv::desk
