#pragma once

#include "QA/QAViewKit.h"

namespace qv::qa {

// The segment's state, the Q&A countdown and the reactions, and the open/close button.
class SegmentBar : public ModelView {
 public:
  explicit SegmentBar(QWidget* parent = nullptr);
  static std::string detailLine(const AppModel& model);

 protected:
  void rebuild() override;
};

}  // namespace qv::qa
