/*
 * Builds a panel with two pages, a hint for when there is no deck and the content for when there
 * is one, and fills the content from the live deck. Buttons, shortcuts and title-bar tools only
 * move the deck; they change no label themselves. The display follows when the watcher's callback
 * runs refresh(), which reads the deck afresh and updates the texts, tiles and button state
 * together. The remaining methods report what the widgets hold.
 */
#include "Slides/SlidesPanelView.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Slides/DeckArrowKeys.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesText.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/Buttons.h"

namespace qv::slides {

using panels::PanelText;
using style::FontWeight;
using style::PillButton;

namespace {

constexpr const char* kPanelID = "slides";

}  // namespace

// Creates the widgets once; refresh() later changes only their contents, visibility and state. The
// watcher comes last because refresh() touches nearly all the members set before it.
SlidesPanelView::SlidesPanelView(QWidget* parent) : StyledWidget(parent) {
  auto* body = new QWidget;
  pages_ = new QStackedLayout(body);

  // No deck: the hint where to drop one (the Deck page's drop zone).
  empty_ = new QWidget;
  auto* emptyCol = new QVBoxLayout(empty_);
  emptyCol->setContentsMargins(18, 18, 18, 18);
  emptyCol->setSpacing(8);
  emptyCol->addStretch(1);
  auto* stack = new style::SymbolView(
      "rectangle.stack", [](const style::StyleEnv&) { return style::FontSpec::system(26); },
      [](const style::StyleEnv& e) { return panels::platformLabel(e.scheme, true); });
  emptyCol->addWidget(stack, 0, Qt::AlignHCenter);
  auto* hint = new PanelText(QString::fromUtf8("Drop a deck on Prepare \u203A Deck to see it here."), 13,
                             FontWeight::semibold, true, Qt::AlignHCenter);
  emptyCol->addWidget(hint);
  emptyCol->addStretch(1);
  pages_->addWidget(empty_);

  content_ = new QWidget;
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(18, 18, 18, 18);
  col->setSpacing(12);

  auto* head = new QHBoxLayout;
  header_ = new PanelText({}, 15, FontWeight::heavy);
  build_ = new PanelText({}, 13, FontWeight::bold, true);
  kind_ = new PanelText({}, 12, FontWeight::bold, true);
  head->addWidget(header_);
  head->addWidget(build_);
  head->addStretch(1);
  head->addWidget(kind_);
  col->addLayout(head);

  // The empty slide stands in until refresh() passes the real one. 1400 is the maxPixel handed on
  // with thumbnail requests, and 12 is the corner radius.
  current_ = new SlideTile(Slide{}, 0, 1400, 12);
  // The picture keeps its size before the rows below when the panel is short.
  current_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
  col->addWidget(current_, 1);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->setAlignment(Qt::AlignTop);
  auto* upNext = new QWidget;
  upNext->setFixedWidth(170);
  auto* upCol = style::columnLayout(6, upNext);
  upCol->addWidget(new PanelText(QStringLiteral("Next"), 11, FontWeight::heavy, true));
  next_ = new SlideTile(Slide{}, 0, 480, 8);
  next_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // 170 wide at 16:9 is 95.6, rounded to 96. Fixing the size also sets a maximum height, which
  // stops the tile from adjusting its own minimum height on resize.
  next_->setFixedSize(170, 96);
  upCol->addWidget(next_);
  // Shares the column with the next tile; refresh() shows one of the two and hides the other.
  end_ = new PanelText(QStringLiteral("End of deck"), 13, FontWeight::semibold, true, Qt::AlignLeft | Qt::AlignTop);
  end_->setMinimumHeight(60);
  upCol->addWidget(end_);
  upCol->addStretch(1);
  row->addWidget(upNext, 0, Qt::AlignTop);

  auto* notesBox = new QWidget;
  auto* notesCol = style::columnLayout(6, notesBox);
  notesCol->addWidget(new PanelText(QStringLiteral("Notes"), 11, FontWeight::heavy, true));
  notes_ = new PanelText({}, 14, FontWeight::medium, false, Qt::AlignLeft | Qt::AlignTop);
  // Long notes are cut by the space there is, not scrolled.
  notes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  notesCol->addWidget(notes_, 1);
  row->addWidget(notesBox, 1);
  auto* rowBox = new QWidget;
  rowBox->setLayout(row);
  row->setContentsMargins(0, 0, 0, 0);
  // The notes ask for no height of their own, so this floor leaves them room when the left column
  // is low, as it is when the 60-high end label replaces the tile.
  rowBox->setMinimumHeight(120);
  col->addWidget(rowBox);

  buttons_ = new QWidget;
  auto* buttonRow = style::rowLayout(10, buttons_);
  back_ = new PillButton(QStringLiteral("Back"), PillButton::Kind::secondary);
  back_->setSymbol(QStringLiteral("arrow.left"));
  forward_ = new PillButton(QStringLiteral("Next"), PillButton::Kind::primary);
  forward_->setSymbol(QStringLiteral("arrow.right"));
  buttonRow->addWidget(back_);
  buttonRow->addStretch(1);
  buttonRow->addWidget(forward_);
  col->addWidget(buttons_);
  pages_->addWidget(content_);

  // watcher_ is read when the lambda runs, not here, so it may be assigned further down. With no
  // deck the step does nothing. The button, the arrow key and the title-bar tool share this one
  // lambda.
  auto previous = [this] {
    if (DeckModel* d = watcher_->deck()) d->previous();
  };
  auto next = [this] {
    if (DeckModel* d = watcher_->deck()) d->next();
  };
  connect(back_, &PillButton::clicked, this, previous);
  connect(forward_, &PillButton::clicked, this, next);
  // The bare arrows; a disabled or hidden button's key passes on.
  auto* backKey = new QShortcut(QKeySequence(Qt::Key_Left), back_);
  // The key works wherever the focus is within the panel's window, not just on the button.
  backKey->setContext(Qt::WindowShortcut);
  connect(backKey, &QShortcut::activated, this, previous);
  auto* nextKey = new QShortcut(QKeySequence(Qt::Key_Right), forward_);
  nextKey->setContext(Qt::WindowShortcut);
  connect(nextKey, &QShortcut::activated, this, next);

  auto* tools = new QWidget;
  auto* toolRow = style::rowLayout(6, tools);
  toolRow->addWidget(new panels::ToolButton("chevron.left", std::nullopt, "Previous", previous));
  toolRow->addWidget(new panels::ToolButton("chevron.right", std::nullopt, "Next", next));

  chrome_ = new panels::PanelChrome(QStringLiteral("Slides"), tools, body, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(chrome_);

  // The panel refuses the keyboard until clicked (the panel manager makes it key on a press), so
  // the slide show keeps its keys.
  keys_ = new DeckArrowKeys(this);

  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  watcher_->rebind();
  refresh();
}

void SlidesPanelView::refresh() {
  DeckModel* deck = watcher_->deck();
  const std::optional<Slide> slide = deck ? deck->slide() : std::nullopt;
  // Returning here leaves the labels and tiles of the content page as they were, so header(),
  // kind() and notes() still give the last slide's texts while the hint is showing. Callers should
  // check showsEmptyState() first.
  if (!deck || !deck->deck() || !slide) {
    pages_->setCurrentWidget(empty_);
    return;
  }
  pages_->setCurrentWidget(content_);
  const SlideDeck& d = *deck->deck();
  const SlidePosition at = deck->position();
  header_->setText(qs(panelHeader(at, d.slides.size())));
  const auto buildText = panelBuild(*slide, at.frame);
  // A slide with fewer than two frames has no build text, so its label is hidden as well as
  // emptied.
  build_->setVisible(buildText.has_value());
  build_->setText(buildText ? qs(*buildText) : QString());
  kind_->setText(qs(kindLabel(slide->kind)));
  // The tile ignores a slide and frame it already has, so a refresh for some other change does not
  // ask for the picture again.
  current_->setSlide(*slide, at.frame);

  const auto upNext = deck->upNext();
  next_->setVisible(upNext.has_value());
  end_->setVisible(!upNext);
  // At the end of the deck the hidden tile keeps its former slide.
  if (upNext) next_->setSlide(upNext->first, upNext->second);

  const bool noNotes = slide->notes.empty();
  notes_->setText(noNotes ? QStringLiteral("No notes on this slide.") : qs(slide->notes));
  notes_->setSecondary(noNotes);
  notesSecondary_ = noNotes;

  // A step that leads back to the same position means the deck is at its end. Disabling the button
  // also silences the Right key, whose shortcut belongs to it.
  forward_->setEnabled(d.step(at, 1) != at);
  // The buttons are drawn dark unless the panels are glass.
  AppModel* m = watcher_->model();
  // With no model the panel counts as glass, so no dark scheme is forced on the buttons.
  const bool glass = !m || m->config().panelStyle == PanelStyle::glass;
  style::setColorScheme(buttons_, glass ? std::nullopt : std::optional(style::ColorScheme::dark));
}

bool SlidesPanelView::showsEmptyState() const { return pages_->currentWidget() == empty_; }
QString SlidesPanelView::header() const { return header_->text(); }
// isVisibleTo() asks whether the label itself was hidden, whatever page is showing and whether or
// not the panel is on screen. isVisible() would be false in a panel that was never shown.
QString SlidesPanelView::build() const { return build_->isVisibleTo(content_) ? build_->text() : QString(); }
QString SlidesPanelView::kind() const { return kind_->text(); }
QString SlidesPanelView::notes() const { return notes_->text(); }
bool SlidesPanelView::notesSecondary() const { return notesSecondary_; }
bool SlidesPanelView::showsEndOfDeck() const { return end_->isVisibleTo(content_); }

void registerSlidesPanel(panels::FloatingPanelManager& manager) {
  // Registers a factory, not a view: each call makes a new panel without a parent, so whoever
  // calls it has to take ownership.
  manager.registerContent(kPanelID, [] { return new SlidesPanelView; });
}

}  // namespace qv::slides
