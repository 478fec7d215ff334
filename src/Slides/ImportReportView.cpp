/*
 * Lays out one import report as a fixed-width column of cards above a footer with two buttons. The
 * constructor fills the column through build, then asks the deck watcher for the live deck and
 * calls refresh, which from then on adds or removes the adapt card as that deck changes. Slide
 * rows come from buildRows, which keeps its place in nextRow_ and schedules itself again until
 * pendingRows_ is used up. The sheet at the end wraps the scrolling form in a dialog and hands it
 * accept() as the way to close.
 */
#include "Slides/ImportReportView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Slides/AdaptSlidesView.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/ImportReportParts.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::slides {

using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

namespace {

using ColorFn = std::function<QColor(const StyleEnv&)>;

// A box filled with a colour the environment decides, in the card corner (or a capsule).
class ColorBox : public style::StyledWidget {
 public:
  ColorBox(ColorFn fill, double corner, bool capsule = false)
      : fill_(std::move(fill)), corner_(corner), capsule_(capsule) {}

 protected:
  // The fill is asked for at paint time with the current environment, so a change of theme needs a
  // repaint but no new box.
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_(e));
    // A capsule's radius is half its present height, so a box 20 high gets 10 and fully round
    // ends; corner_ is then not used.
    const double r = capsule_ ? height() / 2.0 : cardCorner(e, corner_);
    p.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  ColorFn fill_;
  double corner_;
  bool capsule_;
};

// Multiplies the colour's own alpha instead of replacing it: an opaque base at 0.18 gives 0.18, a
// base already at 0.5 gives 0.09. The base is held by value in the returned function, because that
// function runs long after this call, on each paint.
ColorFn alphaScaled(ColorFn base, double alpha) {
  return [base = std::move(base), alpha](const StyleEnv& e) {
    QColor c = base(e);
    c.setAlphaF(c.alphaF() * static_cast<float>(alpha));
    return c;
  };
}

ColorFn systemColor(style::SystemColor c) {
  return [c](const StyleEnv& e) { return e.color(style::ColorToken::system(c)); };
}

// A symbol and a text side by side (the system's label).
QWidget* labelRow(const char* icon, ColorFn iconColor, const QString& line, double size, FontWeight weight,
                  bool secondary) {
  // Made without a parent; the layout the caller adds it to takes it over. The icon sits at the
  // top so that it stays beside the first line when the text wraps.
  auto* w = new QWidget;
  auto* row = style::rowLayout(6, w);
  row->addWidget(symbol(icon, size, weight, std::move(iconColor)), 0, Qt::AlignTop);
  row->addWidget(text(line, size, weight, secondary, false, 0), 1);
  return w;
}

// A small capsule label.
QWidget* tag(const QString& line) {
  // The corner of 0 has no effect here, since the capsule flag makes paintEvent use half the
  // height.
  auto* box = new ColorBox(alphaScaled(tint, 0.18), 0, true);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(5, 2, 5, 2);
  auto* t = new style::TextBlock(line);
  t->setFont([](const StyleEnv& e) { return FontSpec::system(9, FontWeight::bold, panelDesign(e)); });
  t->setColor([](const StyleEnv& e) { return brandPrimary(e); });
  row->addWidget(t);
  return box;
}

QWidget* statCard(const QString& value, const QString& label, const char* icon) {
  auto* card = new CardBox(12);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(12, 12, 12, 12);
  col->setSpacing(4);
  col->addWidget(symbol(icon, 12, FontWeight::bold, [](const StyleEnv& e) { return brandPrimary(e); }), 0,
                 Qt::AlignLeft);
  col->addWidget(text(value, 22, FontWeight::heavy, false, true));
  col->addWidget(text(label, 11, FontWeight::medium, true));
  // Together with the equal stretch given in build, this lets the cards share the width of the
  // row.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return card;
}

}  // namespace

