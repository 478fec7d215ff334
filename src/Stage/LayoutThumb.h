#pragma once

// The small preview of one layout of a show: a stage frame of sample live data drawn by the
// stage canvas at width × 9/16, whatever the layout's own aspect. It takes no clicks, so they
// reach the row or card beneath it.

#include "Stage/StageFrame.h"
#include "UI/Style/StyleEnv.h"

namespace qv::library {

class LayoutThumb : public style::StyledWidget {
  Q_OBJECT

 public:
  LayoutThumb(const StageShow& show, StageLayout layout, double width, QWidget* parent = nullptr);
  const StageLayout& layout() const { return layout_; }
  double thumbWidth() const { return width_; }
  QSize sizeHint() const override;
  // The sample frame a thumbnail draws (sequence 0, no deck, nothing shown but the layout).
  static StageFrame sampleFrame(const StageShow& show, Instant now);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  StageFrame frame_;
  StageLayout layout_;
  double width_;
};

}  // namespace qv::library
