#pragma once

// The import report: how a deck was rendered and how long it took, its counts, every slide as a
// tile, warnings, the renderer's note, its videos and, for deck JSON, the theme and timer
// section; with the adapt card while the reported deck is the live one. The sheet holds it in
// a modal dialog of 780 x 640 whose content scrolls; without scrolling the view takes its natural
// height (for images).

#include <QDialog>
#include <functional>
#include <vector>

#include "Slides/DeckModel.h"
#include "UI/Style/StyleEnv.h"

class QVBoxLayout;

namespace qv::style {
class PillButton;
class TextBlock;
}  // namespace qv::style

namespace qv::slides {

class AdaptSlidesView;
class DeckJSONReportSection;
class DeckWatcher;
class SlideTile;
class VideoRow;

class ImportReportView : public style::StyledWidget {
 public:
  ImportReportView(ImportReport report, bool scrolls, std::function<void()> dismiss, QWidget* parent = nullptr);

  const ImportReport& report() const { return report_; }
  void done();
  void openSlidesPanel();

  // What the report shows, for tests.
  QString headerLine() const;
  std::vector<std::pair<QString, QString>> stats() const;  // value, label
  AdaptSlidesView* adapt() const { return adapt_; }
  DeckJSONReportSection* deckJSON() const { return deckJSON_; }
  std::vector<SlideTile*> tiles() const { return tiles_; }
  std::vector<std::vector<QWidget*>> gridRows() const { return gridRows_; }
  std::vector<VideoRow*> videoRows() const { return videos_; }
  // Every row of the slide grid is built (long decks build theirs over a few event-loop turns).
  bool gridComplete() const { return nextRow_ >= pendingRows_.size(); }
  bool showsWarnings() const { return warnings_ != nullptr; }
  bool showsFidelityNote() const { return fidelity_ != nullptr; }
  bool showsNotesLine() const { return notesLine_ != nullptr; }
  style::PillButton* doneButton() const { return done_; }
  style::PillButton* slidesButton() const { return slidesPanel_; }

 private:
  void build(QVBoxLayout* content);
  void buildRows(std::size_t count);
  static constexpr std::size_t kRowsAtOnce = 4;
  static constexpr std::size_t kRowsPerTurn = 2;
  void refresh();

  ImportReport report_;
  std::function<void()> dismiss_;
  DeckWatcher* watcher_;
  QVBoxLayout* content_ = nullptr;
  int adaptIndex_ = 2;
  AdaptSlidesView* adapt_ = nullptr;
  DeckJSONReportSection* deckJSON_ = nullptr;
  QWidget* warnings_ = nullptr;
  QWidget* fidelity_ = nullptr;
  QWidget* notesLine_ = nullptr;
  std::vector<std::pair<QString, QString>> stats_;
  std::vector<SlideTile*> tiles_;
  std::vector<std::vector<QWidget*>> gridRows_;
  QVBoxLayout* grid_ = nullptr;
  std::vector<std::pair<std::size_t, std::size_t>> pendingRows_;
  std::size_t nextRow_ = 0;
  std::vector<VideoRow*> videos_;
  style::TextBlock* header_ = nullptr;
  style::PillButton* slidesPanel_;
  style::PillButton* done_;
};

// The modal sheet of one report. Closing it by any way runs `closed` once.
class ImportReportSheet : public QDialog {
 public:
  ImportReportSheet(ImportReport report, QWidget* parent = nullptr);
  ImportReportView* view() const { return view_; }

 private:
  ImportReportView* view_;
};

}  // namespace qv::slides
