#pragma once

// The first row of the live page: the join QR code, the room tag, the relay state, the join link
// (a click copies it), the newest caption line and the pause or resume microphone button.

#include "UI/Style/Surfaces.h"

class QLabel;

namespace qv {
namespace style {
class PillButton;
}

namespace control {

class IconButton;
class ModelBinding;

class SessionStrip : public style::SurfaceBackground {
 public:
  explicit SessionStrip(QWidget* parent = nullptr);

  // What the strip shows, for its tests (hidden parts stay built).
  QLabel* qrTile() const { return qr_; }
  style::TextBlock* tagView() const { return tag_; }
  style::TextBlock* connectionView() const { return conn_; }
  IconButton* linkButton() const { return link_; }
  style::TextBlock* captionView() const { return caption_; }
  style::PillButton* micButton() const { return mic_; }

 protected:
  void restyle() override;

 private:
  void refresh();
  void refreshCaption();
  void showMic(bool on);

  ModelBinding* binding_ = nullptr;
  QLabel* qr_;
  std::string qrFor_;
  style::TextBlock* tag_;
  style::TextBlock* conn_;
  IconButton* link_;
  style::TextBlock* caption_;
  style::PillButton* mic_;
};

}  // namespace control
}  // namespace qv
