/*
 * Paints the technician window by hand, without child widgets: a header with status pills, the
 * grid of channel strips, the ingest-node table and the running transcript. Model signals and a
 * quarter-second timer only ask for a repaint; paintEvent then reads the model afresh and gets
 * order, flags and texts from the functions in qv::technician. One instant is used for the whole
 * paint. With a fixed time given to the constructor there is no timer, and the transcript starts
 * at the top instead of following the newest line.
 */
#include "Enterprise/UI/TechnicianView.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/TechnicianRules.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/StyleQt.h"

namespace qv {

namespace {

using style::atAlpha;

// The dark-appearance named colours.
const QColor green(48, 209, 88), gray(142, 142, 147), blue(10, 132, 255), purple(191, 90, 242), orange(255, 159, 10),
    red(255, 69, 58), yellow(255, 214, 10);
// The order must match the indexes of technician::paletteIndex, which runs from 0 to 7. The named
// colours used here are defined above in the same file and are therefore initialised first.
const QColor channelPalette[8] = {QColor(100, 210, 255), orange,           QColor(255, 55, 95), green,
                           yellow,                purple,           QColor(102, 212, 207), QColor(64, 200, 224)};
const QColor secondaryInk(255, 255, 255, 140);

QFont styleFont(double points, bool bold = false, bool mono = false) {
  QFont f = mono ? QFont("DejaVu Sans Mono") : QFont();
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

constexpr double captionPt = 11, caption2Pt = 10, headlinePt = 13, calloutPt = 12;

// Fills a rounded rectangle and, when width and colour call for it, adds a border. It leaves its
// own pen and brush set in the painter, so callers set theirs again before drawing.
void roundRect(QPainter& p, const QRectF& r, double radius, const QColor& fill, const QColor& border = Qt::transparent,
               double borderWidth = 0) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
  if (borderWidth > 0 && border.alpha() > 0) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border, borderWidth));
    const double in = borderWidth / 2;
    // The pen is centred on the path, so the path moves in by half the width: a 2 px border is
    // inset by 1 px and stays inside r.
    p.drawRoundedRect(r.adjusted(in, in, -in, -in), radius - in, radius - in);
  }
}

// A capsule label; returns its width.
double pill(QPainter& p, double right, double centreY, const QString& text, const QColor& colour) {
  // The font has to be set before measuring, since fontMetrics describes the painter's current
  // font.
  p.setFont(styleFont(captionPt, true));
  const double w = p.fontMetrics().horizontalAdvance(text) + 18;
  const double h = p.fontMetrics().height() + 8;
  const QRectF r(right - w, centreY - h / 2, w, h);
  roundRect(p, r, h / 2, atAlpha(colour, 0.25), atAlpha(colour, 0.6), 1);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, text);
  return w;
}

// Draws a small lamp label from x to the right and returns its width for placing the next one. Lit
// or not, the font is the same, so neighbours do not move when it changes.
double flag(QPainter& p, double x, double centreY, const QString& text, bool on, const QColor& colour) {
  p.setFont(styleFont(caption2Pt, true));
  const double w = p.fontMetrics().horizontalAdvance(text) + 10;
  const double h = p.fontMetrics().height() + 2;
  const QRectF r(x, centreY - h / 2, w, h);
  roundRect(p, r, 4, on ? colour : atAlpha(Qt::white, 0.08));
  p.setPen(on ? QColor(Qt::white) : atAlpha(Qt::white, 0.35));
  p.drawText(r, Qt::AlignCenter, text);
  return w;
}

// Draws the level bar with the peak marker on top. The two use different scales: the bar is linear
// in the level, the marker is placed in decibels.
void meter(QPainter& p, const QRectF& r, float level, float peak) {
  roundRect(p, r, 3, atAlpha(Qt::white, 0.08));
  const double fill = technician::levelFill(level);
  if (fill > 0) {
    // The gradient spans the whole meter, not the filled part, so a given place always has the
    // same colour. A level of 0.5 ends halfway through the blend from green to yellow.
    QLinearGradient g(r.left(), 0, r.right(), 0);
    g.setColorAt(0, green);
    g.setColorAt(1.0 / 3, green);
    g.setColorAt(2.0 / 3, yellow);
    g.setColorAt(1, red);
    p.save();
    // Only the clip depends on the level. The restore below lifts it again, otherwise a peak
    // marker to the right of the bar would be cut off.
    p.setClipRect(QRectF(r.left(), r.top(), r.width() * fill, r.height()));
    roundRect(p, r, 3, Qt::transparent);
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p.fillPath(path, g);
    p.restore();
  }
  const double at = technician::peakPosition(peak);
  if (at > 0) p.fillRect(QRectF(r.left() + r.width() * at - 1, r.top(), 2, r.height()), Qt::white);
}

