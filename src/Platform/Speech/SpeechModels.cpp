/*
 * Finds speech models by looking at folder and file names on disk, without loading anything.
 * installedSpeechModels picks and sorts the folders, and modelIn fills in one record for each. A
 * part that isn't found stays an empty string, so an incomplete model is still listed, and
 * missingPart names the gap when PocketSphinxAnalyzer::prepare asks.
 */
#include "Platform/Speech/SpeechModels.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace qv::speech {

namespace fs = std::filesystem;

std::string SpeechModel::missingPart() const {
  if (acousticModel.empty()) return "acoustic model";
  if (languageModel.empty()) return "language model";
  if (dictionary.empty()) return "pronunciation dictionary";
  return {};
}

std::string defaultSpeechModelRoot() { return "/usr/share/pocketsphinx/model"; }

namespace {

// The error_code overloads turn a failed check, such as an unreadable path, into an empty string
// instead of an exception.
std::string existing(const fs::path& p, bool directory) {
  std::error_code ec;
  const bool ok = directory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
  return ok ? p.string() : std::string();
}

SpeechModel modelIn(const fs::path& folder) {
  const std::string name = folder.filename().string();
  SpeechModel model;
  model.locale = SpeechLocale(name);
  model.folder = folder.string();
  model.acousticModel = existing(folder / name, true);
  // The first suffix found wins: with both "en-us.lm.bin" and "en-us.lm" present, the ".lm.bin"
  // file is used.
  for (const char* suffix : {".lm.bin", ".lm", ".lm.dmp"}) {
    model.languageModel = existing(folder / (name + suffix), false);
    if (!model.languageModel.empty()) break;
  }
  model.dictionary = existing(folder / ("cmudict-" + name + ".dict"), false);
  if (model.dictionary.empty()) {
    std::error_code ec;
    std::vector<std::string> dicts;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".dict" && entry.is_regular_file(ec)) dicts.push_back(entry.path().string());
    // Directory iteration has no fixed order, so sorting keeps the chosen dictionary the same from
    // run to run.
    std::sort(dicts.begin(), dicts.end());
    if (!dicts.empty()) model.dictionary = dicts.front();
  }
  return model;
}

}  // namespace

std::vector<SpeechModel> installedSpeechModels(const std::string& root) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    // Locale-named folders only ("en-us", "fr-fr", "de"); anything else is not a model.
    const bool localeName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }) && std::isalpha(static_cast<unsigned char>(name[0]));
    if (localeName) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::vector<SpeechModel> models;
  for (const auto& folder : folders) models.push_back(modelIn(folder));
  return models;
}

}  // namespace qv::speech
