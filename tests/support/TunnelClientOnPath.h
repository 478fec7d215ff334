#pragma once

// The public-link client as a test needs it, whatever this machine has installed: none on PATH
// (each folder of PATH that holds one is stood in for by a folder of links to everything else in
// it), or, before all of that, a stand-in that starts and ends without opening a link, as a client
// does that cannot reach the tunnel service. PATH is set back when the value goes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

#include "Link/QuickTunnel.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv::test {

class TunnelClientOnPath {
 public:
  enum class Kind { missing, failing };

  explicit TunnelClientOnPath(Kind kind) {
    const QString client = QString::fromLatin1(QuickTunnel::clientName);
    QStringList folders;
    if (kind == Kind::failing) {
      const QString bin = dir_.file("bin");
      QDir().mkpath(bin);
      QFile script(bin + "/" + client);
      if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\necho 'failed to request quick Tunnel: the service is out of reach' >&2\nexit 1\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      }
      folders << bin;
    }
    int mirrors = 0;
    for (const QString& folder : qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts)) {
      if (!QFileInfo(QDir(folder).filePath(client)).exists()) {
        folders << folder;
        continue;
      }
      const QString mirror = dir_.file("path" + QString::number(++mirrors));
      QDir().mkpath(mirror);
      for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.fileName() != client) QFile::link(entry.absoluteFilePath(), mirror + "/" + entry.fileName());
      }
      folders << mirror;
    }
    path_.emplace("PATH", folders.join(':').toLocal8Bit());
  }

 private:
  TempDir dir_;
  std::optional<ScopedEnv> path_;
};

}  // namespace qv::test
