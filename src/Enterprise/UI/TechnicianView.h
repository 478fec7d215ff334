#pragma once

// The sound technician's read-only monitor of the caption pipeline: providers, one strip per
// channel (meter, peak, ON AIR, CLIP, DROPOUT, recognizer), and the labelled transcript of all
// channels. Its own dark look; redrawn every 0.25 s and on every model change.

#include <QWidget>

#include <functional>
#include <optional>

#include "Shared/Foundation/Clock.h"

class QTimer;

namespace qv {

class EnterpriseModel;

class TechnicianView final : public QWidget {
 public:
  // `now` fixes the time (snapshots): no refresh timer, transcript from the top.
  TechnicianView(EnterpriseModel& model, std::function<bool()> isTranscribing, std::optional<Instant> now = std::nullopt,
                 Clock clock = systemClock(), QWidget* parent = nullptr);

  QSize sizeHint() const override { return {980, 680}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Instant refreshTime() const;

  EnterpriseModel& model_;
  std::function<bool()> isTranscribing_;
  std::optional<Instant> now_;
  Clock clock_;
  QTimer* timer_ = nullptr;
  Instant lastTick_;
};

}  // namespace qv
