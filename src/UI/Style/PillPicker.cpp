/*
 * Lays out and draws a row of radio-style tabs whose chosen one is named by the picker's
 * selection_ alone; the segments ask the picker instead of keeping a copy. A click goes through
 * setSelection, which stores the id and starts each segment's fade, and only then is onSelect
 * called. Segments paint their own background, icon and label, while the picker paints the track
 * and the underlines. sizeHint, relayout and paintEvent must agree on the strip kept free below
 * the segments, 4 in editorial and 1 in signal.
 */
#include "UI/Style/PillPicker.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "UI/Style/Painting.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

class PillPicker::Segment : public StyledButton {
 public:
  // isSelected() asks the picker here, so the picker must hold its selection before it makes any
  // segment. The label is read from option_ because the parameter has been moved from. The spring
  // jumps to its target, so a new picker shows its choice without a fade.
  Segment(PillPicker* picker, Option option) : StyledButton(picker), picker_(picker), option_(std::move(option)), sel_(this, 0.18) {
    setAccessibleName(option_.label);
    setToggle(Toggle::radio, isSelected());
    sel_.setTarget(isSelected() ? 1 : 0, false);
  }
  bool isSelected() const { return picker_->selection() == option_.id; }
  void selectionChanged(bool animated) {
    setToggle(Toggle::radio, isSelected());
    sel_.setTarget(isSelected() ? 1 : 0, animated);
    update();
  }
  const Option& option() const { return option_; }

  // Measuring and painting both go through this text, because capitals take other widths than the
  // label as given. The accessible name keeps the given spelling.
  QString shownLabel() const {
    AppStyleID id = st().id;
    return (id == AppStyleID::signal || id == AppStyleID::studio) ? upper(option_.label) : option_.label;
  }
  bool showsIcon() const { return option_.icon && segmented(st().id); }
  FontSpec iconFont() const { return FontSpec::system(st().bodySize - 2, FontWeight::semibold); }

  // The 24 is a margin of 12 on either side, the same 12 that paintEvent keeps. In a segmented
  // style a label 44 wide with a symbol 11 wide asks for 44 + 11 + 5 + 24 = 84.
  QSize contentSize(bool selected) const {
    const AppStyle& s = st();
    TextRun run{shownLabel(), toQFont(segmentFont(s, selected), segmentTracking(s.id)), false};
    double w = run.width();
    if (showsIcon()) w += symbolWidth(iconFont()) + 5;
    if (segmented(s.id)) w += 24;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::max(segmentMinHeight(s.id), std::ceil(run.height()))));
  }
  // Covers both looks, so a label that turns semibold when chosen neither changes its tab's size
  // nor moves its neighbours.
  QSize sizeHint() const override {
    QSize a = contentSize(false), b = contentSize(true);
    return a.expandedTo(b);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    StyleEnv e = env();
    const AppStyle& s = *e.appStyle;
    const bool sel = isSelected();
    const double t = fade();
    QRectF r(rect());
    switch (s.id) {
      case AppStyleID::native: {
        QColor bg = qcolor(ColorToken::system(SystemColor::controlBackground), e.scheme);
        bg.setAlphaF(static_cast<float>(bg.alphaF() * t));
        if (t > 0) drawShadow(p, Shape::capsule(), r.translated(0, 0.5), QColor::fromRgbF(0, 0, 0, static_cast<float>(0.12 * t)), 1.5);
        fillShape(p, Shape::capsule(), r, bg);
        break;
      }
      case AppStyleID::studio: {
        QColor bg = e.color(s.accent);
        bg.setAlphaF(static_cast<float>(bg.alphaF() * t));
        fillShape(p, Shape::rounded(s.radiusSmall), r, bg);
        break;
      }
      case AppStyleID::aurora:
        if (t > 0) {
          p.save();
          // One opacity fades shadow, fill and rim together; the restore below keeps it off the
          // label drawn afterwards.
          p.setOpacity(t);
          drawShadow(p, Shape::capsule(), r, toQColor(AppStyle::auroraViolet.withAlpha(0.45)), 10);
          fillShape(p, Shape::capsule(), r, verticalGradient(r, toQColor(AppStyle::auroraRaisedTop), toQColor(AppStyle::auroraRaisedBottom)));
          strokeInside(p, Shape::capsule(), r, toQColor(AppStyle::auroraRim), 1);
          p.restore();
        }
        break;
      default: break;
    }
    QColor fgSel = e.color(s.id == AppStyleID::studio ? s.onAccent : s.ink);
    QColor fgOff = e.color(s.inkSecondary);
    QColor fg = sel ? fgSel : fgOff;
    // The tab being chosen and the one being left both pass through this mix, with springs running
    // in opposite directions. At 0.5 each channel lies midway between the two inks.
    if (t > 0 && t < 1) {
      fg = QColor::fromRgbF(static_cast<float>(fgOff.redF() + (fgSel.redF() - fgOff.redF()) * t),
                            static_cast<float>(fgOff.greenF() + (fgSel.greenF() - fgOff.greenF()) * t),
                            static_cast<float>(fgOff.blueF() + (fgSel.blueF() - fgOff.blueF()) * t),
                            static_cast<float>(fgOff.alphaF() + (fgSel.alphaF() - fgOff.alphaF()) * t));
    }
    TextRun run{shownLabel(), toQFont(segmentFont(s, sel), segmentTracking(s.id)), false};
    double cw = run.width() + (showsIcon() ? symbolWidth(iconFont()) + 5 : 0);
    // Flat tabs start at their left edge; segmented content is centred but never closer than 12 to
    // it. In a segment 100 wide, content of 60 starts at 20 and leaves 100 - 20 - 12 = 68 for icon
    // and label. An icon 11 wide then takes 16 of that.
    double x = segmented(s.id) ? std::max(12.0, (r.width() - cw) / 2) : 0;
    double maxText = r.width() - x - (segmented(s.id) ? 12 : 0);
    if (showsIcon()) {
      double sw = symbolWidth(iconFont());
      drawSymbol(p, stdstr(*option_.icon), QRectF(x, (r.height() - sw) / 2, sw, sw), iconFont(), fg);
      x += sw + 5;
      maxText -= sw + 5;
    }
    // The half unit of slack keeps rounded geometry from putting an ellipsis on a label that fits.
    if (run.width() > maxText + 0.5) run.text = QFontMetricsF(run.font).elidedText(run.text, Qt::ElideRight, maxText);
    // Places the baseline so that ascent and descent together are centred: at height 26 with
    // ascent 10 and descent 3 it lies at 16.5, and the text spans 6.5 to 19.5.
    run.draw(p, QPointF(x, r.height() / 2 + (run.ascent() - run.descent()) / 2), fg);
  }

 public:
  // Drawn with the picker's painter, since the bar reaches below the segment, where a child widget
  // cannot paint. For a tab 25 high at the top, it covers 24 to 26 in signal and 26 to 28 in
  // editorial.
  void paintUnderline(QPainter& p, QPointF at) {
    const AppStyle& s = st();
    if (segmented(s.id)) return;
    QColor c = env().color(s.live);
    c.setAlphaF(static_cast<float>(c.alphaF() * fade()));
    double shift = s.id == AppStyleID::signal ? 1 : 3;
    p.fillRect(QRectF(at.x(), at.y() + height() - 2 + shift, width(), 2), c);
  }

 private:
  // How far the selected look has faded in. The spring overshoots its target a little; an
  // opacity past 0 or 1 is one Qt refuses, drawing the old look at full strength.
  double fade() const { return std::clamp(sel_.value(), 0.0, 1.0); }

  PillPicker* picker_;
  Option option_;
  SpringValue sel_;
};

