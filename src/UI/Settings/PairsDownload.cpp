/*
 * Collects the packages for the missing translation pairs, then runs a downloader over those pairs
 * while the model's downloading flag is up. Each line goes to both the report and the caller.
 */
#include "UI/Settings/PairsDownload.h"

#include <algorithm>
#include <memory>

#include "App/AppModel.h"
#include "Translate/LanguageWiring.h"
#include "Platform/Translation/Translator.h"

namespace qv {

PackReport downloadMissingPairs(AppModel& model, const std::function<void(const std::string&)>& onProgress) {
  PackReport report;
  if (model.languages().downloadingPairs() || model.languages().missingPairs().empty()) return report;
  // Copied, so the walk keeps its own list even if the model counts its pairs again.
  const std::vector<LanguageWiring::LanguagePair> pairs = model.languages().missingPairs();
  model.languages().setDownloadingPairs(true);
  ApertiumTranslation& availability = model.translator().availability();
  for (const auto& [from, to] : pairs) {
    // Pairs may share a package; the search keeps its first mention only.
    for (const std::string& p : availability.catalog().packagesFor(from, to))
      if (std::find(report.packages.begin(), report.packages.end(), p) == report.packages.end())
        report.packages.push_back(p);
  }
  // The model owns the availability; the walk only borrows it.
  std::shared_ptr<ApertiumTranslation> borrowed(&availability, [](ApertiumTranslation*) {});
  // Tells the last step whether the finish callback has already reported to the model, so that it
  // is not reported twice.
  bool ended = false;
  TranslationDownloader walk(
      pairs,
      [&](const std::string& line) {
        report.lines.push_back(line);
        if (onProgress) onProgress(line);
      },
      [&] {
        ended = true;
        model.languages().pairsDownloaded();
      },
      borrowed);
  walk.start();
  // However the walk ended, the flag goes down and the pairs are counted again.
  if (!ended) model.languages().pairsDownloaded();
  return report;
}

}  // namespace qv
