/*
 * Builds the deck page: a card with the drop zone and tools, and, once there is a deck, a card
 * with the adapt row, the auto-advance switch and a grid of slide tiles. A file picked in the
 * dialog or dropped on the zone goes through load() to DeckModel::importFile(), whose callbacks
 * set the presentation or the last error. DeckBody follows the model's signals and describes its
 * content in shownKey(), while a change of position just moves the accent outline between existing
 * tiles. Handlers hold the application model through QPointer, as they can run after it is gone.
 */
#include "Slides/DeckPage.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Style/AdaptiveGrid.h"
#include "UI/Panels/PanelWiring.h"
#include "App/Workspace.h"
#include "Slides/AdaptSlidesView.h"
#include "Slides/DeckArrowKeys.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckToolsRow.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesText.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/PreparePage.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::slides {

using namespace style;

namespace {

// How many hints the captions' recognizer takes; none: the on-device one's.
std::function<std::size_t()>& hintLimit() {
  // Filled by registerDeckPage() and read whenever a drop zone is built.
  static std::function<std::size_t()> limit;
  return limit;
}

// A deck import answers on a later turn, when the model may no longer exist, so both callbacks
// check it first. For plain text files they run before this returns.
void load(AppModel& model, const std::filesystem::path& file) {
  QPointer<AppModel> m(&model);
  model.deck().importFile(
      file,
      [m](Presentation p) {
        if (m) m->setPresentation(std::move(p));
      },
      [m](std::string message) {
        if (m) m->setLastError(std::move(message));
      });
}

// A cancelled dialog gives no file, and then nothing is loaded.
void choose(AppModel& model, QWidget* parent) {
  if (auto file = deckFileChooser()(parent)) load(model, *file);
}

// The drop zone: a dashed, clickable area that takes the first file dropped on it.
class DropZone : public StyledButton {
 public:
  DropZone(AppModel& model, QWidget* parent = nullptr) : StyledButton(parent), model_(&model) {
    setObjectName("dropZone");
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(14, 14, 14, 14);
    r->setSpacing(14);
    // Read once, at construction: the zone does not follow the model. A new presentation shows
    // because it is part of DeckBody's key and build() makes a new zone.
    const auto& p = model.presentation();
    auto* sym = new SymbolView(p ? "doc.text" : "square.and.arrow.down",
                               [](const StyleEnv&) { return FontSpec::system(22, FontWeight::light); },
                               [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
    r->addWidget(sym);
    auto* words = new QVBoxLayout();
    words->setSpacing(3);
    auto* title = new TextBlock(p ? qs(p->fileName) : QString("Drop your deck here"));
    title->setObjectName("dropTitle");
    title->setFont([](const StyleEnv& e) {
      return e.appStyle->id == AppStyleID::editorial ? FontSpec::system(16, FontWeight::regular, FontDesign::serif)
                                                     : FontSpec::system(e.appStyle->bodySize, FontWeight::semibold);
    });
    title->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    words->addWidget(title);
    // The limit function is asked at each build, so the text carries the value of that moment;
    // without a function the presentation's own limit is used.
    auto* detail = prepare::smallText(qs(dropZoneDetail(p, hintLimit() ? hintLimit()() : Presentation::hintLimit)),
                                      &AppStyle::inkSecondary);
    detail->setObjectName("dropDetail");
    words->addWidget(detail);
    r->addLayout(words, 1);
    // Its two lines are painted: they are what a screen reader says of it.
    setAccessibleName(title->text());
    setAccessibleDescription(detail->text());
    connect(this, &StyledButton::clicked, this, [this] {
      if (model_) choose(*model_, window());
    });
  }
  bool dropping() const { return dropping_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Left unaccepted, a drag without URLs brings no move or drop events, so the highlight stays
    // off.
    if (!e->mimeData()->hasUrls()) return;
    e->acceptProposedAction();
    setDropping(true);
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override { setDropping(false); }
  void dropEvent(QDropEvent* e) override {
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    setDropping(false);
    // Only the first item counts; a drop always succeeds, also when it yields no file.
    e->acceptProposedAction();
    const QList<QUrl> urls = e->mimeData()->urls();
    // A web link dragged from a browser is a URL too, but has no local file to load.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    const std::filesystem::path file = urls.first().toLocalFile().toStdString();
    QPointer<AppModel> m = model_;
    // Loading waits until the drop event has returned: a text file is applied at once, and that
    // can rebuild the page this zone belongs to. With the zone as context, the call is cancelled
    // if the zone goes first.
    QTimer::singleShot(0, this, [m, file] {
      if (m) load(*m, file);
    });
  }
  void paintEvent(QPaintEvent*) override {
    const StyleEnv en = env();
    const AppStyle& s = *en.appStyle;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a zone 200 wide the fill runs from 0.5 to 199.5 and the dashed line below from 1 to 199,
    // so a pen of width 1 stays within the filled shape.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = s.id == AppStyleID::aurora ? 13 : s.radiusControl;
    const Shape shape = Shape::rounded(radius);
    QColor fill, outline;
    // A drag over the zone takes precedence over the styles' own colours.
    if (dropping_) {
      fill = withAlpha(en.color(s.accent), 0.10);
      outline = en.color(s.accent);
      // Painted before the fill, which then lies on top of the glow.
      if (s.id == AppStyleID::aurora) drawShadow(p, shape, r, withAlpha(en.color(s.accent), 0.40), 16);
    } else if (s.id == AppStyleID::signal) {
      fill = Qt::transparent;
      outline = withAlpha(en.color(s.ink), 0.5);
    } else if (s.id == AppStyleID::aurora) {
      fill = withAlpha(en.color(s.sunken), 0.6);
      outline = withAlpha(en.color(s.accent), 0.35);
    } else {
      fill = withAlpha(en.color(s.sunken), 0.6);
      outline = withAlpha(en.color(s.inkTertiary), 0.5);
    }
    fillShape(p, shape, r, fill);
    QPen pen(outline, 1);
    // Dash lengths count in pen widths; at width 1 that is 5 on and 4 off, or 2 on and 3 off in
    // the signal style.
    pen.setDashPattern(s.id == AppStyleID::signal ? QVector<qreal>{2, 3} : QVector<qreal>{5, 4});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape.path(r.adjusted(0.5, 0.5, -0.5, -0.5)));
  }

 private:
  void setDropping(bool on) {
    if (dropping_ == on) return;
    dropping_ = on;
    update();
  }
  QPointer<AppModel> model_;
  bool dropping_ = false;
};

// The outline around one tile: 2 points of accent on the live slide, else 1 of hairline. It is
// drawn by a child above the tile, since the tile's picture covers whatever its parent paints.
class TileFrame : public StyledWidget {
 public:
  // The outline is made first, as a child of this frame, and the tile joins when it enters the
  // layout. New children go on top, hence the raise() at the end.
  TileFrame(SlideTile* tile, double radius) : tile_(tile), outline_(new Outline(this, radius)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(tile);
    // Lets mouse events fall through to the frame, which handles the click; the outline does the
    // same.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    outline_->raise();
  }
  void setCurrent(bool on) {
    if (current_ == on) return;
    current_ = on;
    // Repaints the outline alone and leaves the tile's picture to its own updates.
    outline_->update();
  }
  bool current() const { return current_; }
  bool hasHeightForWidth() const override { return true; }
  // Passed on from the tile, so the frame is as tall as the tile needs at a given width.
  int heightForWidth(int w) const override { return tile_->heightForWidth(w); }
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Letting go outside the tile cancels the click.
    if (rect().contains(e->position().toPoint()) && onClick) onClick();
  }
  void resizeEvent(QResizeEvent* e) override {
    StyledWidget::resizeEvent(e);
    // The outline is not in the layout, so its size has to follow the frame by hand.
    outline_->setGeometry(rect());
    outline_->raise();
  }

 private:
  class Outline : public StyledWidget {
   public:
    Outline(TileFrame* frame, double radius) : StyledWidget(frame), frame_(frame), radius_(radius) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      const StyleEnv en = env();
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const bool on = frame_->current();
      const QRectF r = SlideTile::frameRect(QRectF(rect()));
      strokeInside(p, Shape::rounded(radius_), r, en.color(on ? en.appStyle->accent : en.appStyle->hairline), on ? 2 : 1);
    }

   private:
    // A plain pointer is enough: the frame is the outline's parent and deletes it.
    TileFrame* frame_;
    double radius_;
  };

