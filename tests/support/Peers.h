#pragma once

// The programs tests run as peers, each with the Debian package that brings it. scripts/install-deps
// installs every one of them; a machine without one fails the test with a sentence naming the
// package instead of a bare "could not start".

#include <QStandardPaths>
#include <QString>
#include <map>
#include <optional>
#include <string>

namespace qv::test {

// Why `program` cannot run here, or nothing when it is on the PATH.
inline std::optional<std::string> missingPeer(const std::string& program) {
  static const std::map<std::string, std::string> packages = {
      {"pdfinfo", "poppler-utils"},  {"pdftotext", "poppler-utils"}, {"ffprobe", "ffmpeg"},
      {"ffmpeg", "ffmpeg"},          {"festival", "festival"},       {"openssl", "openssl"},
      {"soffice", "libreoffice-impress-nogui"}, {"node", "nodejs"},
  };
  if (!QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty()) return std::nullopt;
  auto it = packages.find(program);
  const std::string package = it != packages.end() ? it->second : "that provides it";
  return program + " is not installed: install the Debian package " + package + " (bash scripts/install-deps does).";
}

}  // namespace qv::test

// Fails the test at once when a peer program is missing, naming its package.
#define QV_REQUIRE_PEER(program)                                              \
  do {                                                                         \
    if (auto qvMissingPeer = ::qv::test::missingPeer(program)) FAIL() << *qvMissingPeer; \
  } while (0)
