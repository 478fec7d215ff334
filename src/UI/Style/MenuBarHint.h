#pragma once

// The notice shown while the system hides the menu-bar icon: where its functions still are.

#include <functional>

#include "UI/Style/Surfaces.h"

namespace qv::style {

class MenuBarHint : public StyledBox {
 public:
  inline static const char* kTitle = "macOS hid the Quorvella menu-bar icon behind the notch.";
  inline static const char* kBody =
      "Use the Presenter menu, or these shortcuts from any app: \u2303\u2325\u2318M mic \u00B7 \u2303\u2325\u2318Q QR \u00B7 "
      "\u2303\u2325\u2318A Q&A \u00B7 \u2303\u2325\u2318C captions \u00B7 \u2303\u2325\u2318T timer \u00B7 "
      "\u2303\u2325\u2318N next section. \u2318-drag other icons out of the menu bar to make room.";

  // `onDismiss` clears the model's flag; the model then calls setIconHidden(false).
  explicit MenuBarHint(std::function<void()> onDismiss, QWidget* parent = nullptr);
  void setIconHidden(bool hidden);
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
};

}  // namespace qv::style
