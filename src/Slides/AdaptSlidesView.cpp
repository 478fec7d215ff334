/*
 * Builds and runs a card that previews one of three restyling choices for the live deck. A pick
 * goes through choose() to refresh(), and the watcher's callback leads there too, so refresh() is
 * the one place where texts, picker and strip are brought in line with the deck and the current
 * choice. When either has changed, rebuildStrip() fills the strip with AdaptThumb widgets, which
 * fetch their own pictures. The card changes the deck only through adapt() in confirm(); confirm()
 * and notNow() both end in the host's callback.
 */
#include "Slides/AdaptSlidesView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/DeckWiring.h"
#include "Slides/SlidesText.h"
#include "Slides/ThumbnailRequests.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/ViewModelEnv.h"

namespace qv::slides {

using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;
using Choice = DeckModel::AdaptChoice;

// ---- one thumbnail --------------------------------------------------------------------------

AdaptThumb::AdaptThumb(Slide slide, SlideDisplay display, QWidget* parent) : StyledWidget(parent), slide_(std::move(slide)) {
  // The widget's own copy of the slide carries the display to preview, so two thumbnails of one
  // slide can show it in different forms.
  slide_.display = display;
  setFixedSize(124, 70);
}

void AdaptThumb::setOpacity(double o) {
  opacity_ = o;
  update();
}

// Leaves asked_ false while no AppModel can be reached, so the next paint tries again. Once the
// request is made, later paints don't repeat it.
void AdaptThumb::request() {
  AppModel* model = viewModel(this);
  if (!model) return;
  asked_ = true;
  const SlideDisplay display = slide_.display.value_or(SlideDisplay::structured);
  const std::int64_t step = thumbStep(slide_, display);
  const auto [look, branding] = model->deckWiring().deckLook();
  // Raised before the request goes out: set afterwards, it would stay true if the callback ran
  // during the call.
  waiting_ = true;
  requestThumbnail(this, slide_, step, model->deck().folder(), look, branding, 320, [this](Picture picture) {
    waiting_ = false;
    picture_ = std::move(picture);
    update();
  });
}

void AdaptThumb::paintEvent(QPaintEvent*) {
  // Asked for when first drawn: a long strip asks only for what scrolls into view.
  if (!asked_) request();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setOpacity(opacity_);
  const QRectF box(0, 0, 124, 70);
  QPainterPath clip;
  clip.addRoundedRect(box, 5, 5);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.85f));
  // The picture keeps its proportions and is centred, with the dark fill showing beside it: a 320
  // by 240 picture scales to about 93 by 70 and starts about 15 points from the left. Without a
  // picture the fill stands alone.
  if (picture_ && !picture_->isNull()) {
    const QSizeF size = QSizeF(picture_->size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                       size.height()),
                *picture_);
  }
  p.restore();
  // restore() has dropped the clip but not the opacity, which was set before save(), so the
  // outline fades with the picture. The inset of half a point keeps the 1-point pen inside the
  // widget.
  p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
}

// ---- the card -------------------------------------------------------------------------------

namespace {

// Must stay the inverse of choiceOf(), because the picker hands back only this string when an
// option is selected.
QString choiceID(Choice c) {
  switch (c) {
    case Choice::textSlides: return QStringLiteral("textSlides");
    case Choice::all: return QStringLiteral("all");
    case Choice::asDesigned: break;
  }
  return QStringLiteral("asDesigned");
}

Choice choiceOf(const QString& id) {
  if (id == "textSlides") return Choice::textSlides;
  if (id == "all") return Choice::all;
  return Choice::asDesigned;
}

}  // namespace

