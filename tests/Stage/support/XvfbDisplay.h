#pragma once

// An Xvfb server of the test's own on a free display number, set as DISPLAY while it lives.
// Tests skip with a clear line when Xvfb is missing or won't start. `extra` is added to the
// server's arguments (such as "-extension", "RENDER" for a server without it); `screen` is the
// screen's size and depth.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <xcb/xcb.h>

#include "support/ScopedEnv.h"

namespace qv::test {

class XvfbDisplay {
 public:
  static constexpr const char* kDesktop = "1920x1080x24";

  explicit XvfbDisplay(const QStringList& extra = {}, const QString& screen = kDesktop) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
      reason_ = "Xvfb: unavailable (not installed)";
      return;
    }
    name_ = start(process_, extra, screen);
    if (name_.empty()) {
      reason_ = "Xvfb: unavailable (no display would start)";
      return;
    }
    display_.emplace("DISPLAY", QByteArray::fromStdString(name_));
  }
  ~XvfbDisplay() {
    if (process_) {
      process_->terminate();
      if (!process_->waitForFinished(5000)) process_->kill();
      process_->waitForFinished(5000);
    }
    display_.reset();
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts Xvfb on a display number it picks itself and writes back once it accepts clients
  // ("-displayfd"): choosing a number here and starting a server on it races other tests doing
  // the same, and a client of the loser's can reach the winner's server. Empty when none starts.
  static std::string start(std::unique_ptr<QProcess>& process, const QStringList& extra = {},
                           const QString& screen = kDesktop) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto p = std::make_unique<QProcess>();
      p->setProgram("/usr/bin/Xvfb");
      p->setArguments(QStringList{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"} + extra);
      p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      p->start();
      if (!p->waitForStarted(10000)) continue;
      QByteArray out;
      while (!out.contains('\n') && p->state() == QProcess::Running && p->waitForReadyRead(30000)) out += p->readAllStandardOutput();
      bool ok = false;
      const int n = out.trimmed().toInt(&ok);
      if (ok && out.contains('\n') && p->state() == QProcess::Running) {
        process = std::move(p);
        return ":" + std::to_string(n);
      }
      p->kill();
      p->waitForFinished(5000);
    }
    return {};
  }

  bool running() const { return !name_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<QProcess> process_;
  std::string name_;
  std::string reason_;
  std::optional<ScopedEnv> display_;  // DISPLAY while the server lives
};

}  // namespace qv::test
