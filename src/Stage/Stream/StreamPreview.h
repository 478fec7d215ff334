#pragma once

// The stream window's live picture: the stream layout drawn with the stream output's safe area,
// on a checkerboard in overlay mode and on black in full mode. While the stage runs it shows the
// stage's own frames (15 a second); while it is stopped it composes a still frame once a second.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Stage/StageFrame.h"

namespace qv {

class AppModel;
class StreamModel;

class StreamPreview : public QWidget {
  Q_OBJECT
 public:
  StreamPreview(StreamModel& stream, AppModel& model, QWidget* parent = nullptr);

  // The stage's last frame while it runs, else a still frame of the live inputs without a slide.
  StageFrame frame(Instant at);
  // The 12-point squares of the transparency backdrop that are filled.
  static std::vector<QRect> checkerSquares(int width, int height);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {576, 324}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void retime();
  QPointer<StreamModel> stream_;
  QPointer<AppModel> model_;
  QTimer timer_;
};

}  // namespace qv
