#pragma once

#include <QElapsedTimer>
#include <optional>

#include "QA/QAViewKit.h"

namespace qv::qa {

// The new-question glow over the console: lit for 2.5 s after an alert.
class QAGlow : public style::StyledWidget {
 public:
  explicit QAGlow(QWidget* parent = nullptr);
  static bool glowing(std::optional<Instant> at, Instant now);
  void setState(std::optional<Instant> at, Instant now);
  double level() const { return level_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double level_ = 0;
  QTimer* anim_;
  double from_ = 0, to_ = 0;
  QElapsedTimer clock_;
};

}  // namespace qv::qa