  SlideTile* tile_;
  Outline* outline_;
  bool current_ = false;
};

// The page's content below the heading. Its own state is the list of tile frames and whether the
// user opened the adapt view.
class DeckBody : public prepare::PageBody {
 public:
  DeckBody(AppModel& model) : PageBody(model, nullptr) {
    follow(&model, &AppModel::presentationChanged);
    follow(&model, &AppModel::deckLookChanged);
    DeckModel* d = &model.deck();
    for (auto signal : {&DeckModel::deckChanged, &DeckModel::folderChanged, &DeckModel::importingChanged,
                        &DeckModel::redrawingChanged})
      follow(d, signal);
    // Connected apart from the signals above: stepping through the talk recolours two outlines and
    // needs no new grid.
    connect(d, &DeckModel::positionChanged, this, [this] { markPosition(); });
    // Steps the live deck with the arrow keys while the page is in a window.
    new DeckArrowKeys(this);
  }

  // A text that changes with what build() shows: presentation and deck go in whole as JSON,
  // followed by marks for the adapt view and the folder. The position is left out, since
  // markPosition() shows it on the existing tiles.
  std::optional<std::string> shownKey() const override {
    const AppModel& m = model();
    const DeckModel& d = m.deck();
    std::string k = m.presentation() ? json::Json(*m.presentation()).dump() : std::string("-");
    if (const auto& deck = d.deck()) k += json::Json(*deck).dump();
    k += d.adaptPending() ? "p" : "-";
    // No model signal tells of this flag, so it has to be in the key for opening or closing the
    // adapt view to count as a change.
    k += adaptOpen_ ? "o" : "-";
    if (d.folder()) k += d.folder()->string();
    return k;
  }

