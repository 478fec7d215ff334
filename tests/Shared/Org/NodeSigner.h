/*
 * Starts a Node process, hands it the input and returns what it prints, or an empty string when it
 * does not start, runs out of time or exits with an error.
 */
#pragma once

// Runs tests/Shared/Org/org-signer.mjs, the independent signer and sealer on Node's crypto.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace qv::org::test {

inline std::string runNodeSigner(const QStringList& args, const std::string& input) {
  QProcess node;
  node.start("node", QStringList{QStringLiteral(QV_TEST_SOURCE_DIR "/Shared/Org/org-signer.mjs")} + args);
  if (!node.waitForStarted(60000)) return {};
  node.write(input.data(), static_cast<qint64>(input.size()));
  // Marks the end of the input; a script that reads to the end would otherwise wait until the time
  // limit.
  node.closeWriteChannel();
  if (!node.waitForFinished(120000) || node.exitCode() != 0) return {};
  return node.readAllStandardOutput().toStdString();
}

}  // namespace qv::org::test