// Fixed, because paintEvent works out the grid rows and the space below them from it.
constexpr double stripHeight = 112;

// Draws one channel from top to bottom, with y moving down row by row: title, source, meter,
// flags. An active channel keeps its red border even in a dropout; the DROPOUT flag still lights
// up.
void strip(QPainter& p, const QRectF& r, const ChannelHealth& h, bool active, Instant t) {
  const bool dropout = technician::dropoutLit(h, t);
  roundRect(p, r, 12, atAlpha(Qt::white, active ? 0.12 : 0.06),
            active ? atAlpha(red, 0.8) : dropout ? atAlpha(orange, 0.7) : QColor(Qt::transparent), 2);
  const QRectF in = r.adjusted(12, 12, -12, -12);
  double y = in.top();
  // Title row.
  p.setFont(styleFont(caption2Pt, true));
  // The badge is measured and drawn first, because the title gets only the width it leaves.
  double onAirWidth = 0;
  if (active) {
    const QString text = "ON AIR";
    const double w = p.fontMetrics().horizontalAdvance(text) + 12, hgt = p.fontMetrics().height() + 4;
    const QRectF b(in.right() - w, y + 1, w, hgt);
    roundRect(p, b, hgt / 2, red);
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, text);
    onAirWidth = w + 8;
  }
  p.setFont(styleFont(headlinePt, true));
  p.setPen(Qt::white);
  const double titleH = p.fontMetrics().height();
  p.drawText(QRectF(in.left(), y, in.width() - onAirWidth, titleH), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(qs(h.label), Qt::ElideRight, int(in.width() - onAirWidth)));
  y += titleH + 8;
  // Source row.
  p.setPen(secondaryInk);
  p.setFont(styleFont(captionPt, false, true));
  const double rowH = p.fontMetrics().height();
  // Measured while the monospaced font is still set; the language begins 6 px after this width.
  const double originW = p.fontMetrics().horizontalAdvance(qs(h.origin));
  p.drawText(QRectF(in.left(), y, originW + 1, rowH), Qt::AlignLeft | Qt::AlignVCenter, qs(h.origin));
  p.setFont(styleFont(captionPt));
  p.drawText(QRectF(in.left() + originW + 6, y, in.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter,
             qs(Lang::flag(h.lang) + " " + h.lang));
  y += rowH + 8;
  meter(p, QRectF(in.left(), y, in.width(), 12), h.level, h.peakHold);
  y += 12 + 8;
  // Flags row.
  p.setFont(styleFont(caption2Pt, true));
  // The same font and the same 2 px as in flag(), so the lamps' top edge falls on y.
  const double flagsY = y + (p.fontMetrics().height() + 2) / 2;
  double x = in.left();
  x += flag(p, x, flagsY, "CLIP", technician::clipLit(h, t), red) + 6;
  const double dropW = flag(p, x, flagsY, "DROPOUT", dropout, orange);
  x += dropW + 6;
  const bool warn = h.recognizer.which == RecognizerState::Case::fallback || h.recognizer.which == RecognizerState::Case::failed;
  p.setFont(styleFont(caption2Pt));
  p.setPen(warn ? orange : secondaryInk);
  // The recognizer's text gets what the two flags leave and is shortened to fit.
  const QString state = p.fontMetrics().elidedText(qs(h.recognizer.text()), Qt::ElideRight, int(in.right() - x));
  p.drawText(QRectF(x, flagsY - 10, in.right() - x, 20), Qt::AlignRight | Qt::AlignVCenter, state);
}

QString timeOfDay(Instant at) {
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // Short time formats usually lack seconds, so they are added after the minutes, which keeps the
  // locale's own order: "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP".
  if (!format.contains("ss")) format.replace("mm", "mm:ss");
  const auto ms = qint64(secondsSince1970(at) * 1000);
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), format);
}

}  // namespace

