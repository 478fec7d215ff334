/*
 * Paints a still phone screen into a QImage from a plan and a style alone. The style is first
 * resolved to one set of colours, font design and corner radii, and the drawing reads just that
 * set. Blocks are painted from top to bottom along a running y that each block moves on by the
 * height it used, so their order in the code is their order on the screen. The feature bar is the
 * exception: it is measured up from the bottom edge. Plan fields that are absent get default texts
 * or are left out.
 */
#include "Prep/PhoneJoinPreview.h"

#include <QPainter>
#include <QPainterPath>
#include <QFontMetricsF>
#include <QTextLayout>

#include <map>

#include "Shared/Language/Lang.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::PhoneJoinPreview {

namespace {

using style::withAlpha;

using style::AppStyleID;
using style::FontDesign;
using style::FontSpec;
using style::FontWeight;

struct Look {
  QColor background;
  QColor accent;
  QColor text;
  FontDesign design;
  double rowRadius;
  double barRadius;
  // Decides more than the background: it also picks the tint of the language rows and the ink on
  // the feature bar.
  bool dark;
};

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Native and editorial leave the switch and share the look at the end. A style without a case of
// its own would get that look too.
Look lookOf(AppStyleID s) {
  const QColor ink = rgb(0.07, 0.08, 0.12);
  switch (s) {
    case AppStyleID::signal:
      return {rgb(0.97, 0.96, 0.93), style::toQColor(style::AppStyle::signalRed), ink, FontDesign::monospaced, 2, 2, false};
    case AppStyleID::studio:
      return {rgb(0.03, 0.05, 0.11), rgb(0.96, 0.35, 0.2), Qt::white, FontDesign::monospaced, 14, 16, true};
    case AppStyleID::aurora:
      return {rgb(0.03, 0.05, 0.11), rgb(0.55, 0.65, 1.0), Qt::white, FontDesign::rounded, 14, 16, true};
    case AppStyleID::native:
    case AppStyleID::editorial:
      break;
  }
  return {rgb(0.95, 0.96, 0.98), rgb(0.0, 0.48, 1.0), ink, FontDesign::rounded, 14, 16, false};
}

QFont font(double size, FontWeight w, FontDesign d) { return style::toQFont(FontSpec::system(size, w, d)); }

// Lays out text in a width, at most maxLines lines; returns the height used.
double drawWrapped(QPainter& p, const QString& text, const QFont& f, const QColor& color, QPointF at, double width,
                   int maxLines) {
  // Lines are made one at a time, and each takes up the text where the one before stopped. The
  // width must therefore be set before the next createLine, or the break would fall elsewhere.
  // Text beyond maxLines is dropped without an ellipsis.
  QTextLayout layout(text, f);
  layout.beginLayout();
  double y = 0;
  std::vector<QTextLine> lines;
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    // An invalid line means the text has run out, so a short text uses less height than maxLines
    // would.
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    lines.push_back(line);
  }
  layout.endLayout();
  p.setPen(color);
  // Positions were set relative to the block, with the first line at 0; draw adds the block's
  // corner to them.
  for (auto& l : lines) l.draw(&p, at);
  return y;
}

}  // namespace

// The result has at least one entry, since a plan without a spoken language counts as en_US. The
// spoken language must stay first, because render marks row 0 as the chosen one.
std::vector<std::string> languages(const TalkPlan& plan) {
  std::vector<std::string> out;
  const std::string spoken = plan.languages && plan.languages->spoken ? *plan.languages->spoken : "en_US";
  out.push_back(Lang::fromSpeechLocale(spoken));
  if (plan.languages && plan.languages->audience)
    for (const auto& code : *plan.languages->audience) out.push_back(Lang::norm(code));
  // Keeps the spoken language and the first five of the audience: with eight audience languages
  // there are nine entries and the last three go.
  if (out.size() > 6) out.resize(6);
  return out;
}

// The list is never empty, which render needs because it divides the bar's width by its size.
std::vector<std::string> features(const TalkPlan& plan) {
  std::vector<std::string> out = {"Ask"};
  if (plan.polls && !plan.polls->empty()) out.push_back("Polls");
  // Meet is hidden just when the plan turns icebreakers off; a plan without that section still
  // shows it.
  if (!(plan.icebreakers && plan.icebreakers->enabled == false)) out.push_back("Meet");
  return out;
}

