#pragma once

// Runs this test program again as a child that plays one case, for what only a process of its
// own shows (what it leaves behind when it ends or is killed).

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <utility>
#include <vector>

namespace qv::test {

// Starts the case in `child`, with this process's environment and the given variables on top
// (the flag that makes the case play the child, the child's TMPDIR).
inline void startThisProgram(QProcess& child, const QString& testCase,
                             const std::vector<std::pair<QString, QString>>& variables) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : variables) env.insert(name, value);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testCase});
}

}  // namespace qv::test