// The model is held by reference and must outlive the view. The clock is called here even when a
// fixed time is given, so it must be callable in either case.
TechnicianView::TechnicianView(EnterpriseModel& model, std::function<bool()> isTranscribing, std::optional<Instant> now,
                               Clock clock, QWidget* parent)
    : QWidget(parent), model_(model), isTranscribing_(std::move(isTranscribing)), now_(now), clock_(std::move(clock)) {
  setObjectName("technicianView");
  setMinimumSize(640, 420);
  lastTick_ = clock_();
  for (auto signal : {&EnterpriseModel::settingsChanged, &EnterpriseModel::channelsChanged,
                      &EnterpriseModel::activeChannelChanged, &EnterpriseModel::logChanged,
                      &EnterpriseModel::nodesChanged, &EnterpriseModel::pairingCodeChanged}) {
    // update() only schedules a paint, and Qt merges several requests into one, so a burst of
    // model signals costs little.
    connect(&model_, signal, this, qOverload<>(&QWidget::update));
  }
  // Ages and flags change as time passes, even when the model sends no signal, so a live view
  // needs the timer.
  if (!now_) {
    timer_ = new QTimer(this);
    timer_->setInterval(int(technician::refreshSeconds * 1000));
    connect(timer_, &QTimer::timeout, this, [this] {
      lastTick_ = clock_();
      update();
    });
    timer_->start();
  }
}

// A live view's time advances only with the timer. A repaint caused by a model signal between two
// ticks uses the last tick, so it can lag by about a quarter of a second.
Instant TechnicianView::refreshTime() const { return now_ ? *now_ : lastTick_; }

