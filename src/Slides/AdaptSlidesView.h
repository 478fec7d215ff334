#pragma once

// The card that asks whether a deck's text slides are redrawn in the show's theme: three
// choices, a sentence of what the choice does, a before/after strip of every slide, and
// "Confirm", which applies the choice to the live deck. Always about the live deck.

#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/DeckModel.h"
#include "UI/Style/StyleEnv.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace qv::style {
class PillButton;
class PillPicker;
class TextBlock;
}  // namespace qv::style

namespace qv::slides {

class DeckWatcher;

// One small before/after picture: asked for when it first shows, drawn on a dark backdrop.
class AdaptThumb : public style::StyledWidget {
 public:
  AdaptThumb(Slide slide, SlideDisplay display, QWidget* parent = nullptr);
  bool waiting() const { return waiting_; }
  bool hasPicture() const { return picture_ != nullptr; }
  void setOpacity(double o);
  double opacity() const { return opacity_; }
  QSize sizeHint() const override { return QSize(124, 70); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void request();
  Slide slide_;
  bool asked_ = false;
  bool waiting_ = false;
  double opacity_ = 1;
  std::shared_ptr<const QImage> picture_;
};

class AdaptSlidesView : public style::StyledWidget {
 public:
  using Choice = DeckModel::AdaptChoice;
  // `returnConfirms`: Return presses "Confirm" (not where the host claims Return itself).
  AdaptSlidesView(std::function<void()> done, bool returnConfirms = true, QWidget* parent = nullptr);

  Choice effectiveChoice() const;
  void choose(Choice choice);
  void confirm();
  void notNow();

  // What the card shows, for tests.
  QString subtitle() const;
  QString footnote() const;
  bool pickerEnabled() const;
  std::vector<QString> segmentLabels() const;
  std::vector<QString> captions() const;
  std::vector<AdaptThumb*> afterThumbs() const;
  style::PillButton* confirmButton() const { return confirm_; }
  style::PillButton* notNowButton() const { return notNow_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void rebuildStrip(Choice choice);

  std::function<void()> done_;
  std::optional<Choice> choice_;
  DeckWatcher* watcher_;
  style::TextBlock* subtitle_;
  QHBoxLayout* pickerRow_;
  style::PillPicker* picker_ = nullptr;
  std::vector<QString> pickerLabels_;
  QScrollArea* strip_;
  QHBoxLayout* stripRow_;
  std::optional<std::pair<SlideDeck, Choice>> stripShown_;
  std::vector<style::TextBlock*> captions_;
  std::vector<AdaptThumb*> afters_;
  style::TextBlock* footnote_;
  style::PillButton* notNow_;
  style::PillButton* confirm_;
};

}  // namespace qv::slides
