/*
 * Turns a recap document's questions into rows and paints each as a card. The constructor makes
 * the choices once (which words, whose name, which badges), and the delegate lays out and draws
 * what a row holds. Measuring and painting are separate calculations that must agree on fonts,
 * gaps and the minimum line height of 16. The display role gives the same question as plain text.
 */
#include "Recap/QuestionListModel.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/HTMLPreview.h"
#include "Recap/RecapModel.h"
#include "Recap/SessionDetail.h"
#include "Recap/SessionDetailKit.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/LocalDates.h"
#include "Shared/Language/Lang.h"
#include "Shared/Language/OnDeviceName.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv {

using namespace sessiondetail;

namespace {

class QuestionDelegate : public RowDelegate<QuestionListModel> {
 public:
  using RowDelegate::RowDelegate;

  // The sum follows paint() from top to bottom: 10 above, the text, 4 and the original if there is
  // one, 4, the author line, 10 below. A gap or font changed in one must change in the other. A
  // small font 13 high still counts as 16, which paint() repeats.
  double rowHeight(const Row& row, const AppStyle& s, double width) const override {
    const double inner = width - 20;
    double h = 10 + wrappedHeight(row.text, toQFont(FontSpec::system(s.bodySize, FontWeight::semibold)), inner);
    if (row.original) h += 4 + wrappedHeight(*row.original, toQFont(smallSpec(s)), inner);
    return h + 4 + std::max(QFontMetricsF(toQFont(smallSpec(s))).height(), 16.0) + 10;
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& row = rowOf(index);
    const StyleEnv e = styleEnv(view_);
    const AppStyle& s = *e.appStyle;
    const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -8);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(card, s.radiusCard, s.radiusCard);
    QColor cardFill = e.color(s.surface);
    // A selected card mixes 86% of its own fill with 14% accent in each channel: 1.0 with an
    // accent of 0.5 gives 0.93.
    if (option.state & QStyle::State_Selected) {
      QColor tint = e.color(s.accent);
      cardFill = QColor::fromRgbF(cardFill.redF() * 0.86 + tint.redF() * 0.14, cardFill.greenF() * 0.86 + tint.greenF() * 0.14,
                                  cardFill.blueF() * 0.86 + tint.blueF() * 0.14);
    }
    p->fillPath(path, cardFill);
    p->setPen(QPen(e.color(s.hairline), 1));
    p->drawPath(path);
    const double x = card.left() + 10;
    const double w = card.width() - 20;
    double y = card.top() + 10;
    QFont title = toQFont(FontSpec::system(s.bodySize, FontWeight::semibold));
    p->setFont(title);
    p->setPen(e.color(s.ink));
    const double th = wrappedHeight(row.text, title, w);
    p->drawText(QRectF(x, y, w, th + 2), Qt::TextWordWrap, row.text);
    y += th + 4;
    QFont small = toQFont(smallSpec(s));
    p->setFont(small);
    p->setPen(e.color(s.inkSecondary));
    if (row.original) {
      const double oh = wrappedHeight(*row.original, small, w);
      p->drawText(QRectF(x, y, w, oh + 2), Qt::TextWordWrap, *row.original);
      y += oh + 4;
    }
    const QFontMetricsF fm(small);
    const double lineHeight = std::max(fm.height(), 16.0);
    // From here cx runs along the last line: after each piece it moves by that piece's width and a
    // gap, so a piece added between must advance it too.
    double cx = x;
    p->drawText(QRectF(cx, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, row.author);
    cx += fm.horizontalAdvance(row.author) + 8;
    const FontSpec heartSpec = smallSpec(s);
    drawSymbol(*p, "heart.fill", QRectF(cx, y + (lineHeight - symbolWidth(heartSpec)) / 2, symbolWidth(heartSpec),
                                        symbolWidth(heartSpec)),
               heartSpec, e.color(s.inkSecondary));
    cx += symbolWidth(heartSpec) + 3;
    const QString likes = QString::number(row.likes);
    p->setPen(e.color(s.inkSecondary));
    p->setFont(small);
    p->drawText(QRectF(cx, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, likes);
    cx += fm.horizontalAdvance(likes) + 8;
    for (const QString& badge : row.badges) {
      // The colour hangs on the exact strings the constructor pushes; a badge other than these
      // two, such as "HIDDEN", gets the tertiary ink.
      QColor color = e.color(badge == "ANSWERED" ? s.positive : badge == "PINNED" ? s.accent : s.inkTertiary);
      const QSizeF size = talks::Badge::measure(badge, s);
      cx += talks::Badge::draw(*p, QPointF(cx, y + (lineHeight - size.height()) / 2), badge, color, s) + 8;
    }
    p->restore();
  }
};

}  // namespace

// The rows are copies taken here, in the document's order, so a document changed later needs a new
// model.
QuestionListModel::QuestionListModel(const RecapDocument& document, QObject* parent) : RowListModel(parent) {
  for (const QuestionFull& q : document.questions) {
    Row row;
    row.id = qs(q.id);
    // For a presenter in "en", a question asked in "es" shows its "en" text; without such an entry
    // the original words stand in, so the title always has a source.
    if (q.originalLang == document.presenterLang || q.texts.empty()) {
      row.text = qs(q.original);
    } else {
      auto it = q.texts.find(document.presenterLang);
      row.text = qs(it != q.texts.end() ? it->second : q.original);
    }
    if (q.originalLang != document.presenterLang) row.original = upper(qs(q.originalLang)) + "  " + qs(q.original);
    // An unset flag counts as not anonymous. The real name of an anonymous asker never enters the
    // row, so neither the card nor data() can show it.
    row.author = q.anonymous.value_or(false) ? QString("Anonymous") : qs(q.author.displayName());
    row.likes = q.likes;
    if (q.answered) row.badges.push_back("ANSWERED");
    if (q.pinned) row.badges.push_back("PINNED");
    if (q.hidden) row.badges.push_back("HIDDEN");
    rows_.push_back(std::move(row));
  }
}

QVariant QuestionListModel::data(const QModelIndex& index, int role) const {
  const Row* r = rowAt(index);
  if (r && role == Qt::DisplayRole) {
    QStringList lines{r->text};
    if (r->original) lines << *r->original;
    lines << r->author;
    return lines.join("\n");
  }
  return {};
}

QStyledItemDelegate* QuestionListModel::delegate(QListView* view) { return new QuestionDelegate(view); }

}  // namespace qv