 protected:
  void build(QVBoxLayout* col) override {
    AppModel& m = model();
    QPointer<AppModel> mm(&m);
    QPointer<DeckBody> self(this);
    // tiles_ must hold one entry per slide in slide order, so the entries of the previous build go
    // first. They also have to go when the new build ends early for lack of a deck.
    tiles_.clear();

    auto* presentation = prepare::column(12);
    presentation->layout()->addWidget(new DropZone(m));
    presentation->layout()->addWidget(new DeckToolsRow);
    col->addWidget(new StyledCard("Presentation", QString("doc.text"), std::nullopt, presentation));

    const auto& deck = m.deck().deck();
    if (!deck) {
      col->addStretch(1);
      return;
    }
    auto* slides = prepare::column(12);
    // The adapt view shows for two reasons: the deck still waits for an answer, or the user opened
    // it with the button below.
    if (m.deck().adaptPending() || adaptOpen_) {
      // Closing only clears the user's flag; if the deck is still waiting for an answer, the next
      // build shows the view again. The rebuild is scheduled, not done here, because the call
      // comes from a widget that it replaces.
      slides->layout()->addWidget(new AdaptSlidesView([self] {
        if (!self) return;
        self->adaptOpen_ = false;
        self->scheduleRebuild();
      }));
    } else {
      // The second count is the slides shown restyled that also have a designed version; a single
      // one is enough to colour the symbol.
      const std::int64_t restyled = m.deck().displayCounts().second;
      auto* r = prepare::row(10);
      r->layout()->addWidget(new SymbolView(
          "wand.and.stars", [](const StyleEnv&) { return FontSpec::system(13); },
          [restyled](const StyleEnv& e) { return e.color(restyled >= 1 ? e.appStyle->accent : e.appStyle->inkTertiary); }));
      auto* t = prepare::smallText(qs(adaptRowText(restyled, deck->slides.size())), &AppStyle::inkSecondary, 0);
      t->setObjectName("adaptRow");
      static_cast<QHBoxLayout*>(r->layout())->addWidget(t, 1);
      auto* adapt = new PillButton("Adapt slides to the theme\u2026", PillButton::Kind::secondary);
      adapt->setObjectName("adaptOpen");
      connect(adapt, &StyledButton::clicked, this, [self] {
        if (!self) return;
        self->adaptOpen_ = true;
        self->scheduleRebuild();
      });
      r->layout()->addWidget(adapt);
      slides->layout()->addWidget(r);
    }
    // The switch appears only if at least one slide has a timing to advance by.
    if (deck->timedSlides() >= 1) {
      auto* r = prepare::row(8);
      auto* sw = new QCheckBox();
      sw->setObjectName("autoAdvance");
      sw->setAccessibleName("Advance slides by the deck's timings");
      // Set before the signal is connected, so showing the stored state does not write it back. A
      // deck without the setting shows as off.
      sw->setChecked(deck->autoAdvance.value_or(false));
      connect(sw, &QCheckBox::toggled, this, [mm](bool on) {
        if (mm) mm->deck().setAutoAdvance(on);
      });
      auto* words = prepare::column(2);
      words->layout()->addWidget(prepare::bodyText("Advance slides by the deck's timings", &AppStyle::ink));
      words->layout()->addWidget(prepare::smallText(qs(autoAdvanceDetail(deck->timedSlides())), &AppStyle::inkTertiary, 0));
      r->layout()->addWidget(sw);
      static_cast<QHBoxLayout*>(r->layout())->addWidget(words, 1);
      slides->layout()->addWidget(r);
    }
    // Tiles in adaptive columns 150 to 220 wide, 12 apart.
    auto* grid = new style::AdaptiveGrid({.minWidth = 150, .maxWidth = 220, .gap = 12, .hintWidth = 600});
    grid->setObjectName("slideGrid");
    const double radius = st().radiusSmall + 2;
    for (std::size_t i = 0; i < deck->slides.size(); ++i) {
      const Slide& slide = deck->slides[i];
      auto* item = prepare::column(4);
      auto* tile = new SlideTile(slide, lastStep(slide), 400, radius);
      auto* frame = new TileFrame(tile, radius);
      frame->setObjectName("slideTile");
      // Captured by value, since the click comes long after the loop has ended.
      const auto index = std::int64_t(i);
      // go() also returns to the slide's first frame, even when the slide is already the current
      // one. The panels may be absent, so they are asked for at the click.
      frame->onClick = [mm, index] {
        if (!mm) return;
        mm->deck().go(index);
        if (PanelManager* p = mm->panelWiring().panels()) p->showSlides();
      };
      tiles_.push_back(frame);
      item->layout()->addWidget(frame);
      item->layout()->addWidget(caption(slide, i));
      grid->add(item);
    }
    slides->layout()->addWidget(grid);
    col->addWidget(new StyledCard("Slides", QString("rectangle.stack"),
                                  qs(deckSlidesSubtitle(deck->slides.size(), deck->notesCount())), slides));
    col->addStretch(1);
    // New frames start unmarked and a rebuild moves no position, so the live slide has to be
    // marked here.
    markPosition();
  }

