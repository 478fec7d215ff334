#pragma once

// The one object behind the preparation tools: the draft store, the deck library folder, chunked
// uploads in progress, each talk's deck import state, and the functions through which it reads
// the running application. An agent's change only ever lands in a draft: no operation here
// approves, publishes or goes live. Main thread only; only the import itself leaves it.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "MCP/MCPToolResult.h"
#include "Prep/DeckIntake.h"
#include "Prep/PrepEnvironment.h"
#include "Prep/PrepStore.h"
#include "Prep/SlideReadability.h"
#include "Prep/TalkPlan.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Slides/SlideDeck.h"
#include "Slides/DeckDownloader.h"
#include "UI/Style/AppStyle.h"

namespace qv {

// The outcome of one finished import for a talk.
struct DeckReport {
  Uuid deckID;
  std::string fileName;
  std::string renderer;
  int slideCount = 0;
  int frameCount = 0;
  int videoCount = 0;
  int notesCount = 0;
  std::vector<std::string> warnings;
  std::vector<SlideReadability> readability;
  double seconds = 0;
  bool operator==(const DeckReport&) const = default;
};

// One rendered preview picture.
struct PreviewImage {
  std::string label;
  std::string png;
};

class PrepService : public QObject {
  Q_OBJECT
 public:
  // A plan an agent sent that the checks refused; what() lists every problem.
  class PlanRefused : public Err {
   public:
    explicit PlanRefused(PlanValidationError error) : Err(error.errorDescription()), error_(std::move(error)) {}
    const PlanValidationError& error() const { return error_; }

   private:
    PlanValidationError error_;
  };

  struct Imported {
    SlideDeck deck;
    std::filesystem::path folder;
    std::vector<SlideReadability> readability;
  };
  // Imports one stored file into the library; runs on a worker thread, throws Err with a sentence.
  using ImportDeck = std::function<Imported(const std::filesystem::path& file, const std::filesystem::path& root)>;
  // The stage preview (drawn by the render layer): plan, deck and folder, 1-based slides, width,
  // phone view, question pop-up.
  using RenderPreview = std::function<std::vector<PreviewImage>(
      const TalkPlan& plan, const std::optional<std::pair<SlideDeck, std::filesystem::path>>& deck,
      const std::vector<int>& slides, int width, bool phone, bool blurb)>;

  // The process's defaults, set by the start-up code (the importer and the previews draw, so
  // they live above this layer).
  static void setDefaultImport(ImportDeck import);
  static void setDefaultRenderPreview(RenderPreview render);
  // The presenter's application style (kept by the appearance settings, above this layer).
  static void setAppStyle(std::function<style::AppStyleID()> read);
  static style::AppStyleID appStyle();

  PrepService(PrepStore& store, std::filesystem::path deckRoot, QObject* parent = nullptr);

  PrepStore& store;
  const std::filesystem::path deckRoot;
  UploadAssembler uploads;
  std::map<Uuid, std::string> importing;
  std::map<Uuid, std::string> importErrors;
  std::map<Uuid, DeckReport> reports;

  std::function<TalkPlan()> currentPlan = [] { return TalkPlan{}; };
  std::function<bool()> shareNotes = [] { return false; };
  std::function<PrepEnvironment()> environment = [] { return PrepEnvironment{}; };
  ImportDeck importDeck;
  RenderPreview renderPreview;
  // Which addresses deck links may reach and how they are resolved (tests point it at loopback).
  DeckDownloader::Policy downloadPolicy;
  Clock clock = systemNow;

  using DeckAndFolder = std::pair<SlideDeck, std::filesystem::path>;

  // The deck the plan's deck section names, read from its library folder.
  std::optional<DeckAndFolder> deck(const TalkPlan& plan) const { return deckIn(deckRoot, plan); }
  // The same from a library folder, on any thread.
  static std::optional<DeckAndFolder> deckIn(const std::filesystem::path& root, const TalkPlan& plan);
  // (upper-case id, deck) for every readable deck of the library, in listing order.
  std::vector<std::pair<std::string, SlideDeck>> libraryDecks() const;
  // What plans are checked against on this computer (the same for any plan).
  PlanValidator::Context context() const;
  // The talk id of the call's "talk_id", or the store's unknown-draft error naming what was sent.
  std::variant<Uuid, PrepStore::DraftError> draftID(const json::Json& arguments) const;
  // The first top-level key asking to approve, publish or go live, as written.
  static std::optional<std::string> forbiddenKey(const json::Json& object);
  // Merges an agent's patch into the draft's plan, checks the whole and stores it. Throws
  // PlanRefused, PrepStore::DraftError or PrepStore::SaveError.
  TalkDraft patch(const Uuid& id, const json::Json& mergePatch);

  // What became of the talk's deck: "importing", "failed", "no_deck" or "ready" with the slides.
  json::Json importReport(const Uuid& talk) const;

  // Checks and stores the file, imports it on a worker and writes the deck into the draft.
  // Answers with the report when the import ends within `wait` seconds, else that it is still
  // importing (the import goes on and completes the talk's state). Never throws.
  // The file comes whole or as its pieces in order (an upload's chunks), joined as they are
  // written into the scratch folder, off the main thread.
  QCoro::Task<MCPToolResult> ingest(std::vector<std::string> pieces, std::string fileName, Uuid talk, double wait);
  QCoro::Task<MCPToolResult> ingest(std::string bytes, std::string fileName, Uuid talk, double wait);

  // The name a received file is stored under in its scratch folder: no path separators, colons
  // or control characters, no leading dots, at most 255 bytes, keeping the extension.
  // A deck folder's "readability.json"; empty when missing or unreadable.
  static std::vector<SlideReadability> storedReadability(const std::filesystem::path& folder);

  static std::string scratchName(const std::string& fileName, const std::string& extension);

  // Removes the upload folders earlier runs left (killed while a file was written or imported);
  // another running instance's are held by it and stay. Any thread; at launch.
  static void removeLeftoverUploads();

 signals:
  // An import ended and its state is complete (the ticket ingest waits for).
  void importEnded(quint64 ticket);

 private:
  void finish(quint64 ticket, Uuid talk, std::string fileName, double startedAt,
              std::shared_ptr<std::variant<std::monostate, Imported, std::string>> result);
  static ImportDeck& defaultImport();
  static RenderPreview& defaultRenderPreview();
  quint64 nextTicket_ = 0;
  std::set<quint64> waiting_;
  std::set<quint64> ended_;
};

}  // namespace qv
