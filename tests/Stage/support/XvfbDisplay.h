#pragma once

// An Xvfb server of the test's own on a free display number, set as DISPLAY while it lives.
// Tests skip with a clear line when Xvfb is missing or won't start.

#include <QProcess>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <xcb/xcb.h>

namespace qv::test {

class XvfbDisplay {
 public:
  XvfbDisplay() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
      reason_ = "Xvfb: unavailable (not installed)";
      return;
    }
    if (const char* d = std::getenv("DISPLAY")) previous_ = d;
    for (int n = 57; n < 120 && name_.empty(); ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      auto process = std::make_unique<QProcess>();
      process->setProgram("/usr/bin/Xvfb");
      process->setArguments({":" + QString::number(n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
      process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      process->start();
      if (!process->waitForStarted(10000)) continue;
      const std::string display = ":" + std::to_string(n);
      // Ready once a client can connect; another server taking the number makes it exit.
      for (int i = 0; i < 200 && process->state() == QProcess::Running; ++i) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const bool ok = c && !xcb_connection_has_error(c);
        if (c) xcb_disconnect(c);
        if (ok) {
          name_ = display;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (name_.empty()) {
        process->kill();
        process->waitForFinished(5000);
        continue;
      }
      process_ = std::move(process);
    }
    if (name_.empty()) {
      reason_ = "Xvfb: unavailable (no display would start)";
      return;
    }
    setenv("DISPLAY", name_.c_str(), 1);
  }
  ~XvfbDisplay() {
    if (process_) {
      process_->terminate();
      if (!process_->waitForFinished(5000)) process_->kill();
      process_->waitForFinished(5000);
    }
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool running() const { return !name_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<QProcess> process_;
  std::string name_;
  std::string reason_;
  std::optional<std::string> previous_;
};

}  // namespace qv::test
