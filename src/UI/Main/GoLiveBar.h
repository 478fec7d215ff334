#pragma once

// The go-live bar: the program mode (full show, selected elements, overlay windows), a chip per
// element that goes live, and the display menu that decides where the program output goes. Full
// form on the Control room's ready screen, compact inside the control desk. It keeps nothing:
// it reads the model and the stage, and changes them through the model.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "Shared/Stage/StageElement.h"
#include "UI/Style/Buttons.h"

class QMenu;

namespace qv {
class AppModel;
class StageController;
namespace control {
class ModelBinding;
}
namespace style {
class PillPicker;
}
}  // namespace qv

namespace qv::desk {

// The stage controller behind the model's stage, made on first use; null without one.
StageController* stageController(AppModel& model);
// A binding that calls `refresh` on each of the stage controller's `changes` and whenever the
// view's model changes.
control::ModelBinding* bindToStage(QWidget* view, std::initializer_list<void (StageController::*)()> changes,
                                   std::function<void()> refresh);

// The on/off background behind the bar's chips and the desk's scene buttons.
class ChipBackground : public style::StyledWidget {
 public:
  explicit ChipBackground(bool on, QWidget* parent = nullptr);
  void setOn(bool on);
  bool on() const { return on_; }
  // Paints the background of a chip of that state into `r`.
  static void paint(QPainter& p, const QRectF& r, const style::StyleEnv& env, bool on);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_;
};

// A button drawn on the chip background: an icon, a title and an on state; a click runs its
// action.
class ChipButton : public style::StyledButton {
 public:
  bool on() const { return on_; }
  const QString& title() const { return title_; }

 protected:
  ChipButton(const QString& icon, const QString& title, bool on, std::function<void()> action, QWidget* parent);
  void paintEvent(QPaintEvent*) final;
  // The icon, title and the rest over the background already painted into `r`.
  virtual void paintContent(QPainter& p, const QRectF& r, const style::StyleEnv& e) = 0;

  QString icon_, title_;
  bool on_;

 private:
  std::function<void()> action_;
};

class ProgramChip : public ChipButton {
 public:
  ProgramChip(const QString& icon, const QString& title, std::optional<QString> keys, bool on,
              std::function<void()> action, QWidget* parent = nullptr);
  void setOn(bool on);
  // "● ON" / "○ OFF" in signal, else empty (a dot).
  QString stateMark() const;
  static double heightFor(style::AppStyleID id) { return id == style::AppStyleID::studio ? 26 : 30; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The width at which the whole chip shows: symbol, title in either weight, key and mark.
  int wholeWidth() const;

 protected:
  void paintContent(QPainter& p, const QRectF& r, const style::StyleEnv& e) override;

 private:
  std::optional<QString> keys_;
};

// Where the program output goes: automatic, a window on this screen, or a named display. The
// choice is stored in the open show's first projector output.
class DisplayMenu : public style::StyledButton {
 public:
  explicit DisplayMenu(QWidget* parent = nullptr);
  QString labelText() const { return label_; }
  // The current choice of the open show (none: automatic).
  std::optional<std::string> current() const;
  static std::string label(AppModel& model, const std::optional<std::string>& current);
  // Applies a choice; without an open show the default show is made and opened first.
  static void send(AppModel& model, const std::optional<std::string>& choice);
  // The items as they would open now: (text, checked, choice).
  struct Item {
    QString text;
    bool checked = false;
    bool display = false;
    std::optional<std::string> choice;
  };
  std::vector<Item> items() const;
  void refresh();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void open();
  control::ModelBinding* binding_;
  QString label_;
};

class GoLiveBar : public style::StyledBox {
 public:
  explicit GoLiveBar(bool compact, QWidget* parent = nullptr);

  bool compact() const { return compact_; }
  bool overlay() const;
  bool isOn(StageElement element) const;
  void toggle(StageElement element);
  QString explanationText() const;
  style::PillPicker* modePicker() const { return picker_; }
  DisplayMenu* displayMenu() const { return display_; }
  const std::vector<ProgramChip*>& chips() const { return chips_; }
  ProgramChip* chip(StageElement element) const;
  // The most chips a row holds in this look; fewer where the bar is too narrow for that many
  // whole chips (shownColumns).
  int columns() const { return columns_; }
  int shownColumns() const;

 protected:
  void restyle() override;

 private:
  void refresh();
  void rebuild();
  std::string shapeKey() const;

  bool compact_;
  control::ModelBinding* binding_;
  QPointer<StageController> stage_;
  std::vector<QMetaObject::Connection> stageConnections_;
  std::string builtKey_;
  style::PillPicker* picker_ = nullptr;
  DisplayMenu* display_ = nullptr;
  style::TextBlock* explanation_ = nullptr;
  std::vector<ProgramChip*> chips_;
  std::vector<StageElement> chipElements_;
  int columns_ = 2;
  QWidget* grid_ = nullptr;
};

}  // namespace qv::desk
