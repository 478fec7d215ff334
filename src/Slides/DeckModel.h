#pragma once

// The live deck controller: the deck loaded into the talk, its folder and the current
// position, which every view steps only through these operations. It runs imports, keeps the
// last import's report, auto-advances against each slide's planned time, keeps deck JSON
// slides drawn in the current stage look, adapts slides to the show's theme and adds web
// slides. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Presentation.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"
#include "Slides/DeckImporter.h"
#include "Slides/DeckRenderStyle.h"
#include "Slides/JSONDeck.h"
#include "Slides/JSONDeckRenderer.h"

namespace qv {

struct ImportReport {
  Uuid id = Uuid::random();
  SlideDeck deck;
  std::filesystem::path folder;
  double seconds = 0;
  std::vector<std::string> applied;

  // "12 slides, 15 frames, 1 video"
  std::string summary() const;
  bool operator==(const ImportReport&) const = default;
};

class DeckModel : public QObject {
  Q_OBJECT
 public:
  enum class AdaptChoice { textSlides, all, asDesigned };

  using Renderer = std::function<QCoro::Task<JSONDeckRenderer::Output>(JSONDeck, DeckRenderStyle, std::filesystem::path)>;
  using TextLoader = std::function<Presentation(const std::filesystem::path&)>;

  struct Services {
    DeckImporter importer;       // deck import (pdf, key, pptx, json)
    TextLoader loadText;         // the plain-text loader for other files
    Renderer render;             // draws deck JSON slides in a style
    std::function<bool(const std::string& bundleId)> officeInstalled;
    Clock clock = systemClock();
  };

  explicit DeckModel(Services services, QObject* parent = nullptr);

  const std::optional<SlideDeck>& deck() const { return deck_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  SlidePosition position() const { return position_; }
  const std::optional<ImportReport>& report() const { return report_; }
  // The views show a report again (or close it: none).
  void setReport(std::optional<ImportReport> report);
  const std::optional<std::string>& importing() const { return importing_; }
  bool redrawing() const { return redrawing_; }
  const std::filesystem::path& root() const { return root_; }
  void setRoot(std::filesystem::path root) { root_ = std::move(root); }
  Instant slideSince() const { return slideSince_; }

  // Run after every successful import; its texts become the report's `applied`.
  std::function<std::vector<std::string>(const SlideDeck&, const std::filesystem::path&)> onImported;

  void set(std::optional<SlideDeck> deck, std::optional<std::filesystem::path> folder);
  void next();
  void previous();
  void go(std::int64_t slide);
  std::optional<Slide> slide() const;
  std::optional<std::pair<Slide, std::int64_t>> upNext() const;
  // The video's file in the deck folder; none without a folder or for a path leading out of it.
  std::optional<std::filesystem::path> url(const VideoRef& video) const;

  bool tick(Instant now, bool running);
  std::optional<double> autoRemaining(Instant now) const;
  void setAutoAdvance(bool on);

  // Starts an import (or, for other files, loads their slide texts at once).
  void importFile(const std::filesystem::path& file, std::function<void(Presentation)> apply,
                  std::function<void(std::string)> fail);

  // The deck JSON document the deck was drawn from ("deck-source.json"), parsed once per deck
  // and file: read again only when the deck, its folder or the file's size or time changed. The
  // reference holds until the next call.
  const std::optional<JSONDeck>& jsonSource() const;

  // ---- look, redraw and adaptation ----
  void syncLook(StageLook look, const SeriesBranding& branding);
  void setTheme(DeckRendering::Theme theme);
  std::int64_t count(AdaptChoice choice) const;
  // Whether a slide is shown structured under the choice (the rule count() counts).
  static bool qualifies(AdaptChoice choice, const Slide& slide);
  void adapt(AdaptChoice choice);
  bool adaptPending() const;
  void setDisplay(SlideDisplay display, std::optional<Uuid> slideId = std::nullopt);
  std::pair<std::int64_t, std::int64_t> displayCounts() const;
  std::optional<std::string> addWebSlide(const std::string& address);

  static std::string lookSignatureOf(StageLook look, const SeriesBranding& branding);

 signals:
  void deckChanged();
  void folderChanged();
  void positionChanged();
  void reportChanged();
  void importingChanged();
  void redrawingChanged();

 private:
  mutable std::string sourceKey_;
  mutable std::optional<JSONDeck> source_;

  void setDeck(std::optional<SlideDeck> deck);
  void setFolder(std::optional<std::filesystem::path> folder);
  void setPosition(SlidePosition p);
  void setImporting(std::optional<std::string> text);
  void setRedrawing(bool on);
  void saveDeck();
  void redraw(DeckRenderStyle style);
  QCoro::Task<> runRedraw(DeckRenderStyle style, std::filesystem::path folder, Uuid deckId, JSONDeck source);
  QCoro::Task<> runImport(std::filesystem::path file, std::string extension, DeckImportOptions options,
                          Instant started, std::function<void(Presentation)> apply,
                          std::function<void(std::string)> fail);
  Instant now() const { return services_.clock(); }

  Services services_;
  std::optional<SlideDeck> deck_;
  std::optional<std::filesystem::path> folder_;
  SlidePosition position_;
  Instant slideSince_;
  std::optional<ImportReport> report_;
  std::optional<std::string> importing_;
  std::filesystem::path root_;
  bool redrawing_ = false;
  std::optional<DeckRenderStyle> pendingStyle_;
  std::string lookSignature_;
  Instant lastTick_;
};

}  // namespace qv