ImportReportView::ImportReportView(ImportReport report, bool scrolls, std::function<void()> dismiss, QWidget* parent)
    : StyledWidget(parent), report_(std::move(report)), dismiss_(std::move(dismiss)) {
  setFixedWidth(780);
  auto* outer = style::columnLayout(0, this);

  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(24, 24, 24, 24);
  content_->setSpacing(18);
  // The watcher calls refresh, which inserts at adaptIndex_ in content_. Both must be in place by
  // then, so the first rebind and refresh come at the end of the constructor, after build.
  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  build(content_);
  if (scrolls) {
    // The 640 covers the whole view, footer included; the scroll area gets what the footer leaves.
    setFixedHeight(640);
    auto* scroll = style::bareScrollArea();
    scroll->viewport()->setAutoFillBackground(true);
    // A bar that is shown from the start keeps the content's width steady while later slide rows
    // and the adapt card change its height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
  } else {
    outer->addWidget(body);
  }

  // The divider and the button bar go into the outer layout, not the scrolled body, so Done stays
  // in view however long the report is.
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  outer->addWidget(divider);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(24, 14, 24, 14);
  bar->addWidget(text(QStringLiteral("Slides stay on your screens and the stage. They are never sent to attendee phones."),
                      11, FontWeight::regular, true));
  bar->addStretch(1);
  slidesPanel_ = new PillButton(QStringLiteral("Open Slides panel"), PillButton::Kind::secondary);
  done_ = new PillButton(QStringLiteral("Done"), PillButton::Kind::primary);
  bar->addWidget(slidesPanel_);
  bar->addWidget(done_);
  outer->addLayout(bar);
  connect(slidesPanel_, &PillButton::clicked, this, [this] { openSlidesPanel(); });
  connect(done_, &PillButton::clicked, this, [this] { done(); });
  // Return is "Done" here, also while the adapt card shows.
  onReturnKey(done_, [this] { done(); });

  watcher_->rebind();
  refresh();
}

void ImportReportView::done() {
  // The callback may be empty, and calling an empty std::function throws, hence the test.
  if (dismiss_) dismiss_();
}

void ImportReportView::openSlidesPanel() {
  // Without a model or its panels nothing is opened, but the report is still dismissed below.
  if (AppModel* m = watcher_->model(); m && m->panelWiring().panels()) m->panelWiring().panels()->showSlides();
  done();
}

