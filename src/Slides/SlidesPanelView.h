#pragma once

// The floating "Slides" panel: where the live deck stands (slide and build step), a large
// picture of the current step, the next step, the speaker notes, and Back and Next. It steps
// the live deck from its buttons, its title-bar tools and the arrow and page keys; a click in
// the panel gives it the keyboard so its keys work.

#include "UI/Style/StyleEnv.h"

class QStackedLayout;
class QHBoxLayout;

namespace qv::panels {
class FloatingPanelManager;
class PanelChrome;
class PanelText;
}  // namespace qv::panels

namespace qv::style {
class PillButton;
}

namespace qv::slides {

class DeckArrowKeys;
class DeckWatcher;
class SlideTile;

class SlidesPanelView : public style::StyledWidget {
  Q_OBJECT
 public:
  explicit SlidesPanelView(QWidget* parent = nullptr);

  // What the panel shows, for tests.
  bool showsEmptyState() const;
  QString header() const;
  QString build() const;  // empty when hidden
  QString kind() const;
  QString notes() const;
  bool notesSecondary() const;
  bool showsEndOfDeck() const;
  SlideTile* currentTile() const { return current_; }
  SlideTile* nextTile() const { return next_; }
  style::PillButton* backButton() const { return back_; }
  style::PillButton* nextButton() const { return forward_; }
  DeckArrowKeys* keys() const { return keys_; }

 private:
  void refresh();

  DeckWatcher* watcher_;
  DeckArrowKeys* keys_;
  panels::PanelChrome* chrome_;
  QStackedLayout* pages_;
  QWidget* empty_;
  QWidget* content_;
  panels::PanelText* header_;
  panels::PanelText* build_;
  panels::PanelText* kind_;
  SlideTile* current_;
  SlideTile* next_;
  panels::PanelText* end_;
  panels::PanelText* notes_;
  QWidget* buttons_;
  style::PillButton* back_;
  style::PillButton* forward_;
  bool notesSecondary_ = false;
};

// Hands the panel layer the content of the "slides" panel.
void registerSlidesPanel(panels::FloatingPanelManager& manager);

}  // namespace qv::slides
