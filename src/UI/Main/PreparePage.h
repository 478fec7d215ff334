#pragma once

// The frame the Prepare pages share: a body rebuilt (once per turn of the event loop) whenever
// what it shows changes, which keeps the keyboard focus and the cursor of a named text field
// across the rebuild, so typing into a field bound to the settings record goes on undisturbed.

#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/Surfaces.h"

class QSpinBox;
class QVBoxLayout;

#include "App/Workspace.h"

namespace qv {
class AppModel;
}  // namespace qv

namespace qv::prepare {

class PageBody : public style::StyledBox {
 public:
  PageBody(AppModel& model, Workspace* ws, QWidget* parent = nullptr);
  AppModel& model() const { return model_; }
  Workspace* workspace() const { return ws_.data(); }
  void rebuildNow();
  void scheduleRebuild();

 protected:
  // Fills the emptied column.
  virtual void build(QVBoxLayout* column) = 0;
  // Takes the parts a rebuild keeps out of the column before it is emptied.
  virtual void keepParts(QVBoxLayout*) {}
  // Rebuilds on each emission of the signal.
  template <class Sender, class Signal>
  void follow(Sender* sender, Signal signal) {
    connect(sender, signal, this, [this] { scheduleRebuild(); });
  }
  void restyle() override {
    built_.reset();
    scheduleRebuild();
  }
  // What the body shows, when it can tell: a rebuild whose key equals the built one is skipped.
  virtual std::optional<std::string> shownKey() const { return std::nullopt; }
  // The body's own write already shows (a field typed into): no rebuild for it.
  void markShown() { built_ = shownKey(); }

 private:
  std::optional<std::string> built_;
  AppModel& model_;
  QPointer<Workspace> ws_;
  QTimer* timer_;
  QVBoxLayout* column_;
};

// Small text: the system font at max(body − 1.5, 10).
style::TextBlock* smallText(const QString& text, style::ColorToken style::AppStyle::*color, int maxLines = 1);
style::TextBlock* bodyText(const QString& text, style::ColorToken style::AppStyle::*color, bool semibold = false, int maxLines = 1);
using style::column;
using style::row;
// Whole minutes from 1 to `top`, stepping a stored value that may hold a fraction; `set` gets
// each new value.
QSpinBox* minutesStepper(double minutes, int top, std::function<void(double)> set);

// The Prepare page frame: eyebrow "Prepare · this talk", 880 wide.
QWidget* prepareScaffold(const QString& title, const QString& subtitle, bool scrolls, QWidget* trailing,
                         QWidget* content);

}  // namespace qv::prepare
