#pragma once

// The "qr" panel: the join link as a QR code with the room's name, languages and attendee count,
// or, while the venue's Wi-Fi is shown, two steps (join the network, then open the app) with a
// second code that joins the network. A spinner until the join link exists.

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>

#include "UI/Style/Surfaces.h"

namespace qv::control {
class ModelBinding;
}

namespace qv::panels {

class PanelChrome;
class PanelText;

// A QR image on a white rounded card, drawn square and without smoothing.
class QRCard : public style::StyledWidget {
 public:
  QRCard(QImage image, double padding, double radius, QWidget* parent = nullptr);
  const QImage& image() const { return image_; }
  QSize sizeHint() const override { return {180, 180}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return w; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  double padding_, radius_;
};

class QRPanelView : public style::StyledBox {
 public:
  explicit QRPanelView(QWidget* parent = nullptr);

  PanelChrome* chrome() const { return chrome_; }
  bool showsSpinner() const { return spinner_; }
  bool showsWifiStep() const { return wifi_; }
  // What the panel encodes and writes, for its tests.
  const std::optional<std::string>& wifiPayload() const { return payload_; }
  QString roomText() const;
  QString audienceText() const;
  QString wifiLabel() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // mayRead: the panel opens, and the keyring may be asked (never at a settings change).
  void readPayload(bool mayRead);
  QCoro::Task<> fetchPayload();
  void rebuild();
  void refreshTexts();

  control::ModelBinding* binding_;
  PanelChrome* chrome_;
  style::StyledBox* body_;
  PanelText* room_ = nullptr;
  PanelText* audience_ = nullptr;
  PanelText* wifiLabel_ = nullptr;
  bool spinner_ = true;
  bool wifi_ = false;
  // The Wi-Fi text holds the stored password, as far as the keychain has answered, when the
  // panel opens and when the settings change. Only opening the panel asks the keyring (for a
  // password it has not given yet, once at a time, whether the code is on or not); the answer
  // adds the Wi-Fi step for the settings as they are then. Never a read at a keystroke or a
  // redraw, never a wait.
  std::optional<std::string> payload_;
  bool fetching_ = false;
  std::optional<std::string> builtFor_;  // join link of the current codes
  std::optional<std::string> builtPayload_;
};

}  // namespace qv::panels
