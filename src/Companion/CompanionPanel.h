#pragma once

// The companion panel's content: the pairing QR code and code, whether this computer listens and
// where, every paired phone with its role chips, forget button, camera-preview switch and
// music-bed controls, the last error and the last remote command. One view type serves the
// floating "Companion phones" window and the Settings window's Companions pane; both follow the
// one host, so a change made in either shows in the other at once.

#include <string>

#include <QPointer>

#include "UI/Style/Surfaces.h"

class QLabel;
class QVBoxLayout;

namespace qv {

class CompanionHost;

namespace style {
class PillButton;
class TextBlock;
}  // namespace style

class CompanionPanelView : public style::StyledBox {
 public:
  explicit CompanionPanelView(CompanionHost& host, QWidget* parent = nullptr);
  // Rebuilds what follows the host (called on every change the host reports).
  void refresh();

  // "123456" shown as "123 456"; a code of any other length unchanged.
  static QString spacedCode(const std::string& code);
  // "Starts when you go live", or the host name, " · port " and the port (0 without one).
  static QString statusText(const CompanionHost& host);

  QLabel* codeLabel() const { return code_; }
  style::TextBlock* statusLabel() const { return status_; }
  style::PillButton* newCodeButton() const { return rotate_; }

 protected:
  void restyle() override;

 private:
  QPointer<CompanionHost> host_;
  QWidget* qrTile_;
  QLabel* code_;
  QWidget* dot_;
  style::TextBlock* status_;
  style::PillButton* rotate_;
  QWidget* error_;
  style::TextBlock* errorText_;
  style::TextBlock* empty_;
  QVBoxLayout* rows_;
  QWidget* last_;
  style::TextBlock* lastText_;
  std::string rowShape_;
};

}  // namespace qv
