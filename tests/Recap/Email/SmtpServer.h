/*
 * Starts a Python helper with the test's arguments and turns each JSON line it prints into state
 * the test can read. The constructor runs the event loop until the port is announced, the child
 * stops or 20 seconds pass, so a port of 0 means the start failed. Later lines are picked up only
 * while the event loop runs, so a test has to wait for a message before it reads one.
 */
#pragma once

// Debian's aiosmtpd in a child process on a free loopback port; records what it saw.

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "EmailTestSupport.h"
#include "Shared/Foundation/JsonCoding.h"
#include "support/EventLoop.h"

namespace qv::test {

// aiosmtpd in a child process; records what it saw.
class SmtpServer {
 public:
  explicit SmtpServer(QStringList args) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start("/usr/bin/python3", QStringList{helperPath("smtp_server.py")} + args);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { pump(); });
    runUntil([this] { return port_ != 0 || process_.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
  }
  ~SmtpServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
  int port() const { return port_; }
  std::vector<json::Json> records;
  std::vector<json::Json> messages() const {
    std::vector<json::Json> out;
    for (const auto& r : records) {
      if (r.contains("data")) out.push_back(r);
    }
    return out;
  }
  std::vector<json::Json> auths() const {
    std::vector<json::Json> out;
    for (const auto& r : records) {
      if (r.contains("auth")) out.push_back(r);
    }
    return out;
  }
  std::string errors() { return process_.readAllStandardError().toStdString(); }

 private:
  void pump() {
    buffer_ += process_.readAllStandardOutput().toStdString();
    // One read may bring half a line or several. Whole lines are taken off the front, and the rest
    // stays in buffer_ for the next call.
    for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
      json::Json j = json::parse(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
      if (j.contains("port")) {
        port_ = j["port"].get<int>();
      } else {
        records.push_back(j);
      }
    }
  }
  QProcess process_;
  std::string buffer_;
  int port_ = 0;
};

}  // namespace qv::test