// Runs once, from the constructor. The order of the steps is the order on screen. Optional parts
// leave their member pointer null when the deck has nothing for them, and the shows... accessors
// answer from that.
void ImportReportView::build(QVBoxLayout* content) {
  const SlideDeck& deck = report_.deck;

  // 1. Header.
  auto* head = new QHBoxLayout;
  head->setSpacing(14);
  auto* icon = new ColorBox(alphaScaled(tint, 0.16), 12);
  icon->setFixedSize(46, 46);
  auto* iconRow = new QHBoxLayout(icon);
  iconRow->setContentsMargins(0, 0, 0, 0);
  iconRow->addWidget(symbol("rectangle.stack.fill", 22, FontWeight::bold, [](const StyleEnv& e) { return brandPrimary(e); }),
                     0, Qt::AlignCenter);
  head->addWidget(icon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(text(qs(deck.sourceName), 18, FontWeight::bold, false, true));
  header_ = text(qs(reportHeaderLine(report_)), 12, FontWeight::regular, true);
  titles->addWidget(header_);
  head->addLayout(titles, 1);
  content->addLayout(head);

  // 2. Statistics.
  auto* stats = new QHBoxLayout;
  stats->setSpacing(10);
  // Value and label pairs, kept as a member so that stats() can return what the cards show. The
  // icons below are matched to them by position, so a new entry here needs an icon at the same
  // place.
  stats_ = {{qs(decimal(static_cast<long long>(deck.slides.size()))), QStringLiteral("slides")},
            {qs(decimal(totalFrames(deck))), qs(framesLabel(deck.buildSlides()))},
            {qs(decimal(deck.videoCount())), qs(videosLabel(deck.videoCount()))},
            {qs(decimal(deck.notesCount())), QStringLiteral("slides with notes")}};
  const char* icons[] = {"rectangle.on.rectangle", "square.stack.3d.up", "film", "note.text"};
  for (std::size_t i = 0; i < stats_.size(); ++i) stats->addWidget(statCard(stats_[i].first, stats_[i].second, icons[i]), 1);
  content->addLayout(stats);
  // The header and the statistics are the items so far, so this is 2, and a card inserted there
  // lands above the fidelity note. Items added to the column before this point move the index
  // along; inserting anything earlier at a later time would make it stale.
  adaptIndex_ = content->count();  // 3. the adapt card goes here while the deck is the live one

  // 4. Fidelity note.
  if (deck.fidelityNote) {
    // The system blue at 0.1.
    auto* box = new ColorBox([](const StyleEnv&) { return QColor::fromRgbF(0.0f, 0.478f, 1.0f, 0.1f); }, 12);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(labelRow("info.circle.fill", [](const StyleEnv&) { return QColor(0, 122, 255); }, qs(*deck.fidelityNote),
                            12, FontWeight::medium, false));
    content->addWidget(box);
    fidelity_ = box;
  }

  // 5. Deck JSON.
  if (deck.rendering) {
    // The section takes its own copy of the report.
    deckJSON_ = new DeckJSONReportSection(report_);
    content->addWidget(deckJSON_);
  }

  // 6. Warnings.
  if (!deck.warnings.empty()) {
    auto* box = new ColorBox(alphaScaled(systemColor(style::SystemColor::systemOrange), 0.1), 12);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(6);
    for (const std::string& w : deck.warnings)
      col->addWidget(labelRow("exclamationmark.triangle.fill", systemColor(style::SystemColor::systemOrange), qs(w), 12,
                              FontWeight::regular, false));
    content->addWidget(box);
    warnings_ = box;
  }

  // 7. Notes stay private.
  if (deck.notesCount() >= 1) {
    notesLine_ = labelRow("lock.fill", [](const StyleEnv& e) { return labelColor(e, true); },
                          QStringLiteral("Speaker notes appear in your presenter view and help speech recognition. "
                                         "They are never shared with the AI or attendees."),
                          12, FontWeight::regular, true);
    content->addWidget(notesLine_);
  }

  // 8. Slide grid, rows of five; short rows filled with invisible cells of the same width. The
  // first rows are built at once, the rest a few at a time on later turns of the event loop, so
  // a long deck never holds the main thread for long.
  grid_ = new QVBoxLayout;
  grid_->setSpacing(12);
  content->addLayout(grid_);
  // The namespace is spelled out because the member function gridRows() would hide the free
  // function of the same name. Each pair is a half-open range of slide indexes: first is in the
  // row, end is not.
  pendingRows_ = slides::gridRows(deck.slides.size());
  // With 23 slides there are five rows: four are built now and the last on the next turn. Later
  // rows go into grid_, which already has its place in the column, so they appear above the videos
  // although those are added first.
  buildRows(kRowsAtOnce);

  // 9. Videos.
  bool heading = false;
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    const Slide& slide = deck.slides[i];
    if (!slide.videoRef) continue;
    if (!heading) {
      content->addWidget(text(QStringLiteral("Videos"), 13, FontWeight::bold, false, true));
      heading = true;
    }
    // The row gets the slide number as people count it, from 1, while i counts from 0.
    auto* row = new VideoRow(static_cast<std::int64_t>(i + 1), slide);
    videos_.push_back(row);
    content->addWidget(row);
  }
  // Takes up spare height at the bottom, so a short report doesn't spread its cards apart.
  content->addStretch(1);
}

