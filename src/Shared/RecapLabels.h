#pragma once

// The fixed texts of the attendee recap page in nine languages; English for every other one.

#include <functional>
#include <string>

namespace qv {

struct RecapLabels {
  std::string recap;
  std::string summary;
  std::string answered;
  std::string transcript;
  std::string fromTalk;
  std::string noSummary;
  std::string noAnswered;
  std::string by;
  std::string footer;
  // Above a summary shown in the presenter's language because this one has no translation.
  std::string untranslatedSummary;

  struct Threads {
    std::string reply;
    std::function<std::string(long long)> askedBy;
  };

  // By the base of the code: cs, de, en, es, fr, ja, th, uk, zh.
  static RecapLabels of(const std::string& lang);
  static std::string links(const std::string& lang);
  static Threads threads(const std::string& lang);
};

}  // namespace qv
