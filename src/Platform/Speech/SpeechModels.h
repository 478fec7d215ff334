#pragma once

#include <string>
#include <vector>

#include "Shared/Speech/SpeechLocale.h"

namespace qv::speech {

// One installed recognizer model: a folder under the model root named by its locale in lower
// case ("en-us"), holding the acoustic model folder of the same name, a language model
// ("<name>.lm.bin") and a pronunciation dictionary ("cmudict-<name>.dict" or another ".dict").
// A model counts as installed as soon as its folder exists; missing files show at start.
struct SpeechModel {
  SpeechLocale locale;
  std::string folder;
  std::string acousticModel;  // empty when missing
  std::string languageModel;  // empty when missing
  std::string dictionary;     // empty when missing

  // The name of the first missing part, or empty when the model is complete.
  std::string missingPart() const;
};

// "/usr/share/pocketsphinx/model", where the Debian model packages install.
std::string defaultSpeechModelRoot();

// The models under the root, in folder-name order; none when the root does not exist.
std::vector<SpeechModel> installedSpeechModels(const std::string& root);

}  // namespace qv::speech
