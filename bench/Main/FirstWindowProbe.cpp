// Loaded into the real application with LD_PRELOAD by first_window_bench: once the first paint
// of a window has run to the end of its event-loop turn, it writes the monotonic clock to the
// descriptor named by QUORVELLA_FIRST_WINDOW_FD and ends the process at once.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (seen_ || e->type() != QEvent::Paint || !o->isWidgetType()) return false;
    seen_ = true;
    // The paint pass this event belongs to ends before the loop turns again.
    QTimer::singleShot(0, [] {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int fd = std::atoi(qgetenv("QUORVELLA_FIRST_WINDOW_FD").constData());
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
      if (fd > 2 && n > 0 && write(fd, line, size_t(n)) != n) _exit(3);
      _exit(0);
    });
    return false;
  }

 private:
  bool seen_ = false;
};

void install() {
  if (qgetenv("QUORVELLA_FIRST_WINDOW_FD").isEmpty()) return;
  qApp->installEventFilter(new FirstPaint);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
