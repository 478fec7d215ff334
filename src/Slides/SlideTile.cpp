/*
 * Turns a slide and a frame number into a painted tile. The constructor, setSlide(), setFolder()
 * and the deck watcher all lead to request(), which compares the present inputs with those last
 * asked for and sends a thumbnail request only when they differ. The reply stores the picture and
 * schedules a repaint, and paintEvent() draws either that picture or the placeholder. A generation
 * counter ties each reply to the request it answers, so a late one cannot replace a newer picture.
 */
#include "Slides/SlideTile.h"

#include <QPainter>
#include <QPainterPath>

#include "App/AppModel.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/DeckWiring.h"
#include "Slides/SlidesText.h"
#include "Slides/ThumbnailRequests.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::slides {

using style::FontSpec;
using style::FontWeight;

SlideTile::SlideTile(Slide slide, std::int64_t frame, int maxPixel, double corner, QWidget* parent)
    : StyledWidget(parent), slide_(std::move(slide)), frame_(frame), maxPixel_(maxPixel), corner_(corner) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // request() reads the model and the live deck through watcher_, so the watcher has to exist
  // before the first call below.
  watcher_ = new DeckWatcher(this, [this] { request(); });
  watcher_->rebind();
  request();
}

void SlideTile::setSlide(Slide slide, std::int64_t frame) {
  if (slide == slide_ && frame == frame_) return;
  slide_ = std::move(slide);
  frame_ = frame;
  request();
}

void SlideTile::setFolder(std::optional<std::filesystem::path> folder) {
  // The outer optional records that a folder was set at all. Passing std::nullopt still fills it,
  // and folder() then returns no folder instead of falling back to the live deck's.
  ownFolder_ = std::move(folder);
  request();
}

std::optional<std::filesystem::path> SlideTile::folder() const {
  if (ownFolder_) return *ownFolder_;
  if (DeckModel* deck = watcher_->deck()) return deck->folder();
  return std::nullopt;
}

void SlideTile::request() {
  AppModel* model = watcher_->model();
  if (!tileTriesPicture(slide_, frame_) || !model) {
    // Forgetting the last inputs lets the same ones be asked again later, and the new generation
    // makes a reply still on its way count as stale.
    asked_.reset();
    ++generation_;
    waiting_ = false;
    if (picture_) {
      picture_.reset();
      scaled_ = QImage();
      update();
    }
    return;
  }
  const std::optional<std::filesystem::path> dir = folder();
  const auto [look, branding] = model->deckWiring().deckLook();
  // Everything the picture depends on; unchanged inputs keep the picture (or request) they have.
  Asked asked{slide_, frame_, dir, DeckModel::lookSignatureOf(look, branding)};
  if (asked_ && *asked_ == asked) return;
  asked_ = std::move(asked);
  const std::uint64_t generation = ++generation_;
  if (picture_) {
    picture_.reset();
    scaled_ = QImage();
    update();
  }
  // Set before the call, so a reply delivered from inside it would still leave the flag false.
  waiting_ = true;
  requestThumbnail(this, slide_, frame_, dir, look, branding, maxPixel_, [this, generation](Picture picture) {
    if (generation != generation_) return;  // asked for inputs that have changed since
    waiting_ = false;
    picture_ = std::move(picture);
    // scaledFrom_ is only an address, and a new picture may be allocated where a freed one was.
    // Clearing the scaled copy forces a fresh one in any case.
    scaled_ = QImage();
    update();
  });
}

QSize SlideTile::sizeHint() const { return QSize(320, 180); }

void SlideTile::resizeEvent(QResizeEvent* e) {
  StyledWidget::resizeEvent(e);
  // Box layouts don't ask for heights by width: the tile keeps its 16:9 height itself.
  if (!(sizePolicy().verticalPolicy() & QSizePolicy::IgnoreFlag) && maximumHeight() == QWIDGETSIZE_MAX) {
    const int h = heightForWidth(width());
    if (minimumHeight() != h) setMinimumHeight(h);
  }
}

int SlideTile::heightForWidth(int w) const { return static_cast<int>(std::lround(w * 9.0 / 16.0)); }

QRectF SlideTile::frameRect(const QRectF& r) {
  double w = r.width();
  double h = w * 9.0 / 16.0;
  // When the height is the tighter side, the width follows from it: 400 x 180 would need a height
  // of 225, so the result is 320 x 180, inset 40 on the left and right.
  if (h > r.height()) {
    h = r.height();
    w = h * 16.0 / 9.0;
  }
  return QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
}

void SlideTile::paintEvent(QPaintEvent*) {
  const style::StyleEnv e = env();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = frameRect(QRectF(rect()));
  QPainterPath clip;
  clip.addRoundedRect(box, corner_, corner_);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, QColor::fromRgbF(0, 0, 0, 0.85f));

  if (picture_ && !picture_->isNull()) {
    // The picture keeps its own proportions: a 4:3 one in a 320 x 180 box is drawn at 240 x 180,
    // with the dark fill left on both sides.
    QSizeF size = QSizeF(picture_->size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                        size.height());
    // Scaled once per picture and size: a grid of many tiles then paints by copying.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (size * dpr).toSize();
    if (scaled_.isNull() || scaled_.size() != pixels || scaledFrom_ != picture_.get()) {
      // The proportions are already in pixels. Keeping the aspect again could round to another
      // size, which would fail the test above and rescale on every paint.
      scaled_ = picture_->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaled_.setDevicePixelRatio(dpr);
      scaledFrom_ = picture_.get();
    }
    p.drawImage(target.topLeft(), scaled_);
  } else {
    // Placeholder: the kind's symbol over the caption, white at 0.8.
    const QColor ink = QColor::fromRgbF(1, 1, 1, 0.8f);
    const FontSpec symbolFont = FontSpec::system(22, FontWeight::semibold);
    const QFont captionFont = uiFont(11, FontWeight::semibold, panelDesign(e));
    const QFontMetricsF fm(captionFont);
    const double symbolSize = 26;
    const double total = symbolSize + 6 + fm.height();
    const double top = box.center().y() - total / 2;
    style::drawSymbol(p, tileSymbol(slide_.kind), QRectF(box.center().x() - symbolSize / 2, top, symbolSize, symbolSize),
                      symbolFont, ink);
    const QRectF line(box.left() + 8, top + symbolSize + 6, std::max(0.0, box.width() - 16), fm.height());
    p.setFont(captionFont);
    p.setPen(ink);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(qs(tileCaption(slide_)), Qt::ElideRight, line.width()));
  }

  if (tileBadge(slide_)) {
    // 10-point symbol, 5 points around it on a black disc, 5 points in from the corner.
    const FontSpec badgeFont = FontSpec::system(10, FontWeight::bold);
    const double glyph = 12;
    const double disc = glyph + 10;
    const QRectF circle(box.right() - 5 - disc, box.top() + 5, disc, disc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
    p.drawEllipse(circle);
    style::drawSymbol(p, "film.fill", circle.adjusted(5, 5, -5, -5), badgeFont, Qt::white);
  }
  // Ends the rounded clip, so the border's outer edge is not cut by it.
  p.restore();

  QPen border(QColor::fromRgbF(1, 1, 1, 0.12f));
  border.setWidthF(1);
  p.setPen(border);
  p.setBrush(Qt::NoBrush);
  // Half a point of inset keeps the 1-point line inside the box, and the smaller radius keeps it
  // parallel to the rounded edge.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, corner_ - 0.5), std::max(0.0, corner_ - 0.5));
}

}  // namespace qv::slides
