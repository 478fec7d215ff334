#pragma once

// The processes below a process, read from /proc: for tests that kill one helper of a child
// (a browser's page renderer) rather than the child itself.

#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include <sys/types.h>

namespace qv::test {

// Every live descendant of root whose command line holds `marker` (all of them when empty).
inline std::vector<pid_t> descendants(pid_t root, const std::string& marker = {}) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
    if (!number) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[0] != "Z") parents.emplace_back(pid, static_cast<pid_t>(fields[1].toInt()));
  }
  std::vector<pid_t> below{root};
  for (std::size_t i = 0; i < below.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == below[i]) below.push_back(pid);
  std::vector<pid_t> out;
  for (std::size_t i = 1; i < below.size(); ++i) {
    QFile cmdline(QString("/proc/%1/cmdline").arg(below[i]));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    if (marker.empty() || cmdline.readAll().contains(QByteArray::fromStdString(marker))) out.push_back(below[i]);
  }
  return out;
}

}  // namespace qv::test
