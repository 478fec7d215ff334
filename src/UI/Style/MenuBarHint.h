#pragma once

// The notice shown while the system hides the menu-bar icon: where its functions still are.

#include <functional>

#include "UI/Style/Surfaces.h"

namespace qv::style {

class MenuBarHint : public StyledBox {
 public:
  // Shown when the desktop has no system tray to hold the status icon: where its commands are.
  inline static const char* kTitle = "This desktop has no system tray, so the Quorvella status icon isn't shown.";
  inline static const char* kBody =
      "Use the Presenter menu, or these shortcuts from any app: Ctrl+Alt+Super+M mic \u00B7 Ctrl+Alt+Super+Q QR \u00B7 "
      "Ctrl+Alt+Super+A Q&A \u00B7 Ctrl+Alt+Super+C captions \u00B7 Ctrl+Alt+Super+T timer \u00B7 "
      "Ctrl+Alt+Super+N next section.";
  // Where the desktop gave the application no global shortcut (Wayland allows none).
  inline static const char* kBodyMenuOnly = "Use the Presenter menu in the Quorvella window.";

  // `onDismiss` clears the model's flag; the model then calls setIconHidden(false).
  explicit MenuBarHint(std::function<void()> onDismiss, QWidget* parent = nullptr);
  void setIconHidden(bool hidden);
  // Whether the global shortcuts work here; without them the notice names only the menu.
  void setHotKeysAvailable(bool available);
  QString bodyText() const;
  bool iconHidden() const { return hidden_; }
  void dismiss();
  QWidget* closeButton() const { return close_; }
  static double bodySizeFor(const AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void()> onDismiss_;
  bool hidden_ = false;
  QWidget* close_;
  TextBlock* body_;
};

}  // namespace qv::style
