#include "UI/Panels/PanelMotion.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Shared/Foundation/Clock.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleEnv.h"

namespace qv::panels {

namespace {

std::function<double()>& clockFn() {
  static std::function<double()> fn;
  return fn;
}

}  // namespace

double motionNow() { return clockFn() ? clockFn()() : monotonicSeconds(); }

void setMotionClock(std::function<double()> clock) { clockFn() = std::move(clock); }

double easeOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // x(s) = 3(1-s)s² * 0.58 + s³ is increasing; solve x(s) = t, then y(s) = 3(1-s)s² + s³.
  auto x = [](double s) { return 3 * (1 - s) * s * s * 0.58 + s * s * s; };
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (x(mid) < t ? lo : hi) = mid;
  }
  const double s = (lo + hi) / 2;
  return 3 * (1 - s) * s * s + s * s * s;
}

Motion::Motion(QWidget* owner, Curve curve, std::function<void(double)> frame)
    : QObject(owner), owner_(owner), curve_(curve), frame_(std::move(frame)), timer_(new QTimer(this)) {
  timer_->setInterval(16);
  connect(timer_, &QTimer::timeout, this, [this] { step(); });
}

double Motion::length() const {
  return curve_.kind == Curve::Kind::easeOut ? curve_.duration : style::springSettleTime(curve_.duration, curve_.damping);
}

void Motion::start() {
  start_ = motionNow();
  if (!style::animationsEnabled() || length() <= 0) {
    running_ = false;
    timer_->stop();
    if (frame_) frame_(1);
    return;
  }
  running_ = true;
  timer_->start();
  if (frame_) frame_(0);
}

double Motion::progress() const {
  if (!running_) return 1;
  const double t = motionNow() - start_;
  if (curve_.kind == Curve::Kind::easeOut) return easeOut(t / curve_.duration);
  return style::springProgress(t, curve_.duration, curve_.damping);
}

void Motion::step() {
  if (!running_) return;
  if (motionNow() - start_ >= length()) {
    running_ = false;
    timer_->stop();
    if (frame_) frame_(1);
    return;
  }
  if (frame_) frame_(progress());
}

}  // namespace qv::panels
