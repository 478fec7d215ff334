#pragma once

// The setup guide over the stream window: how to bring the browser source, the virtual camera
// and NDI into OBS, with the canvas size and, in full mode, the pixel slots of the presenter's
// own slide and camera sources. A window-modal dialog that changes nothing.

#include <QDialog>
#include <QPointer>

namespace qv {

class StreamModel;

class StreamGuide : public QDialog {
  Q_OBJECT
 public:
  StreamGuide(StreamModel& stream, QWidget* parent);
  // The texts of the guide, block by block, as shown (tests read them).
  static std::vector<std::string> lines(StreamModel& stream);

 private:
  void rebuild();
  QPointer<StreamModel> stream_;
};

}  // namespace qv
