#pragma once

// The panels' animations: one run from 0 to 1 on an ease-out curve or a spring, driven by a frame
// timer on a clock that tests replace with their own and step by hand.

#include <functional>

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

namespace qv::panels {

// Seconds on the animations' clock: the steady clock unless a test set its own.
double motionNow();
// Sets the clock (empty: the steady clock again).
void setMotionClock(std::function<double()> clock);

// Ease-out as a cubic Bézier curve from (0, 0) through (0, 0) and (0.58, 1) to (1, 1).
double easeOut(double t);

class Motion : public QObject {
 public:
  struct Curve {
    enum class Kind { easeOut, spring } kind;
    double duration;  // ease-out: its length; spring: its response
    double damping = 1;
    static Curve easeOut(double seconds) { return {Kind::easeOut, seconds, 1}; }
    static Curve spring(double response, double damping) { return {Kind::spring, response, damping}; }
  };

  // `frame` runs on every step with the progress, and once more at the end with 1.
  Motion(QWidget* owner, Curve curve, std::function<void(double)> frame);

  // Restarts the run from 0 now; with the kit's animations off it ends at once.
  void start();
  bool running() const { return running_; }
  // The curve's value at the clock's time (1 once ended; a spring may pass 1 on its way).
  double progress() const;
  // What the frame timer does: reads the clock, runs the frame, ends the run when its time is up.
  void step();
  double length() const;

 private:
  QPointer<QWidget> owner_;
  Curve curve_;
  std::function<void(double)> frame_;
  QTimer* timer_;
  double start_ = 0;
  bool running_ = false;
};

}  // namespace qv::panels
