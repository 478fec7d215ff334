#pragma once

// Two parts of the import report: a video row (the video's name, where it plays, its running
// time and a preview player) and the deck JSON section (theme choice, how such slides are drawn,
// the deck's timed segments for the timer, and what the import applied to the talk).

#include <QPointer>
#include <optional>

#include "Slides/DeckModel.h"
#include "Slides/DeckViewSupport.h"

class QHBoxLayout;
#include <QMediaPlayer>
class QVBoxLayout;

namespace qv::style {
class PillButton;
class ProgressSpinner;
class PillPicker;
class TextBlock;
}  // namespace qv::style

namespace qv::slides {

// Whether this computer's media backend can play video at all.
bool playbackAvailable();

class VideoRow : public CardBox {
 public:
  VideoRow(std::int64_t index, Slide slide, QWidget* parent = nullptr);

  const std::optional<QString>& duration() const { return duration_; }
  bool durationPending() const { return loading_; }
  bool playing() const { return popup_ != nullptr; }
  QString name() const;
  QString place() const;
  style::PillButton* previewButton() const { return preview_; }
  QMediaPlayer* player() const { return player_; }
  void openPreview();
  void closePreview();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void refresh();
  void loadDuration();

  std::int64_t index_;
  Slide slide_;
  DeckWatcher* watcher_;
  style::TextBlock* name_;
  style::TextBlock* place_;
  style::TextBlock* time_;
  style::PillButton* preview_;
  std::optional<QString> duration_;
  bool loading_ = false;
  QPointer<QWidget> popup_;
  QPointer<QMediaPlayer> player_;
};

class DeckJSONReportSection : public CardBox {
 public:
  explicit DeckJSONReportSection(ImportReport report, QWidget* parent = nullptr);

  // What the section shows, for tests.
  QString selectedTheme() const;
  bool redrawingShown() const;
  bool timerRowShown() const;
  QString question() const;
  QString segmentList() const;
  bool timerSet() const;
  style::PillButton* useButton() const { return use_; }
  style::PillPicker* themePicker() const { return picker_; }
  std::vector<QString> appliedLines() const;

 private:
  void refresh();

  ImportReport report_;
  DeckWatcher* watcher_;
  style::PillPicker* picker_;
  style::ProgressSpinner* spinner_;
  QWidget* timerRow_;
  style::TextBlock* question_;
  style::TextBlock* list_;
  QWidget* timerSet_;
  style::PillButton* use_;
  std::vector<style::TextBlock*> applied_;
};

}  // namespace qv::slides