// Lays out and draws the sections from top to bottom. Each one adds its height to y, so the
// sections must stay in this order, and the transcript takes what is left.
void TechnicianView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(rect(), QColor::fromRgbF(0.09f, 0.09f, 0.09f));
  // Taken once, so flags and node ages in one picture agree with each other.
  const Instant t = refreshTime();
  const QRectF page = QRectF(rect()).adjusted(18, 18, -18, -18);
  double y = page.top();

  // Header.
  const double headerH = 30, mid = y + headerH / 2;
  p.setPen(QPen(Qt::white, 1.6));
  for (int i = 0; i < 3; ++i) {  // three faders stand for the sliders symbol
    const double x = page.left() + 3 + i * 7;
    p.drawLine(QPointF(x, mid - 9), QPointF(x, mid + 9));
    p.fillRect(QRectF(x - 2.5, mid - 6 + i * 5, 5, 3), Qt::white);
  }
  QFont title = styleFont(20, true);
  title.setFamilies({"Nunito", "Noto Sans", "DejaVu Sans"});
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(page.left() + 30, y, 300, headerH), Qt::AlignLeft | Qt::AlignVCenter, "Technician");
  const EnterpriseSettings& s = model_.settings();
  // The pills are placed from the right edge inwards: each call returns its width, and 12 px of
  // gap is added. Without the pairing pill the others simply move right.
  double right = page.right();
  if (s.acceptNodes) right -= pill(p, right, mid, qs("Pair " + model_.pairingCode()), orange) + 12;
  right -= pill(p, right, mid, qs(technician::translationPill(s.translationProvider)), purple) + 12;
  right -= pill(p, right, mid, qs(technician::speechPill(s.speechProvider)), blue) + 12;
  // Without a callback the state is shown as stopped.
  const bool recognizing = isTranscribing_ && isTranscribing_();
  pill(p, right, mid, recognizing ? "Recognizing" : "Stopped", recognizing ? green : gray);
  y += headerH + 14;

  // Channel grid.
  const auto channels = technician::sortedChannels(model_.channels());
  if (channels.empty()) {
    p.setFont(styleFont(calloutPt));
    p.setPen(secondaryInk);
    const double h = p.fontMetrics().height();
    p.drawText(QRectF(page.left(), y, page.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
               "No channels yet. Turn on multichannel audio or accept ingest nodes in Settings, then start the mic.");
    y += h + 14;
  } else {
    // As many columns of at least 210 px as fit with 12 px gaps. A page 964 px wide gives 976 /
    // 222, so 4 columns, and the cells then stretch to 232 px. A very narrow page still gets one
    // column, which also keeps the division below valid.
    const int columns = std::max(1, int((page.width() + 12) / (210 + 12)));
    const double cellW = (page.width() - 12 * (columns - 1)) / columns;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const int row = int(i) / columns, column = int(i) % columns;
      const QRectF cell(page.left() + column * (cellW + 12), y + row * (stripHeight + 12), cellW, stripHeight);
      strip(p, cell, channels[i], model_.activeChannel() == channels[i].id, t);
    }
    // Rounds up: 5 channels in 4 columns need (5 + 3) / 4 = 2 rows. There is one gap fewer than
    // rows, and 14 px follow before the next section.
    const int rows = int((channels.size() + std::size_t(columns) - 1) / std::size_t(columns));
    y += rows * stripHeight + (rows - 1) * 12 + 14;
  }

  // Ingest nodes.
  if (const auto& nodes = model_.nodes(); !nodes.empty()) {
    p.setFont(styleFont(captionPt, true));
    const double rowH = std::max(p.fontMetrics().height(), 16);
    // Padding of 12 px above and below, the heading, then 6 px plus a row for each node. The loop
    // below must advance by the same amounts: with 16 px rows and 3 nodes the table is 24 + 16 +
    // 66 = 106 px high.
    const QRectF table(page.left(), y, page.width(), 24 + rowH + double(nodes.size()) * (rowH + 6));
    roundRect(p, table, 12, atAlpha(Qt::white, 0.05));
    const QRectF in = table.adjusted(12, 12, -12, -12);
    p.setPen(secondaryInk);
    p.drawText(QRectF(in.left(), in.top(), in.width(), rowH), Qt::AlignLeft | Qt::AlignVCenter, "INGEST NODES");
    const QFont digits = styleFont(captionPt, false, true), digitsBold = styleFont(captionPt, true, true);
    double ry = in.top() + rowH + 6;
    for (const auto& node : nodes) {
      // The age is worked out once, so the dot, the text and its colour can't disagree.
      const double age = technician::nodeAge(node, t), mid = ry + rowH / 2;
      const technician::NodeDot dot = technician::nodeDot(age);
      const QColor dotColour = dot == technician::NodeDot::green ? green : dot == technician::NodeDot::yellow ? yellow : red;
      p.setPen(Qt::NoPen);
      p.setBrush(dotColour);
      p.drawEllipse(QRectF(in.left(), mid - 4.5, 9, 9));
      double x = in.left() + 9 + 12;
      p.setFont(styleFont(calloutPt, true));
      p.setPen(Qt::white);
      p.drawText(QRectF(x, ry, 150, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(qs(node.name), Qt::ElideRight, 150));
      x += 150 + 12;
      p.setFont(digits);
      p.setPen(secondaryInk);
      p.drawText(QRectF(x, ry, 150, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(qs(node.address), Qt::ElideRight, 150));
      x += 150 + 12;
      // Right to left: age, round trip, offset; the channels take what is left.
      double right = in.right();
      // The width of the age text varies, so it is measured and the columns to its left shift with
      // it.
      const QString ageText = qs(technician::nodeAgeText(age));
      p.setFont(digitsBold);
      p.setPen(dot == technician::NodeDot::red ? red : secondaryInk);
      const double ageW = p.fontMetrics().horizontalAdvance(ageText);
      p.drawText(QRectF(right - ageW, ry, ageW, rowH), Qt::AlignLeft | Qt::AlignVCenter, ageText);
      right -= ageW + 12;
      p.setFont(digits);
      p.setPen(Qt::white);
      // The round trip comes first because the loop moves leftwards, which puts it next to the
      // age.
      for (const QString& text : {qs(technician::nodeRttText(node.rttMs)), qs(technician::nodeOffsetText(node.offsetMs))}) {
        const double w = p.fontMetrics().horizontalAdvance(text);
        p.drawText(QRectF(right - w, ry, w, rowH), Qt::AlignLeft | Qt::AlignVCenter, text);
        right -= w + 12;
      }
      p.setFont(styleFont(captionPt));
      // The columns before this one have fixed widths, so little or nothing may remain; the width
      // is then held at zero instead of going negative.
      p.drawText(QRectF(x, ry, std::max(0.0, right - x), rowH), Qt::AlignLeft | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(qs(technician::nodeRoleList(node, model_.owners())), Qt::ElideRight,
                                            int(std::max(0.0, right - x))));
      ry += rowH + 6;
    }
    y += table.height() + 14;
  }

  // Transcript box.
  const QRectF box(page.left(), y, page.width(), std::max(60.0, page.bottom() - y));
  // The box is at least 60 px high, even if the sections above have used up the page; it then
  // reaches past the bottom margin.
  roundRect(p, box, 12, atAlpha(Qt::white, 0.05));
  const QRectF in = box.adjusted(12, 12, -12, -12);
  p.setFont(styleFont(captionPt, true));
  p.setPen(secondaryInk);
  const double headH = p.fontMetrics().height();
  p.drawText(QRectF(in.left(), in.top(), in.width(), headH), Qt::AlignLeft | Qt::AlignVCenter, "ALL CHANNELS");
  const auto& log = model_.log();
  // Limits the work of one paint to the last 120 lines: a log of 300 starts at 180. The test comes
  // first because the sizes are unsigned and the difference would wrap on a short log.
  const std::size_t first = log.size() >= technician::transcriptLines ? log.size() - technician::transcriptLines : 0;
  const QFont timeFont = styleFont(captionPt, false, true), labelFont = styleFont(captionPt, true), textFont = styleFont(calloutPt);
  // Measured from a sample time instead of the real ones, so labels and texts line up across the
  // rows.
  const double timeW = QFontMetricsF(timeFont).horizontalAdvance("00:00:00 PM") + 8;
  const double textX = in.left() + timeW + 110 + 8, textW = std::max(40.0, in.right() - textX);
  // A line of the log with its height once wrapped. The pointer leads into the log and is used
  // only during this paint.
  struct Row {
    const LabeledLine* line;
    double height;
  };
  std::vector<Row> rows;
  for (std::size_t i = first; i < log.size(); ++i) {
    // Measured with the font, width and wrapping used for drawing below; if they differed, rows
    // would overlap or leave gaps. The huge height means no limit.
    const QRectF need = QFontMetricsF(textFont).boundingRect(QRectF(0, 0, textW, 1e6), Qt::TextWordWrap, qs(log[i].text));
    // An empty or very short text still takes the height of its label.
    rows.push_back({&log[i], std::max(need.height(), QFontMetricsF(labelFont).height())});
  }
  const double top = in.top() + headH + 6;
  p.save();
  // Keeps a row that is only partly in view from being painted over the box's edge.
  p.setClipRect(QRectF(in.left(), top, in.width(), in.bottom() - top));
  // Live: the newest lines in view at the bottom; fixed time: from the top.
  std::size_t start = 0;
  // Walks back from the newest line as long as whole rows fit. With 100 px of room and 16 px rows,
  // five fit: the fifth is tested at 80 + 16 = 96, a sixth would need 116.
  if (!now_) {
    double used = 0;
    start = rows.size();
    while (start > 0 && used + rows[start - 1].height <= in.bottom() - top) used += rows[--start].height + 4;
  }
  double ly = top;
  for (std::size_t i = start; i < rows.size(); ++i) {
    const LabeledLine& l = *rows[i].line;
    p.setFont(timeFont);
    p.setPen(secondaryInk);
    p.drawText(QRectF(in.left(), ly, timeW, QFontMetricsF(labelFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
               timeOfDay(l.at));
    p.setFont(labelFont);
    // The colour comes from the channel's id, not its label, so renaming a speaker keeps the
    // colour.
    p.setPen(channelPalette[technician::paletteIndex(l.channel)]);
    p.drawText(QRectF(in.left() + timeW, ly, 110, QFontMetricsF(labelFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFont).elidedText(qs(l.label), Qt::ElideRight, 106));
    p.setFont(textFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(textX, ly, textW, rows[i].height), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, qs(l.text));
    ly += rows[i].height + 4;
    // Rows below the box would be clipped anyway. This matters for the fixed time, where drawing
    // starts at the oldest line kept.
    if (ly > in.bottom()) break;
  }
  p.restore();
}

}  // namespace qv