AdaptSlidesView::AdaptSlidesView(std::function<void()> done, bool returnConfirms, QWidget* parent)
    : StyledWidget(parent), done_(std::move(done)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(14, 14, 14, 14);
  col->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* wand = new style::SymbolView(
      "wand.and.stars", [](const StyleEnv&) { return FontSpec::system(18, FontWeight::semibold); },
      [](const StyleEnv& e) { return brandPrimary(e); });
  head->addWidget(wand, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(text(QStringLiteral("Adapt slides to the show's theme"), 15, FontWeight::bold, false, true));
  subtitle_ = text({}, 12, FontWeight::regular, true, false, 0);
  titles->addWidget(subtitle_);
  head->addLayout(titles, 1);
  col->addLayout(head);

  pickerRow_ = new QHBoxLayout;
  pickerRow_->setContentsMargins(0, 0, 0, 0);
  col->addLayout(pickerRow_);

  strip_ = style::bareScrollArea();
  // 112 points of strip, plus the scroll bar, which here takes room of its own.
  strip_->setFixedHeight(112 + strip_->horizontalScrollBar()->sizeHint().height());
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* stripBody = new QWidget;
  stripBody->setAutoFillBackground(false);
  stripRow_ = new QHBoxLayout(stripBody);
  stripRow_->setContentsMargins(0, 2, 0, 2);
  stripRow_->setSpacing(14);
  stripRow_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  strip_->setWidget(stripBody);
  col->addWidget(strip_);

  auto* foot = new QHBoxLayout;
  footnote_ = text({}, 11, FontWeight::regular, true);
  foot->addWidget(footnote_, 1);
  notNow_ = new PillButton(QStringLiteral("Not now"), PillButton::Kind::ghost);
  confirm_ = new PillButton(QStringLiteral("Confirm"), PillButton::Kind::primary);
  foot->addWidget(notNow_);
  foot->addWidget(confirm_);
  col->addLayout(foot);
  connect(notNow_, &PillButton::clicked, this, [this] { notNow(); });
  connect(confirm_, &PillButton::clicked, this, [this] { confirm(); });
  if (returnConfirms) onReturnKey(confirm_, [this] { confirm(); });

  // These come last because refresh() writes to the labels, picker row and strip made above and
  // reaches the deck through watcher_.
  watcher_ = new DeckWatcher(this, [this] { refresh(); });
  watcher_->rebind();
  refresh();
}

// An explicit pick wins from then on. Before one, the default is worked out from the deck at each
// call, so it can change along with the deck.
Choice AdaptSlidesView::effectiveChoice() const {
  if (choice_) return *choice_;
  DeckModel* deck = watcher_->deck();
  return defaultChoice(deck ? deck->deck() : std::nullopt);
}

void AdaptSlidesView::choose(Choice choice) {
  choice_ = choice;
  refresh();
}

// Confirming without touching the picker applies the default the card is showing. With no live
// deck nothing is applied, yet the host's callback still runs.
void AdaptSlidesView::confirm() {
  const Choice choice = effectiveChoice();
  if (DeckModel* deck = watcher_->deck()) deck->adapt(choice);
  if (done_) done_();
}

void AdaptSlidesView::notNow() {
  if (done_) done_();
}

void AdaptSlidesView::refresh() {
  DeckModel* deck = watcher_->deck();
  const std::optional<SlideDeck> none;
  const std::optional<SlideDeck>& d = deck ? deck->deck() : none;
  const Choice choice = effectiveChoice();
  const std::int64_t all = countFor(d, Choice::all);
  const std::size_t total = d ? d->slides.size() : 0;
  subtitle_->setText(qs(adaptSubtitle(all, countFor(d, choice), total)));
  footnote_->setText(deck && deck->adaptPending() ? QStringLiteral("Nothing changes on stage until you confirm.")
                                                   : QString::fromUtf8("You can change this at any time in Prepare \u203A Deck."));

  // The picker's labels carry the counts: rebuilt when they change.
  std::vector<QString> labels;
  // This order fixes which index means which choice in the loop below; changing one without the
  // other would attach a label to the wrong choice.
  for (Choice c : {Choice::textSlides, Choice::all, Choice::asDesigned})
    labels.push_back(qs(adaptSegmentLabel(c, countFor(d, c))));
  if (!picker_ || labels != pickerLabels_) {
    // Deletion is deferred because this can run inside the old picker's own onSelect, by way of
    // choose().
    if (picker_) picker_->deleteLater();
    std::vector<style::PillPicker::Option> options;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const Choice c = i == 0 ? Choice::textSlides : i == 1 ? Choice::all : Choice::asDesigned;
      options.push_back({choiceID(c), labels[i], std::nullopt});
    }
    picker_ = new style::PillPicker(options, choiceID(choice));
    picker_->onSelect = [this](const QString& id) { choose(choiceOf(id)); };
    pickerRow_->addWidget(picker_);
    pickerLabels_ = labels;
  }
  // Needed without a rebuild as well: a pick or a new default can move the selection while the
  // labels stay the same.
  picker_->setSelection(choiceID(choice));
  // When even Choice::all counts no slide there is nothing to pick between, so the picker stays
  // visible but disabled.
  picker_->setEnabled(all > 0);

  // The strip depends on the deck's content and the choice alone. Comparing both keeps other
  // refreshes from replacing the thumbnails, which would make each new one ask for its picture
  // again. A missing deck is keyed as a default SlideDeck.
  const std::pair<SlideDeck, Choice> key{d.value_or(SlideDeck{}), choice};
  if (!stripShown_ || *stripShown_ != key) {
    stripShown_ = key;
    rebuildStrip(choice);
  }
}

