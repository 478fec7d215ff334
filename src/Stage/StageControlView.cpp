/*
 * Builds the stage control window once and then keeps it in step with the controller. The
 * controller's signals lead to `refresh`, which fills the header, previews, notes and timer and
 * ends in `updateLists`; that one rebuilds sidebar rows only when their ids, names or kinds change
 * and otherwise just sets their state. Clicks go the other way, straight to the controller. As
 * frames arrive many times a second, the helpers and the program picture compare with what is
 * already shown before they touch a widget. Live editing swaps the picture for an editing canvas
 * made on first use.
 */
#include "Stage/StageControlView.h"

#include <QApplication>
#include <qcoro/qcorotask.h>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "Shared/Foundation/QtText.h"
#include "Stage/LiveEditStrip.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageControlRules.h"
#include "Stage/StageController.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "Stage/StageImages.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv {

namespace C = StageControlRules;

namespace {

// The largest rectangle of that aspect centred in the box. It tries the full width first: in
// 1000×500 at 16:9 the height would be 562.5, so the height becomes 500 and the width 888.9. An
// empty box, or an aspect that is zero, negative or NaN, gives the box back.
QRectF fitted(const QRectF& box, double aspect) {
  if (!(aspect > 0) || box.isEmpty()) return box;
  double w = box.width(), h = w / aspect;
  if (h > box.height()) {
    h = box.height();
    w = h * aspect;
  }
  return QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}

QPainterPath roundedPath(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QLabel* caption(const QString& text) {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  // A palette role instead of a fixed colour, so the caption follows a change of the palette.
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// Scales the point size, which is -1 for a font set in pixels, so a label must come here before
// any `setPixelSize`.
QLabel* sized(QLabel* l, double scale, QFont::Weight weight = QFont::Normal) {
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * scale);
  f.setWeight(weight);
  l->setFont(f);
  return l;
}

void setColor(QLabel* l, const QColor& c) {
  // Setting a palette makes the label repaint, and this runs on each refresh, so an unchanged
  // colour is left alone.
  if (l->palette().color(QPalette::WindowText) == c) return;
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

// An empty text hides the label and a later one shows it again, so callers clear a note just by
// setting it to nothing.
void setText(QLabel* l, const std::string& text) {
  const QString t = qs(text);
  l->setTextFormat(Qt::PlainText);
  if (l->text() != t) l->setText(t);
  l->setVisible(!t.isEmpty());
}

void setCheckedStageControlView(QCheckBox* box, bool on) {
  if (box->isChecked() == on) return;
  // Keeps state coming from the controller from going back out as if the presenter had switched
  // it.
  QSignalBlocker block(box);
  box->setChecked(on);
}

// A button's or switch's text shown as written: "&" would mark a mnemonic.
QString literal(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

// The text colour at a low opacity, as a style sheet colour.
QString tint(const QPalette& palette, double opacity) {
  // Reads the colour once; a style sheet built from it keeps that colour if the palette changes
  // later. An opacity of 0.05 becomes an alpha of 13.
  const QColor c = palette.color(QPalette::WindowText);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(opacity * 255));
}

// `takeAt` hands the item over, so it is deleted here. The widget goes through `deleteLater`,
// because a rebuild can start inside a click on one of these very widgets. Only widgets placed
// directly in the layout are handled, which is how the sidebar lists are filled.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

namespace {

// The rounded corners of a picture: the window's colour outside a rounded square, cut in
// four and laid on the picture's corners, with the border's arcs when there is a border. Kept
// per colour, so a frame costs four small copies instead of a clip path and a stroke.
class RoundedCorners {
 public:
  static constexpr int kExtent = 8;
  void draw(QPainter& p, const QRect& r, const QColor& window, const std::optional<QColor>& border) {
    // The image depends on the two colours only, not on the picture's size, so resizing never
    // rebuilds it.
    if (window != window_ || border != border_ || image_.isNull()) {
      window_ = window;
      border_ = border;
      image_ = QImage(2 * kExtent, 2 * kExtent, QImage::Format_ARGB32_Premultiplied);
      image_.fill(window);
      QPainter ip(&image_);
      ip.setRenderHint(QPainter::Antialiasing);
      // Clear mode erases the rounded middle, leaving the window's colour in the corners. The
      // radius of 6 is below the 8 pixel quarter, so each arc lies wholly inside its quarter.
      ip.setCompositionMode(QPainter::CompositionMode_Clear);
      ip.fillPath(roundedPath(QRectF(image_.rect()), 6), Qt::transparent);
      ip.setCompositionMode(QPainter::CompositionMode_SourceOver);
      if (border) {
        ip.setPen(QPen(*border, 2));
        // Inset by 1 under a pen 2 wide, so the stroke covers exactly the outer two pixels, in
        // line with the straight bands below.
        ip.drawPath(roundedPath(QRectF(image_.rect()).adjusted(1, 1, -1, -1), 5));
      }
    }
    // Below 16 pixels either way the quarters would overlap.
    if (r.width() < 2 * kExtent || r.height() < 2 * kExtent) return;
    // `QRect::right()` is the last column inside, hence the +1: for a picture at x 0 and 100 wide,
    // the right quarter starts at 92 and ends at 99.
    const int e = kExtent, x1 = r.right() + 1 - e, y1 = r.bottom() + 1 - e;
    p.drawImage(QPoint(r.left(), r.top()), image_, QRect(0, 0, e, e));
    p.drawImage(QPoint(x1, r.top()), image_, QRect(e, 0, e, e));
    p.drawImage(QPoint(r.left(), y1), image_, QRect(0, e, e, e));
    p.drawImage(QPoint(x1, y1), image_, QRect(e, e, e, e));
    if (border) {
      // The straight parts of the border run between the quarters and do not overlap them, since
      // the translucent colour would come out darker where it is laid twice.
      p.fillRect(QRect(r.left() + e, r.top(), r.width() - 2 * e, 2), *border);
      p.fillRect(QRect(r.left() + e, r.bottom() - 1, r.width() - 2 * e, 2), *border);
      p.fillRect(QRect(r.left(), r.top() + e, 2, r.height() - 2 * e), *border);
      p.fillRect(QRect(r.right() - 1, r.top() + e, 2, r.height() - 2 * e), *border);
    }
  }

 private:
  QColor window_;
  std::optional<QColor> border_;
  QImage image_;
};

}  // namespace

// The program as the first projector output draws it, kept at its aspect. It paints every
// pixel of its rectangle (the window's colour around the picture), so nothing beneath it is
// painted again for each frame; and it paints again only when the frame would show something
// new (the stage publishes a frame per tick, and a still moment of the talk draws the same).
class StageControlView::Picture : public QWidget {
 public:
  explicit Picture(StageController& stage) : stage_(stage) {
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt no longer clears the background first, so `paintEvent` has to cover whatever region it is
    // asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // Asks for a paint when the controller's frame, layout or state differs from what was
  // painted last.
  void follow() {
    // Nothing is lost while hidden: showing the widget brings a paint of its own.
    if (!isVisible()) return;
    const auto& frame = stage_.frame();
    const Look now = look();
    if (painted_ && painted_->look == now) {
      // Same look and same records, or no frame both then and now: the pixels would be identical.
      if (frame ? painted_->frame && StageCanvas::sameRecords(*painted_->frame, *frame) : !painted_->frame) return;
      // A new caption word (a frame per word while the presenter speaks) repaints only where
      // the caption zones reach.
      if (const auto region = captionsChange(now, frame)) {
        if (region->isEmpty()) {
          // The new captions draw nothing different, so only the record moves on and the next
          // comparison starts from them.
          painted_->frame->inputs.captions = frame->inputs.captions;
        } else {
          // `painted_` stays as it is here: `paintEvent` compares against it to find the same
          // region again.
          update(*region);
        }
        return;
      }
    }
    // Without a record `paintEvent` cannot take the partial path, so the picture is painted whole.
    painted_.reset();
    // The window's colour around the picture stays while the picture keeps its place.
    if (strips_ && strips_->rect == now.rect && strips_->window == now.window) update(now.rect);
    else update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    Look l = look();
    const QRect r = l.rect;
    // What the widget shows beside the picture: strips left and right, or above and below, or
    // nothing when the picture fills it.
    const QRegion around = QRegion(rect()).subtracted(QRegion(r));
    if (event->region().intersects(around)) {
      for (const QRect& strip : around) p.fillRect(strip, l.window);
    }
    const auto& frame = stage_.frame();
    // Worked out again instead of being handed over by `follow`, because Qt may merge several
    // requests, and paints also come when part of the window is uncovered.
    const auto captions = painted_ && painted_->look == l ? captionsChange(l, frame) : std::nullopt;
    // The short path needs a changed region that lies entirely inside what is being painted. If a
    // part of it were left out, the record would claim captions that are not on screen. When the
    // whole picture is due anyway, the ordinary path is taken.
    const bool partial = captions && !captions->isEmpty() && !event->region().contains(r) &&
                         (*captions - event->region()).isEmpty();
    if (partial) {
      paintPart(p, l, *frame, event->region() & r);
    } else {
      // Nothing else fills the rectangle when there is no layout or a transparent one, and the old
      // pixels would stay.
      if (!l.layout || l.layout->transparent) p.fillRect(r, Qt::black);
      if (l.layout) {
        p.save();
        p.setClipRect(r);
        p.translate(r.topLeft());
        // `look` sets a layout only when there is a frame, so `*frame` is valid here.
        StageCanvas::paint(p, *frame, *l.layout, StageSize{double(r.width()), double(r.height())},
                           StagePurpose::projector, l.safe, false);
        p.restore();
      }
    }
    // Painted after the picture on both paths, because the picture covers its square corners and
    // the border.
    corners_.draw(p, r, l.window, l.running ? std::optional<QColor>(QColor(255, 59, 48, 204)) : std::nullopt);
    if (partial) {
      // Everything else the frame draws is what was painted.
      painted_->frame->inputs.captions = frame->inputs.captions;
      return;
    }
    // Only a paint of the whole picture, with the colour around it painted for this place,
    // stands for what the widget shows.
    if (event->region().contains(rect())) strips_ = Strips{r, l.window};
    else if (event->region().intersects(around)) strips_.reset();
    // A paint of just a piece, say after another window moved away, leaves the rest possibly older
    // than this frame. The record is then cleared, which costs one whole paint at the next
    // `follow`.
    if (strips_ && strips_->rect == r && strips_->window == l.window && event->region().contains(r))
      painted_ = Painted{std::move(l), frame};
    else
      painted_.reset();
  }

 private:
  // What a paint reads besides the frame's records.
  struct Look {
    QRect rect;
    QColor window;
    bool running = false;
    std::optional<StageLayout> layout;
    SafeArea safe;
    StageCanvas::Moment moment;
    // Compares member by member, so anything more a paint comes to read needs a member here;
    // otherwise `follow` would miss its change.
    bool operator==(const Look&) const = default;
  };
  // What the picture on screen was drawn from. The frame is empty when it was painted before there
  // was one.
  struct Painted {
    Look look;
    std::optional<StageFrame> frame;
  };
  // Place of the picture and window colour at the last complete paint of the surroundings.
  struct Strips {
    QRect rect;
    QColor window;
  };

  // Where the picture must be painted again for a frame that differs from the painted one
  // only in its captions (empty: nowhere); none when it differs in anything else.
  std::optional<QRegion> captionsChange(const Look& l, const std::optional<StageFrame>& frame) const {
    // A transparent layout is ruled out because `paintPart` lays no black under the elements.
    // Without a record, a frame or a layout there is nothing to compare.
    if (!painted_ || !painted_->frame || !frame || !l.layout || l.layout->transparent ||
        !StageCanvas::sameRecordsButCaptions(*painted_->frame, *frame))
      return std::nullopt;
    const StageSize size{double(l.rect.width()), double(l.rect.height())};
    const auto before = StageCanvas::pieces(*painted_->frame, *l.layout, size, StagePurpose::projector, l.safe);
    const auto after = StageCanvas::pieces(*frame, *l.layout, size, StagePurpose::projector, l.safe);
    // Pieces are compared by index, so lists of different length cannot be matched and the whole
    // picture is due.
    if (!before || !after || before->size() != after->size()) return std::nullopt;
    QRegion region;
    auto add = [&](const StageCanvas::Piece& piece) {
      if (piece.ink.isEmpty()) return;
      // From picture to widget coordinates, rounded outward to whole pixels and widened by 2 so
      // that soft edges are included.
      region += piece.ink.translated(l.rect.topLeft()).toAlignedRect().adjusted(-2, -2, 2, 2);
    };
    for (std::size_t i = 0; i < before->size(); ++i) {
      const auto& a = (*before)[i];
      const auto& b = (*after)[i];
      const bool captionZone = a.zone && a.zone->element == StageElement::captions;
      // Both old and new ink are added: the old area has to be cleared of words that have gone. A
      // caption zone is included even when its two pieces compare equal.
      if (captionZone || !(a == b)) {
        add(a);
        add(b);
      }
    }
    return region & l.rect;
  }

  // Paints `part` of the picture (widget coordinates) from the frame, through a picture of its
  // own: the rasterizer can shade pixels along a clip's edge a step off from a whole paint, so
  // a little more than asked is painted there and the part asked for is copied out.
  void paintPart(QPainter& p, const Look& l, const StageFrame& frame, const QRegion& part) {
    const QRect r = l.rect;
    // Kept between paints at the picture's size. Its content outside the region painted now may be
    // old, which is harmless because only `part` is copied out.
    if (buffer_.size() != r.size()) buffer_ = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
    QRegion wider;
    // Moves the region into the buffer's coordinates and widens it by 4. With the picture at (20,
    // 10), a piece at (120, 60) of 200×30 becomes (96, 46) of 208×38.
    for (const QRect& piece : part) wider += piece.translated(-r.topLeft()).adjusted(-4, -4, 4, 4);
    wider &= QRect(QPoint(), r.size());
    // Set on the engine, not the painter, so it also holds while the canvas sets and resets clips
    // of its own.
    buffer_.paintEngine()->setSystemClip(wider);
    {
      // This painter has to end before the buffer is drawn below, hence the block around it.
      QPainter bp(&buffer_);
      StageCanvas::paint(bp, frame, *l.layout, StageSize{double(r.width()), double(r.height())},
                         StagePurpose::projector, l.safe, false, wider);
    }
    // The engine belongs to the buffer and would carry the clip into later use.
    buffer_.paintEngine()->setSystemClip(QRegion());
    p.save();
    p.setClipRegion(part);
    p.drawImage(r.topLeft(), buffer_);
    p.restore();
  }

  // Gathers what a paint now would read. `follow` and `paintEvent` both call it, so they judge by
  // the same values.
  Look look() const {
    Look l;
    const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
    // Whole pixels, so the canvas's kept backdrops and scenes serve the picture.
    const QRectF f = fitted(QRectF(rect()), C::previewAspect(show));
    // At least 1 pixel each way, so a widget squeezed to nothing still yields a valid size for the
    // canvas and the buffer.
    l.rect = QRect(static_cast<int>(std::round(f.x())), static_cast<int>(std::round(f.y())),
                   std::max(1, static_cast<int>(std::round(f.width()))),
                   std::max(1, static_cast<int>(std::round(f.height()))));
    l.window = palette().color(QPalette::Window);
    l.running = stage_.running();
    const auto& frame = stage_.frame();
    const StageOutputConfig* out = C::firstProjector(show);
    // Without a projector output or a frame the layout stays empty and the picture is plain black.
    if (frame && out) l.layout = stage_.layoutFor(*out, *frame);
    if (l.layout) {
      // `out` is set whenever a layout is, by the condition above.
      l.safe = out->safeArea;
      l.moment = StageCanvas::moment(*frame, *l.layout, StageSize{double(l.rect.width()), double(l.rect.height())},
                                     StagePurpose::projector, l.safe, true);
    }
    return l;
  }

  StageController& stage_;
  RoundedCorners corners_;
  // Empty when the pixels on screen cannot be vouched for; the next `follow` then paints the
  // picture whole.
  std::optional<Painted> painted_;
  std::optional<Strips> strips_;
  QImage buffer_;
};

// The next step's image on black at 16:9.
class StageControlView::NextPicture : public QWidget {
 public:
  NextPicture() {
    // 300 wide at 16:9 is 168.75 high, rounded up to a whole pixel.
    setFixedSize(300, 169);
  }
  void setImage(StageImage image) {
    // Compares pointers, not pixels: the same picture loaded again under a new pointer is painted
    // again.
    if (image == image_) return;
    image_ = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = fitted(QRectF(rect()), 16.0 / 9.0);
    const QPainterPath shape = roundedPath(r, 6);
    p.fillPath(shape, Qt::black);
    if (!image_ || image_->isNull()) return;
    p.setClipPath(shape);
    // An image of another aspect is fitted inside the black shape: a 4:3 one is 225×168.75, with
    // black left and right. The lower bound of 1 avoids dividing by zero.
    p.drawImage(fitted(r, static_cast<double>(image_->width()) / std::max(1, image_->height())), *image_);
  }

 private:
  StageImage image_;
};

// The editing canvas kept at the edited output's aspect, inside an orange frame.
class StageControlView::EditFrame : public QWidget {
 public:
  EditFrame(ShowDesigner& designer, QWidget* parent) : QWidget(parent), designer_(designer) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(320, 180);
    // A child of this frame, which therefore owns it; `canvas()` only lends the pointer.
    canvas_ = new StageEditorCanvas(&designer, false, this);
    // The program moves on under the editor while the stage runs.
    connect(&designer.stage(), &StageController::frameChanged, canvas_, qOverload<>(&QWidget::update));
    // A changed show can bring another output aspect without any resize, so the canvas is placed
    // again.
    connect(&designer.stage(), &StageController::showChanged, this, [this] { place(); });
  }
  StageEditorCanvas* canvas() const { return canvas_; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 149, 0, 230), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(box().adjusted(1, 1, -1, -1), 2));
  }

 private:
  // Whole pixels, so that the border and the canvas meet without a blurred seam.
  QRectF box() const {
    const QRectF r = fitted(QRectF(rect()), designer_.aspect());
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
  }
  void place() {
    // Leaves the outer 2 pixels free for the border, which the canvas would otherwise cover.
    const QRect inner = box().adjusted(2, 2, -2, -2).toRect();
    if (canvas_->geometry() != inner) canvas_->setGeometry(inner);
    // The border depends on the aspect too, so it is painted again even if the canvas kept its
    // place.
    update();
  }

  ShowDesigner& designer_;
  StageEditorCanvas* canvas_;
};

// Creates the fixed widgets and leaves their content to the `refresh` at the end. Adding them to
// layouts under this view makes it their owner, so the members are plain pointers. The sidebar's
// lists start empty.
StageControlView::StageControlView(StageController& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
  setMinimumSize(1100, 680);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Main column.
  auto* main = new QWidget;
  auto* col = new QVBoxLayout(main);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(14);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = sized(new QLabel, 1.5, QFont::DemiBold);
  status_ = new QLabel;
  recordNote_ = sized(new QLabel, 0.85);
  recordNote_->setWordWrap(true);
  recordNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden until `setText` gives it something to say.
  recordNote_->hide();
  titles->addWidget(title_);
  titles->addWidget(status_);
  titles->addWidget(recordNote_);
  header->addLayout(titles, 1);
  preflight_ = new QLabel;
  preflight_->hide();
  header->addWidget(preflight_);
  record_ = new QPushButton("Record");
  record_->setObjectName("record");
  start_ = new QPushButton("Start stage");
  start_->setObjectName("start");
  start_->setDefault(true);
  header->addWidget(record_);
  header->addWidget(start_);
  col->addLayout(header);

  auto* previews = new QHBoxLayout;
  previews->setSpacing(16);
  auto* program = new QVBoxLayout;
  program->setSpacing(6);
  auto* captionRow = new QHBoxLayout;
  programCaption_ = caption("ON STAGE");
  captionRow->addWidget(programCaption_);
  captionRow->addStretch(1);
  liveSwitch_ = new QCheckBox("Edit layout live");
  liveSwitch_->setObjectName("liveEdit");
  liveSwitch_->setToolTip(
      "Drag and resize elements on this preview while presenting. Changes show on every output at once and are saved "
      "to the show; the edit handles never appear on the projector or stream.");
  {
    QFont f = liveSwitch_->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    liveSwitch_->setFont(f);
  }
  // `toggled` also fires when code changes the switch, which is why `setLiveEdit` blocks it while
  // it sets the box itself.
  connect(liveSwitch_, &QCheckBox::toggled, this, &StageControlView::setLiveEdit);
  captionRow->addWidget(liveSwitch_);
  program->addLayout(captionRow);
  picture_ = new Picture(stage_);
  program->addWidget(picture_, 1);
  // Shares the picture's place in the column; `setLiveEdit` shows one of the two at a time. It
  // stays an empty shell until live editing is first switched on.
  editing_ = new QWidget;
  auto* editCol = new QVBoxLayout(editing_);
  editCol->setContentsMargins(0, 0, 0, 0);
  editCol->setSpacing(6);
  editing_->hide();
  program->addWidget(editing_, 1);
  previews->addLayout(program, 1);
  auto* nextCol = new QVBoxLayout;
  nextCol->setSpacing(6);
  next_ = caption("NEXT");
  nextPicture_ = new NextPicture;
  nextCol->addWidget(next_);
  nextCol->addWidget(nextPicture_);
  nextCol->addStretch(1);
  previews->addLayout(nextCol);
  col->addLayout(previews, 3);

  col->addWidget(caption("NOTES"));
  notes_ = new QLabel;
  notes_->setWordWrap(true);
  notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notes_->setTextFormat(Qt::PlainText);
  {
    QFont f = notes_->font();
    f.setPixelSize(22);
    notes_->setFont(f);
  }
  notes_->setContentsMargins(14, 14, 14, 14);
  auto* notesScroll = new QScrollArea;
  notesScroll->setWidget(notes_);
  notesScroll->setWidgetResizable(true);
  notesScroll->setFrameShape(QFrame::NoFrame);
  notesScroll->setObjectName("notesBox");
  // Limited by object name, so the background and the transparency do not spread to other widgets.
  notesScroll->setStyleSheet("#notesBox { background: " + tint(palette(), 0.05) +
                             "; border-radius: 10px; } #notesBox > QWidget, #notesBox QLabel { background: transparent; }");
  col->addWidget(notesScroll, 2);

  auto* stepping = new QHBoxLayout;
  stepping->setSpacing(10);
  auto* back = new QPushButton("Back");
  back->setObjectName("back");
  back->setShortcut(QKeySequence(Qt::Key_Left));
  auto* forward = new QPushButton("Next");
  forward->setObjectName("next");
  forward->setShortcut(QKeySequence(Qt::Key_Right));
  forward->setStyleSheet("padding-left: 20px; padding-right: 20px;");
  stepping->addWidget(back);
  stepping->addWidget(forward);
  stepping->addWidget(caption("← → · PageUp/PageDown · clicker · companion remote"));
  stepping->addStretch(1);
  forwarding_ = caption({});
  forwarding_->hide();
  stepping->addWidget(forwarding_);
  col->addLayout(stepping);
  root->addWidget(main, 1);

  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  root->addWidget(divider);

  // Sidebar.
  auto* side = new QWidget;
  side->setObjectName("stageSidebar");
  auto* sc = new QVBoxLayout(side);
  sc->setContentsMargins(18, 18, 18, 18);
  sc->setSpacing(16);
  timerRow_ = new QWidget;
  auto* tr = new QHBoxLayout(timerRow_);
  tr->setContentsMargins(0, 0, 0, 0);
  timerName_ = sized(new QLabel, 1.1, QFont::DemiBold);
  timerClock_ = new QLabel;
  {
    QFont f = timerClock_->font();
    f.setPixelSize(28);
    f.setWeight(QFont::Bold);
    timerClock_->setFont(f);
  }
  tr->addWidget(timerName_);
  tr->addStretch(1);
  tr->addWidget(timerClock_);
  timerRow_->hide();
  sc->addWidget(timerRow_);
  // A captioned list that the refresh fills.
  const auto listSection = [sc](const char* title, int spacing) {
    sc->addWidget(caption(title));
    auto* list = new QVBoxLayout;
    list->setSpacing(spacing);
    sc->addLayout(list);
    return list;
  };
  layoutList_ = listSection("LAYOUT", 4);
  sc->addWidget(caption("ON STAGE"));
  for (StageElement e : C::sidebarElements()) {
    auto* box = new QCheckBox(literal(C::elementName(e)));
    box->setObjectName(qs("element." + C::elementName(e)));
    // `clicked` comes from the presenter only, not from `setChecked`, so updating the box cannot
    // switch the element.
    connect(box, &QCheckBox::clicked, this, [this, e](bool on) { stage_.setVisible(e, on); });
    elements_[e] = box;
    sc->addWidget(box);
  }
  top_ = new QPushButton("Show top question for 10 s");
  top_->setObjectName("topQuestion");
  top_->hide();
  connect(top_, &QPushButton::clicked, this, [this] {
    const auto& frame = stage_.frame();
    if (!frame) return;
    // The question is chosen at the click from the latest frame, so one pinned since the button
    // appeared is used. The list may have emptied meanwhile, hence the null test.
    if (const QuestionFull* q = C::topQuestion(frame->inputs.questions)) stage_.blurb(q->id, 10);
  });
  sc->addWidget(top_);
  behaviourList_ = listSection("BEHAVIOUR", 6);
  lastRule_ = caption({});
  lastRule_->hide();
  sc->addWidget(lastRule_);
  outputList_ = listSection("OUTPUTS", 8);
  sc->addStretch(1);
  auto* scroll = style::bareScrollArea();
  scroll->viewport()->setAutoFillBackground(true);
  scroll->setWidget(side);
  scroll->setFixedWidth(320);
  side->setStyleSheet("#stageSidebar { background: " + tint(palette(), 0.03) + "; }");
  root->addWidget(scroll);

  connect(start_, &QPushButton::clicked, this, [this] {
    if (stage_.running()) stage_.stop();
    else stage_.start();
    // Reads the state back at once, so the button is right even if starting changed nothing and no
    // signal came.
    refresh();
  });
  connect(record_, &QPushButton::clicked, this, &StageControlView::toggleRecording);
  connect(back, &QPushButton::clicked, this, [this] { stage_.step(-1); });
  connect(forward, &QPushButton::clicked, this, [this] { stage_.step(1); });

  // Must be connected before the loop below: Qt calls slots in the order of connection, and
  // `refresh` has to see the raised number to look at the lists again.
  connect(&stage_, &StageController::showChanged, this, [this] { ++showVersion_; });
  for (auto sig : {&StageController::frameChanged, &StageController::showChanged, &StageController::runningChanged,
                   &StageController::measuredFPSChanged, &StageController::preflightChanged,
                   &StageController::recordingChanged, &StageController::outputStatusChanged,
                   &StageController::lastRuleChanged}) {
    connect(&stage_, sig, this, &StageControlView::refresh);
  }
  refresh();
}

void StageControlView::setLiveEdit(bool on) {
  // Also ends the second call when the switch and this function set each other.
  if (on == liveEdit_) return;
  // Made on first use and kept, so switching off and on again finds the same editor.
  if (on && !editor_) {
    editor_ = new ShowDesigner(stage_, std::nullopt, true, this);
    editor_->hooks.beep = [] { QApplication::beep(); };
    editor_->setFitMargin(0);
    auto* col = static_cast<QVBoxLayout*>(editing_->layout());
    strip_ = new LiveEditStrip(*editor_, editing_);
    editFrame_ = new EditFrame(*editor_, editing_);
    editorCanvas_ = editFrame_->canvas();
    col->addWidget(strip_);
    col->addWidget(editFrame_, 1);
  }
  // Nothing stays selected behind the hidden canvas, and the next round starts without a
  // selection.
  if (!on && editor_) {
    editor_->setSelection({});
    editor_->setPrimary(std::nullopt);
  }
  liveEdit_ = on;
  // Needed when the call did not come from the switch itself.
  if (liveSwitch_->isChecked() != on) {
    QSignalBlocker block(liveSwitch_);
    liveSwitch_->setChecked(on);
  }
  programCaption_->setText(on ? "ON STAGE · EDITING" : "ON STAGE");
  // While editing, `refresh` leaves the picture alone; becoming visible again makes it paint the
  // current frame.
  picture_->setVisible(!on);
  editing_->setVisible(on && editor_);
  if (on && strip_) strip_->refresh();
}

void StageControlView::toggleRecording() {
  if (stage_.recording()) {
    // The file is finished beside the stage; the note says when it is saved.
    if (const auto& file = stage_.recordingPath()) setText(recordNote_, "Saving " + file->string() + "\u2026");
    // Recording ends asynchronously and the window stays usable meanwhile. `this` is the context,
    // so the note is not touched once the view is gone.
    QCoro::connect(stage_.stopRecording(), this, [this](const std::optional<StageController::RecordingResult>& r) {
      if (r) setText(recordNote_, r->error ? "The recording failed: " + *r->error : "Saved " + r->path.string());
    });
  } else {
    // Stays empty when recording starts, and setting it then hides whatever the last recording
    // said.
    std::string note;
    try {
      stage_.startRecording();
    } catch (const std::exception& e) {
      note = e.what();
    }
    setText(recordNote_, note);
  }
  refresh();
}

// Runs on each frame as well as on state changes, so it must stay cheap: texts, colours and
// pictures are compared before they are set.
void StageControlView::refresh() {
  const StageFrame* frame = stage_.frame() ? &*stage_.frame() : nullptr;
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
  const bool running = stage_.running();

  setText(title_, show ? show->name : "No show");
  setText(status_, C::statusLine(running, stage_.measuredFPS()));
  setColor(status_, running ? QColor(52, 199, 89) : palette().color(QPalette::PlaceholderText));
  const auto& pre = stage_.preflight();
  if (pre && !pre->problems().empty()) {
    setText(preflight_, "⚠ " + pre->summary());
    // Orange for problems that do not block the start, red as soon as there is a blocker.
    setColor(preflight_, pre->blockers().empty() ? QColor(255, 149, 0) : QColor(255, 59, 48));
  } else {
    preflight_->hide();
  }
  record_->setText(stage_.recording() ? "Stop recording" : "Record");
  start_->setText(running ? "Stop stage" : "Start stage");
  // Without a show there is nothing to start.
  start_->setEnabled(show != nullptr);

  if (!liveEdit_) picture_->follow();
  setText(next_, C::nextLabel(frame));
  nextPicture_->setImage(StageImages::load(C::nextImage(frame), 640));
  const QString notes = qs(C::notes(frame));
  // `notes` returns a fallback sentence instead of an empty text, so this label needs no hiding.
  // Leaving equal text alone saves laying out the long label on each frame.
  if (notes_->text() != notes) notes_->setText(notes);
  if (auto src = stage_.capturedSlideshow()) setText(forwarding_, "→ Forwarding keys to " + src->name);
  else forwarding_->hide();

  // Sidebar: the timer header.
  if (frame && frame->inputs.timer.isRunning()) {
    const TalkTimer& t = frame->inputs.timer;
    timerName_->setText(qs(C::timerSection(t)));
    // Measured at the frame's own time, so clock and colour agree with the frame shown beside
    // them.
    timerClock_->setText(qs(TalkTimer::format(t.remaining(frame->time))));
    const auto phase = t.phase(frame->time);
    setColor(timerClock_, phase == TalkTimer::Phase::red     ? style::toQColor(style::AppStyle::brandWarm)
                          : phase == TalkTimer::Phase::amber ? QColor(255, 149, 0)
                                                             : palette().color(QPalette::WindowText));
    timerRow_->show();
  } else {
    timerRow_->hide();
  }
  top_->setVisible(frame && !frame->inputs.questions.empty());
  updateLists();
}

// Throws the rows away and makes new ones; `updateLists` sets their checks, colours and status
// texts straight afterwards.
void StageControlView::rebuildLists() {
  clearLayout(layoutList_);
  clearLayout(behaviourList_);
  clearLayout(outputList_);
  // These rows hold plain pointers to the widgets just discarded, so they have to be emptied
  // together with the layouts.
  layoutRows_.clear();
  presets_.clear();
  rules_.clear();
  outputs_.clear();
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;

  auto addLayout = [this](const std::string& title, std::optional<Uuid> id) {
    auto* b = new QPushButton(literal(title));
    b->setObjectName(qs("layout." + title));
    b->setFlat(true);
    // A click flips the button by itself; `updateLists` then sets it by the layout the runtime
    // really has.
    b->setCheckable(true);
    b->setStyleSheet("QPushButton { text-align: left; padding: 6px 10px; border-radius: 7px; background: rgba(128,128,128,13); }"
                     "QPushButton:checked { background: rgba(10,132,255,51); }");
    connect(b, &QPushButton::clicked, this, [this, id] { stage_.switchLayout(id); });
    layoutList_->addWidget(b);
    layoutRows_.push_back({id, title, b});
  };
  // Has no id, which stands for no switched layout. It is added even without a show, so
  // `layoutRows_` is never empty after a rebuild.
  addLayout("Automatic (per slide)", std::nullopt);
  if (show) {
    for (const auto& l : show->layouts) {
      // Stream layouts are left out, as this list switches what the projector shows.
      if (l.purpose != StagePurpose::stream) addLayout(l.name, l.id);
    }
  }
  for (const auto& p : C::presetRows(show)) {
    auto* box = new QCheckBox(literal(p.title));
    box->setObjectName(qs("preset." + p.id));
    // A copy, because the handler outlives the row it came from.
    const std::string id = p.id;
    connect(box, &QCheckBox::clicked, this, [this, id](bool on) { stage_.setPreset(id, on); });
    behaviourList_->addWidget(box);
    presets_.push_back({p.id, box});
  }
  if (show) {
    for (const auto& r : show->rules) {
      // A rule that belongs to a preset is switched by the preset's box and gets none of its own.
      if (r.preset && !r.preset->empty()) continue;
      auto* box = new QCheckBox(literal(r.name));
      const Uuid id = r.id;
      connect(box, &QCheckBox::clicked, this, [this, id](bool on) { stage_.setRule(id, on); });
      behaviourList_->addWidget(box);
      rules_.push_back({r.id, box});
    }
    for (const auto& o : show->outputs) {
      auto* row = new QWidget;
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(8);
      auto* dot = new QLabel("●");
      dot->setAlignment(Qt::AlignTop);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(1);
      auto* name = sized(new QLabel, 1.0, QFont::Medium);
      name->setText(qs(o.name));
      auto* state = caption({});
      state->setWordWrap(true);
      auto* rate = sized(new QLabel, 0.75);
      rate->setForegroundRole(QPalette::PlaceholderText);
      lines->addWidget(name);
      lines->addWidget(state);
      lines->addWidget(rate);
      h->addWidget(dot);
      h->addLayout(lines, 1);
      outputList_->addWidget(row);
      // Keeps the id with the labels, so that later updates look the output up afresh instead of
      // holding a pointer into the show.
      outputs_.push_back({o.id, dot, name, state, rate});
    }
  }
}

void StageControlView::updateLists() {
  const StageShow* show = stage_.show() ? &*stage_.show() : nullptr;
  // What depends on the show alone is looked at again only when the controller publishes a
  // changed show.
  if (listVersion_ != showVersion_ || layoutRows_.empty()) {
    listVersion_ = showVersion_;
    // Sums up what the rows are made of. Whether a rule is enabled is left out on purpose:
    // switching it updates the box in place instead of replacing it under the pointer.
    std::string key;
    if (show) {
      for (const auto& l : show->layouts) key += l.id.string() + l.name + (l.purpose == StagePurpose::stream ? "s" : "p") + "\n";
      // The presets are built from the layouts' template keys, so a changed key has to count as
      // well.
      for (const auto& l : show->layouts) key += l.templateKey.value_or("") + "\n";
      for (const auto& r : show->rules) key += r.id.string() + r.name + r.preset.value_or("") + "\n";
      for (const auto& o : show->outputs) key += o.id.string() + o.name + "\n";
    }
    if (key != listKey_ || layoutRows_.empty()) {
      listKey_ = key;
      rebuildLists();
    }
    const auto rows = C::presetRows(show);
    // `presets_` was filled from the same function in the same order, so the index pairs box and
    // row.
    for (std::size_t i = 0; i < presets_.size() && i < rows.size(); ++i) {
      setCheckedStageControlView(presets_[i].box, rows[i].on);
      presets_[i].box->setEnabled(rows[i].enabled);
    }
    if (show) {
      for (auto& r : rules_) {
        for (const auto& rule : show->rules) {
          if (rule.id == r.id) setCheckedStageControlView(r.box, rule.enabled);
        }
      }
    }
    // Relies on the timer being in `sidebarElements`; for an element without a box, `[]` would
    // insert a null pointer.
    elements_[StageElement::timer]->setEnabled(show && show->publicTimer);
  }
  const StageRuntime& rt = stage_.runtime();
  for (auto& row : layoutRows_) {
    // With no layout switched, the automatic row matches, as its id is empty too.
    const bool selected = row.id == rt.switchedLayout;
    if (row.button->isChecked() != selected) row.button->setChecked(selected);
    // Built from the stored title, not from the button's text, so the tick is not added twice.
    const QString text = literal(row.title) + (selected ? QStringLiteral("  ✓") : QString());
    if (row.button->text() != text) row.button->setText(text);
  }
  // The layout the first projector shows decides what an unswitched element does.
  std::optional<StageLayout> projector;
  // Without a projector or a frame there is no layout, and elements that were not switched show as
  // off.
  if (const StageOutputConfig* out = C::firstProjector(show); out && stage_.frame()) {
    projector = stage_.layoutFor(*out, *stage_.frame());
  }
  for (auto& [e, box] : elements_) setCheckedStageControlView(box, C::elementOn(rt, projector ? &*projector : nullptr, e));
  if (const auto& last = stage_.lastRule()) setText(lastRule_, "Last rule: " + *last);
  else lastRule_->hide();
  if (show) {
    for (auto& row : outputs_) {
      const StageOutputConfig* o = stage_.output(row.id);
      // An output the controller no longer finds keeps its last texts until the lists are rebuilt.
      if (!o) continue;
      auto it = stage_.outputStatus().find(row.id);
      const bool has = it != stage_.outputStatus().end();
      // Grey when disabled, whatever its status says; green when it reports well; orange
      // otherwise, including before any status has come.
      setColor(row.dot, !o->enabled ? QColor(142, 142, 147) : has && it->second.ok ? QColor(52, 199, 89) : QColor(255, 149, 0));
      setText(row.state, C::outputState(*o, has ? std::optional<std::string>(it->second.state) : std::nullopt,
                                        has && it->second.ownFullScreen));
      setText(row.rate, has ? C::outputRate(it->second.fps, it->second.renderMS) : std::string());
    }
  }
}

QWidget* StageControlView::programPicture() const { return picture_; }

QCheckBox* StageControlView::elementSwitch(StageElement e) const {
  // `find` instead of `[]`, so asking for an element without a switch gives null and adds no
  // entry.
  auto it = elements_.find(e);
  return it == elements_.end() ? nullptr : it->second;
}

// The buttons are good only until the next rebuild, which deletes them; the same holds for the two
// lists below.
std::vector<QPushButton*> StageControlView::layoutRows() const {
  std::vector<QPushButton*> out;
  for (const auto& r : layoutRows_) out.push_back(r.button);
  return out;
}

std::vector<QCheckBox*> StageControlView::presetSwitches() const {
  std::vector<QCheckBox*> out;
  for (const auto& p : presets_) out.push_back(p.box);
  return out;
}

std::vector<QLabel*> StageControlView::outputLines() const {
  std::vector<QLabel*> out;
  // Only the status line of the row, not its name or rate.
  for (const auto& o : outputs_) out.push_back(o.state);
  return out;
}

}  // namespace qv