PillPicker::PillPicker(std::vector<Option> options, QString selection, QWidget* parent)
    : StyledBox(parent), options_(std::move(options)), selection_(std::move(selection)) {
  for (const Option& o : options_) {
    auto* seg = new Segment(this, o);
    // Clicking the current tab is ignored. setSelection does not call onSelect itself, so a
    // selection set from code does not come back as a callback.
    QObject::connect(seg, &StyledButton::clicked, this, [this, id = o.id] {
      if (id == selection_) return;
      setSelection(id);
      if (onSelect) onSelect(id);
    });
    segments_.push_back(seg);
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// An index out of range throws; a negative one becomes a huge unsigned value and throws too.
QWidget* PillPicker::segment(int i) const { return segments_.at(static_cast<std::size_t>(i)); }

// The id is stored before the segments are told, because each works out its state from it. An id
// that matches no option leaves no segment selected.
void PillPicker::setSelection(const QString& id) {
  selection_ = id;
  const bool animated = st().id != AppStyleID::signal;
  for (Segment* s : segments_) s->selectionChanged(animated);
  update();
}

double PillPicker::spacingFor(AppStyleID id) {
  return id == AppStyleID::editorial ? 18 : id == AppStyleID::signal ? 16 : 2;
}

double PillPicker::paddingFor(AppStyleID id) {
  return id == AppStyleID::aurora ? 3 : (id == AppStyleID::native || id == AppStyleID::studio) ? 2 : 0;
}

FontSpec PillPicker::segmentFont(const AppStyle& s, bool selected) {
  switch (s.id) {
    case AppStyleID::signal:
      return FontSpec::system(10.5, selected ? FontWeight::semibold : FontWeight::medium, FontDesign::monospaced);
    case AppStyleID::native:
    case AppStyleID::editorial: return FontSpec::system(s.bodySize, selected ? FontWeight::semibold : FontWeight::regular);
    case AppStyleID::studio: return FontSpec::system(10.5, FontWeight::bold);
    case AppStyleID::aurora: return FontSpec::system(11.5, FontWeight::medium, FontDesign::monospaced);
  }
  return FontSpec::system(s.bodySize);
}

double PillPicker::segmentTracking(AppStyleID id) {
  switch (id) {
    case AppStyleID::studio: return 0.6;
    case AppStyleID::aurora: return 0.4;
    case AppStyleID::signal: return 0.9;
    default: return 0;
  }
}

// Segmented styles ask for room to give each segment the widest label's width. In native, hints of
// 40, 60 and 50 give 3 * 60 + 2 * 2 + 2 * 2 = 188, against 158 from wholeWidth().
QSize PillPicker::sizeHint() const {
  const AppStyleID id = st().id;
  const double pad = paddingFor(id), sp = spacingFor(id);
  double w = 0, h = 0, maxW = 0;
  for (Segment* s : segments_) {
    QSize hint = s->sizeHint();
    w += hint.width();
    maxW = std::max<double>(maxW, hint.width());
    h = std::max<double>(h, hint.height());
  }
  const double n = static_cast<double>(segments_.size());
  if (segmented(id)) w = maxW * n;
  w += sp * std::max(0.0, n - 1) + 2 * pad;
  // Room below the segments: the signal rule and the editorial underline lie there.
  h += 2 * pad + (id == AppStyleID::editorial ? 4 : id == AppStyleID::signal ? 1 : 0);
  // Without segments there is no underline, so its strip is dropped as well.
  if (segments_.empty()) h = 2 * pad;
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

int PillPicker::wholeWidth() const {
  const AppStyleID id = st().id;
  const double n = static_cast<double>(segments_.size());
  double w = spacingFor(id) * std::max(0.0, n - 1) + 2 * paddingFor(id);
  for (Segment* s : segments_) w += s->sizeHint().width();
  return static_cast<int>(std::ceil(w));
}

// Padding, gaps and fonts differ by style, so the segments have to be placed anew even when the
// picker keeps its size.
void PillPicker::restyle() { relayout(); }
void PillPicker::resizeEvent(QResizeEvent*) { relayout(); }

void PillPicker::relayout() {
  const AppStyleID id = st().id;
  const double pad = paddingFor(id), sp = spacingFor(id);
  const double n = static_cast<double>(segments_.size());
  double h = height() - 2 * pad - (id == AppStyleID::editorial ? 4 : id == AppStyleID::signal ? 1 : 0);
  double x = pad;
  const double room = width() - 2 * pad - sp * std::max(0.0, n - 1);
  const double eq = n > 0 ? room / n : 0;
  // Tabs at their own widths, all narrowed alike where the picker is narrower than they are (their
  // labels then end in an ellipsis) rather than the last ones running past its edge.
  double natural = 0, widest = 0;
  for (Segment* s : segments_) {
    natural += s->sizeHint().width();
    widest = std::max<double>(widest, s->sizeHint().width());
  }
  // Applies to the flat tabs: natural widths of 40, 60 and 50 in a room of 120 are scaled by 0.8
  // to 32, 48 and 40.
  const double narrowed = natural > room && natural > 0 ? std::max(0.0, room) / natural : 1.0;
  // Equal segments while the widest label fits one (or nothing fits whole); else each its own
  // width and an equal share of what is left, so no label is cut while the picker holds them all.
  const bool equal = eq + 0.5 >= widest || natural > room;
  for (Segment* s : segments_) {
    double w = s->sizeHint().width() * narrowed;
    // With hints of 40, 60 and 50, a room of 180 gives 60 each. A room of 162 would give 54, too
    // little for the widest, so each gets its own width plus 4. A room of 120 gives 40 each, and
    // longer labels are elided.
    if (segmented(id)) w = equal ? eq : s->sizeHint().width() + (room - natural) / n;
    s->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(pad), static_cast<int>(std::lround(w)),
                         static_cast<int>(std::max(0.0, h))));
    // x advances by the unrounded width, so rounding errors do not add up along the row.
    x += w + sp;
  }
}

void PillPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF track(QRectF(rect()).adjusted(0, 0, 0, s.id == AppStyleID::editorial ? -4 : s.id == AppStyleID::signal ? -1 : 0));
  switch (s.id) {
    case AppStyleID::signal: p.fillRect(QRectF(0, track.bottom(), width(), 1), e.color(s.hairline)); break;
    case AppStyleID::native: fillShape(p, Shape::capsule(), track, e.color(s.sunken)); break;
    case AppStyleID::studio:
      fillShape(p, Shape::rounded(s.radiusControl), track, e.color(s.sunken));
      strokeOn(p, Shape::rounded(s.radiusControl), track, e.color(s.hairline), 1);
      break;
    case AppStyleID::aurora:
      fillShape(p, Shape::capsule(), track, e.color(s.sunken));
      strokeInside(p, Shape::capsule(), track, e.color(s.hairline), 1);
      break;
    case AppStyleID::editorial: break;
  }
  // Comes after the track, so that in signal the chosen tab's bar covers the hairline it overlaps.
  for (Segment* seg : segments_) seg->paintUnderline(p, seg->pos());
}

}  // namespace qv::style