QImage render(const TalkPlan& plan, AppStyleID s) {
  const Look look = lookOf(s);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the fill has to cover them before anything is drawn.
  image.fill(look.background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The usable width is 390 - 2 * 22 = 346.
  const double pad = 22, inner = width - 2 * pad, gap = 18;
  double y = pad;

  // Top bar.
  {
    const QFont word = font(13, FontWeight::bold, look.design);
    const QFont live = font(11, FontWeight::bold, FontDesign::monospaced);
    // Both texts share the taller font's height, so centring puts them on one middle line.
    const double h = std::max(QFontMetricsF(word).height(), QFontMetricsF(live).height());
    p.setFont(word);
    p.setPen(look.accent);
    p.drawText(QRectF(pad, y, inner, h), Qt::AlignLeft | Qt::AlignVCenter, "Quorvella");
    p.setFont(live);
    p.setPen(QColor(255, 59, 48));
    p.drawText(QRectF(pad, y, inner, h), Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8("● LIVE"));
    y += h + gap;
  }
  // Talk block.
  {
    // An absent title gets the default text; a title that is present but empty is drawn as it is.
    const bool hasTitle = plan.talk && plan.talk->title;
    const QString title = QString::fromStdString(hasTitle ? *plan.talk->title : "Untitled talk");
    y += drawWrapped(p, title, font(26, FontWeight::bold, look.design), look.text, {pad, y}, inner, 3);
    if (plan.talk && plan.talk->presenter) {
      y += 6;
      y += drawWrapped(p, QString::fromStdString(*plan.talk->presenter), font(15, FontWeight::regular, look.design),
                       withAlpha(look.text, 0.65), {pad, y}, inner, 2);
    }
    if (plan.talk && plan.talk->venue && plan.talk->venue->name) {
      y += 6;
      y += drawWrapped(p, QString::fromStdString(*plan.talk->venue->name), font(13, FontWeight::regular, look.design),
                       withAlpha(look.text, 0.5), {pad, y}, inner, 2);
    }
    y += gap;
  }
  // Captures by reference, so each call also moves y below the label it drew.
  const auto label = [&](const char* text) {
    const QFont f = font(12, FontWeight::semibold, look.design);
    y += drawWrapped(p, QString(text).toUpper(), f, withAlpha(look.text, 0.55), {pad, y}, inner, 1);
  };
  label("Read along in");
  y += gap;
  // Language rows.
  {
    const auto langs = languages(plan);
    for (std::size_t i = 0; i < langs.size(); ++i) {
      const bool first = i == 0;
      const QFont name = font(16, first ? FontWeight::semibold : FontWeight::regular, look.design);
      // A row is at least 24 + 22 = 46 high, whatever the font.
      const double rowH = std::max(QFontMetricsF(name).height(), 24.0) + 22;
      const QRectF row(pad, y, inner, rowH);
      QPainterPath path;
      path.addRoundedRect(row, look.rowRadius, look.rowRadius);
      p.fillPath(path, look.dark ? withAlpha(Qt::white, 0.08) : withAlpha(rgb(0.07, 0.08, 0.12), 0.05));
      double x = pad + 14;
      p.setFont(font(20, FontWeight::regular, FontDesign::standard));
      p.setPen(look.text);
      const QString flag = QString::fromStdString(Lang::flag(langs[i]));
      p.drawText(QRectF(x, y, 30, rowH), Qt::AlignLeft | Qt::AlignVCenter, flag);
      x += 30 + 10;
      p.setFont(name);
      // The name starts at 22 + 14 + 40 = 76 and may take 346 - 100 = 246, so it ends at 322, 10
      // short of the icon that begins at 332.
      p.drawText(QRectF(x, y, inner - 100, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromStdString(Lang::displayName(langs[i])));
      const QRectF icon(pad + inner - 14 - 22, y + (rowH - 22) / 2, 22, 22);
      style::drawSymbol(p, first ? "checkmark.circle.fill" : "circle", icon, FontSpec::system(20),
                        first ? look.accent : withAlpha(look.text, 0.3));
      y += rowH + 8;
    }
    // The last row already added 8 below itself; taking it off leaves the normal gap.
    y += gap - 8;
  }
  // Captions block.
  label("Live captions");
  y += 6;
  {
    const std::string who = plan.talk && plan.talk->presenter ? *plan.talk->presenter : "the speaker";
    // The height used is ignored because nothing is placed relative to this text.
    drawWrapped(p, QString::fromStdString("Captions appear here as " + who + " talks, in your language."),
                font(17, FontWeight::regular, look.design), withAlpha(look.text, 0.85), {pad, y}, inner, 4);
  }
  // Feature bar at the bottom.
  {
    const QFont f = font(14, FontWeight::semibold, look.design);
    const double barH = QFontMetricsF(f).height() + 26;
    const QRectF bar(pad, height - pad - barH, inner, barH);
    QPainterPath path;
    path.addRoundedRect(bar, look.barRadius, look.barRadius);
    p.fillPath(path, look.accent);
    const auto items = features(plan);
    // Gaps of 10 lie between cells but not outside them: three items get (346 - 20) / 3, about
    // 108.7 each, and two get (346 - 10) / 2 = 168.
    const double share = (inner - 10.0 * double(items.size() - 1)) / double(items.size());
    const QColor ink = look.dark ? Qt::black : Qt::white;
    // Must have an entry for each label that features can return, since the lookup with at throws
    // on an unknown one.
    static const std::map<std::string, std::string> icons = {
        {"Ask", "questionmark.bubble"}, {"Polls", "chart.bar"}, {"Meet", "person.2"}};
    for (std::size_t i = 0; i < items.size(); ++i) {
      const QRectF cell(pad + double(i) * (share + 10), bar.top(), share, barH);
      const QString text = QString::fromStdString(items[i]);
      p.setFont(f);
      const double textW = QFontMetricsF(f).horizontalAdvance(text);
      // Symbol, space and text are centred in the cell as one unit, so the text begins 18 + 6 = 24
      // after the symbol's left edge.
      const double total = 18 + 6 + textW;
      const double x = cell.center().x() - total / 2;
      style::drawSymbol(p, icons.at(items[i]), QRectF(x, cell.center().y() - 9, 18, 18), FontSpec::system(16), ink);
      p.setPen(ink);
      p.drawText(QRectF(x + 24, cell.top(), textW + 2, barH), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
  }
  return image;
}

}  // namespace qv::PhoneJoinPreview