 private:
  // The row under a tile: number, title, then marks for notes, steps and the display menu where
  // they apply. The index counts from 0, the number shown from 1.
  QWidget* caption(const Slide& slide, std::size_t i) {
    auto* r = prepare::row(4);
    auto* n = new TextBlock(qs(st().count(static_cast<long long>(i + 1), 2)));
    n->setFont([](const StyleEnv& e) { return e.appStyle->numeral(11, FontWeight::semibold); });
    n->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    r->layout()->addWidget(n);
    // A tile is as narrow as 150 points: a title that does not fit beside the marks wraps.
    auto* title = prepare::smallText(qs(gridCaption(slide)), &AppStyle::ink, 0);
    static_cast<QHBoxLayout*>(r->layout())->addWidget(title, 1);
    if (!slide.notes.empty()) {
      r->layout()->addWidget(new SymbolView("note.text", [](const StyleEnv&) { return FontSpec::system(9); },
                                            [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }));
    }
    if (auto steps = gridSteps(slide)) {
      auto* t = new TextBlock(qs(*steps));
      t->setFont([](const StyleEnv& e) { return e.appStyle->numeral(10, FontWeight::semibold); });
      t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
      r->layout()->addWidget(t);
    }
    // Offered only where there is a choice, by the same test as displayCounts(): without frames,
    // setDisplay() would skip a change to "As designed".
    if (slide.structured && !slide.frames.empty()) r->layout()->addWidget(restyleMenu(slide));
    return r;
  }