void AdaptSlidesView::rebuildStrip(Choice choice) {
  clearLayout(stripRow_);
  // These point at widgets of the row just emptied, so they are dropped with it; otherwise
  // captions() and afterThumbs() would hand out entries of the previous strip.
  captions_.clear();
  afters_.clear();
  DeckModel* deck = watcher_->deck();
  if (!deck || !deck->deck()) return;
  const std::vector<Slide>& slides = deck->deck()->slides;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const Slide& slide = slides[i];
    // Decides the whole look of the item. A slide the choice restyles gets a structured picture at
    // full opacity, a brand-coloured arrow and a semibold caption; another shows asDesigned on
    // both sides, with the arrow and right-hand picture faded.
    const bool restyled = DeckModel::qualifies(choice, slide);
    auto* item = new QWidget;
    auto* itemCol = style::columnLayout(5, item);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    pair->addWidget(new AdaptThumb(slide, SlideDisplay::asDesigned));
    auto* arrow = new style::SymbolView(
        "arrow.right", [](const StyleEnv&) { return FontSpec::system(10, FontWeight::bold); },
        [restyled](const StyleEnv& e) {
          if (restyled) return brandPrimary(e);
          QColor c = labelColor(e, true);
          c.setAlphaF(c.alphaF() * 0.4f);
          return c;
        });
    pair->addWidget(arrow, 0, Qt::AlignVCenter);
    auto* after = new AdaptThumb(slide, restyled ? SlideDisplay::structured : SlideDisplay::asDesigned);
    after->setOpacity(restyled ? 1 : 0.45);
    pair->addWidget(after);
    afters_.push_back(after);
    itemCol->addLayout(pair);
    auto* caption = text(qs(stripCaption(slide, i + 1, restyled)), 10.5,
                         restyled ? FontWeight::semibold : FontWeight::regular, !restyled, false, 2);
    // Close to the width of the row above it: two pictures of 124 and two gaps of 6 make 260, and
    // the arrow adds its own width.
    caption->setFixedWidth(266);
    itemCol->addWidget(caption);
    captions_.push_back(caption);
    stripRow_->addWidget(item, 0, Qt::AlignTop);
  }
}

void AdaptSlidesView::paintEvent(QPaintEvent*) {
  const StyleEnv e = env();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double corner = cardCorner(e, 12);
  // The tint's own alpha is scaled, not replaced, so a translucent tint gives a fainter card. An
  // opaque one gives a fill of 0.08 and an outline of 0.35.
  QColor fill = tint(e);
  fill.setAlphaF(fill.alphaF() * 0.08f);
  QColor stroke = tint(e);
  stroke.setAlphaF(stroke.alphaF() * 0.35f);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(stroke, 1));
  p.setBrush(fill);
  p.drawRoundedRect(r, corner, corner);
}

QString AdaptSlidesView::subtitle() const { return subtitle_->text(); }
QString AdaptSlidesView::footnote() const { return footnote_->text(); }
bool AdaptSlidesView::pickerEnabled() const { return picker_ && picker_->isEnabled(); }
std::vector<QString> AdaptSlidesView::segmentLabels() const { return pickerLabels_; }
std::vector<QString> AdaptSlidesView::captions() const {
  std::vector<QString> out;
  for (auto* c : captions_) out.push_back(c->text());
  return out;
}
std::vector<AdaptThumb*> AdaptSlidesView::afterThumbs() const { return afters_; }

}  // namespace qv::slides