// Builds up to count further rows, starting where the previous call stopped. tiles_ and gridRows_
// therefore grow in slide order but are complete only once gridComplete() is true.
void ImportReportView::buildRows(std::size_t count) {
  const SlideDeck& deck = report_.deck;
  for (std::size_t n = 0; n < count && nextRow_ < pendingRows_.size(); ++n, ++nextRow_) {
    const auto [first, end] = pendingRows_[nextRow_];
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    std::vector<QWidget*> cells;
    for (std::size_t i = first; i < end; ++i) {
      const Slide& slide = deck.slides[i];
      auto* cell = new QWidget;
      auto* col = style::columnLayout(4, cell);
      auto* tile = new SlideTile(slide, lastStep(slide), 360, 8);
      tile->setFolder(report_.folder);
      tiles_.push_back(tile);
      col->addWidget(tile);
      auto* line = new QHBoxLayout;
      line->setSpacing(4);
      line->addWidget(text(qs(decimal(static_cast<long long>(i + 1))), 11, FontWeight::heavy, false, true));
      line->addWidget(text(slide.title.empty() ? QStringLiteral(" ") : qs(slide.title), 11, FontWeight::regular, true), 1);
      // A slide with a single frame has no builds to announce, so the tag starts at two.
      if (slide.frames.size() >= 2) line->addWidget(tag(qs(buildsTag(slide.frames.size()))));
      if (!slide.notes.empty())
        line->addWidget(symbol("note.text", 10, FontWeight::regular, [](const StyleEnv& e) { return labelColor(e, true); }));
      col->addLayout(line);
      // Ignoring the width hint lets the equal stretch alone set the widths; otherwise a long
      // title would widen its own column.
      cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      row->addWidget(cell, 1);
      cells.push_back(cell);
    }
    // A last row of three slides starts here at 3 and gets two fillers. They are recorded as cells
    // too, so every entry of gridRows_ has gridColumns widgets.
    for (std::size_t i = end - first; i < gridColumns; ++i) {
      auto* filler = new QWidget;
      filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      filler->setMaximumHeight(1);
      row->addWidget(filler, 1);
      cells.push_back(filler);
    }
    gridRows_.push_back(cells);
    grid_->addLayout(row);
  }
  if (nextRow_ < pendingRows_.size()) {
    // A zero timer fires once the event loop is reached again, so input and painting get a turn
    // between batches. With this as its context the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { buildRows(kRowsPerTurn); });
  }
}

void ImportReportView::refresh() {
  // The adapt card follows the live deck: shown while it is the reported deck.
  DeckModel* deck = watcher_->deck();
  // Decks are compared by id, so loading another deck, or having none, makes the report no longer
  // live.
  const bool live = deck && deck->deck() && deck->deck()->id == report_.deck.id;
  // The adapt_ pointer records whether the card is up, so repeated refreshes neither add a second
  // card nor remove one twice.
  if (live && !adapt_) {
    adapt_ = new AdaptSlidesView(
        [this] {
          // The deck is looked up afresh when the callback runs, as it may have changed since the
          // card was made. The report closes when no deck model is left or nothing is pending any
          // more; otherwise it stays open.
          DeckModel* d = watcher_->deck();
          if (!d || !d->adaptPending()) done();
        },
        false);
    content_->insertWidget(adaptIndex_, adapt_);
  } else if (!live && adapt_) {
    // Hiding takes the card out of the layout at once. The deletion waits for the event loop, so
    // code of the card that is still on the call stack can finish. Clearing the pointer lets a
    // later refresh make a new card.
    adapt_->hide();
    adapt_->deleteLater();
    adapt_ = nullptr;
  }
}

QString ImportReportView::headerLine() const { return header_->text(); }
std::vector<std::pair<QString, QString>> ImportReportView::stats() const { return stats_; }

// ---- the sheet ------------------------------------------------------------------------------

ImportReportSheet::ImportReportSheet(ImportReport report, QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowTitle(QStringLiteral("Import report"));
  // A window of its own: the style's root, as the main window has.
  style::StyledRoot::apply(this);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // The view is a child of this dialog through the layout, so the captured pointer stays valid as
  // long as the view can call it.
  view_ = new ImportReportView(std::move(report), true, [this] { accept(); });
  box->addWidget(view_);
  // The same size the scrolling view fixes for itself, so neither stretches the other.
  setFixedSize(780, 640);
}

}  // namespace qv::slides
