#pragma once

// The "--selftest [file] [locale] [targets]" tool mode: lists the languages this computer can
// translate, tells for each target whether the English pair is installed, and with a file
// transcribes it with the on-device recognizer, printing each final result with its translations
// and then the number of volatile results. Reads no settings, writes nothing; always exits 0.

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Speech/SpeechModels.h"

namespace qv {

struct SelfTest {
  struct Request {
    std::string file;             // empty: no transcription
    std::string locale = "en_US";
    std::vector<std::string> targets;
    bool operator==(const Request&) const = default;
  };

  // The request when an argument is "--selftest"; the values after it by position.
  static std::optional<Request> parse(const std::vector<std::string>& arguments);

  // The exit status when the arguments ask for the mode (it has then run on an event loop of its
  // own), else none. Needs no application object and must run before one exists.
  static std::optional<int> runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments);

  // The check itself, its lines on `out`. Never throws: a failure is its "== ERROR:" line.
  static QCoro::Task<void> run(Request request, std::FILE* out,
                               std::string modelRoot = speech::defaultSpeechModelRoot());

  // ["es": "Hola", "de": "Hallo"] with quoted literals; [:] when empty.
  static std::string mapLiteral(const std::map<std::string, std::string>& translations);
};

}  // namespace qv