  // A small button whose symbol shows the current display and whose menu changes it for this one
  // slide.
  QWidget* restyleMenu(const Slide& slide) {
    const bool restyled = slide.showsStructured();
    auto* button = new PillButton({}, PillButton::Kind::ghost);
    button->setObjectName("restyleMenu");
    button->setSymbol(restyled ? "wand.and.stars" : "photo");
    setPlainToolTip(button, restyled ? "Restyled to the show (click to change)" : "As designed (click to change)");
    QPointer<AppModel> mm(&model());
    // The id is kept, not the slide: each edit replaces the deck, and a reference into the old one
    // would dangle by the time of the click.
    const Uuid id = slide.id;
    connect(button, &StyledButton::clicked, button, [button, mm, id, restyled] {
      QMenu menu(button);
      QAction* a = menu.addAction("Restyled to the show");
      a->setCheckable(true);
      a->setChecked(restyled);
      QAction* b = menu.addAction("As designed");
      b->setCheckable(true);
      b->setChecked(!restyled);
      // Opens at the button's lower left corner and blocks in its own event loop. The model can go
      // away meanwhile, so it is checked afterwards; a dismissed menu gives no action.
      QAction* picked = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
      if (!mm || !picked) return;
      // Picking the entry already ticked leaves the slide's display as it is.
      mm->deck().setDisplay(picked == a ? SlideDisplay::structured : SlideDisplay::asDesigned, id);
    });
    return button;
  }

  // setCurrent() ignores a tile whose state stays the same, so a step from slide 3 to slide 4
  // repaints two outlines, and a step between frames of one slide none.
  void markPosition() {
    const std::int64_t at = model().deck().position().slide;
    for (std::size_t i = 0; i < tiles_.size(); ++i)
      if (tiles_[i]) tiles_[i]->setCurrent(std::int64_t(i) == at);
  }

  // In slide order, so the index is the slide's. The widgets belong to their Qt parents, and an
  // entry turns null when its tile is deleted.
  std::vector<QPointer<TileFrame>> tiles_;
  bool adaptOpen_ = false;
};

}  // namespace

// Returns the stored function by reference: assigning to it changes what choose() opens, from both
// the drop zone and the header button.
DeckFileChooser& deckFileChooser() {
  static DeckFileChooser chooser = [](QWidget* parent) -> std::optional<std::filesystem::path> {
    // "All files" lets through kinds the deck importer does not take; importFile() hands those to
    // the text loader.
    const QString file = QFileDialog::getOpenFileName(
        parent, "Choose a deck", QString(),
        "Slides and text (*.pdf *.json *.txt *.text *.md *.pptx *.key);;All files (*)");
    // Qt gives an empty name when the dialog is cancelled.
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };
  return chooser;
}

// Puts the body in a page frame with its own "Choose file" button, a second way to the same dialog
// as the drop zone.
QWidget* makeDeckPage(AppModel& model, bool scrolls) {
  auto* button = new PillButton("Choose file\u2026", PillButton::Kind::secondary);
  button->setSymbol("square.and.arrow.down");
  button->setObjectName("chooseDeck");
  QPointer<AppModel> m(&model);
  // With the button as context, the connection ends with it, so the captured pointer is not used
  // after its deletion.
  QObject::connect(button, &StyledButton::clicked, button, [m, button] {
    if (m) choose(*m, button->window());
  });
  return new PageScaffold("Prepare \u00B7 this talk", "Deck", QString("Slides, notes and the words the recognizer should expect."),
                          scrolls, 880, button, new DeckBody(model));
}

// Stores the hint limit and registers a function that builds the page on request. The limit lives
// outside the page, so each page built later finds it; registering again replaces it.
void registerDeckPage(std::function<std::size_t()> limit) {
  hintLimit() = std::move(limit);
  mainwin::registerPage(Destination::deck.id(), [](AppModel& model, bool scrolls) -> QWidget* {
    return makeDeckPage(model, scrolls);
  });
}

}  // namespace qv::slides
