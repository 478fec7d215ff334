/*
 * Turns a recap document's transcript into list rows and paints them. The constructor does all the
 * text preparation, so data() and the delegate only read finished strings. The delegate measures a
 * row in rowHeight() and lays it out again in paint(). Both must use the same fonts, text width
 * and gaps, or rows would overlap or leave holes.
 */
#include "Recap/TranscriptListModel.h"

#include <QListView>
#include <QPainter>

#include "Recap/SessionDetail.h"
#include "Recap/SessionDetailKit.h"

namespace qv {

using namespace sessiondetail;

namespace {

class TranscriptDelegate : public RowDelegate<TranscriptListModel> {
 public:
  using RowDelegate::RowDelegate;

  // The 62 is the clock column, 52 wide plus a gap of 10. A body of 34 with two translations of 15
  // gives 34 + 17 + 17 = 68.
  double rowHeight(const Row& row, const AppStyle& s, double width) const override {
    double h = wrappedHeight(row.text, toQFont(FontSpec::system(s.bodySize)), width - 62);
    for (const QString& t : row.translations) h += 2 + wrappedHeight(t, toQFont(smallSpec(s)), width - 62);
    return h;
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& row = rowOf(index);
    const StyleEnv e = styleEnv(view_);
    const AppStyle& s = *e.appStyle;
    const QRectF r = QRectF(option.rect).adjusted(0, 4, 0, -4);
    p->save();
    if (option.state & QStyle::State_Selected) {
      QColor fill = e.color(s.accent);
      fill.setAlphaF(0.14);
      // The selection fills the whole item rectangle, while the text keeps to r, which is 4
      // shorter at the top and bottom.
      p->fillRect(option.rect, fill);
    }
    p->setFont(toQFont(s.numeral(11, FontWeight::semibold)));
    p->setPen(e.color(s.inkTertiary));
    p->drawText(QRectF(r.left(), r.top(), 52, 20), Qt::AlignLeft | Qt::AlignTop, row.clock);
    const double x = r.left() + 62;
    const double w = r.width() - 62;
    QFont body = toQFont(FontSpec::system(s.bodySize));
    p->setFont(body);
    p->setPen(e.color(s.ink));
    double y = r.top();
    const double bodyHeight = wrappedHeight(row.text, body, w);
    // The extra 2 only gives the drawing some slack; y advances by the measured height, in step
    // with rowHeight().
    p->drawText(QRectF(x, y, w, bodyHeight + 2), Qt::TextWordWrap, row.text);
    y += bodyHeight;
    QFont small = toQFont(smallSpec(s));
    p->setFont(small);
    p->setPen(e.color(s.inkSecondary));
    for (const QString& t : row.translations) {
      y += 2;
      const double th = wrappedHeight(t, small, w);
      p->drawText(QRectF(x, y, w, th + 2), Qt::TextWordWrap, t);
      y += th;
    }
    p->restore();
  }
};

}  // namespace

// Rows go straight into rows_ without insert signals, as no view can be attached during
// construction. Translations follow the order of document.languages; a language absent from that
// list is left out, and so is the presenter's.
TranscriptListModel::TranscriptListModel(const RecapDocument& document, QObject* parent) : RowListModel(parent) {
  for (const TimedSegment& s : document.transcript) {
    Row row{qs(document.clock(s.at)), qs(s.segment.text), {}};
    for (const std::string& lang : document.languages) {
      if (lang == document.presenterLang) continue;
      if (auto it = s.segment.translations.find(lang); it != s.segment.translations.end()) {
        row.translations.push_back(upper(qs(lang)) + "  " + qs(it->second));
      }
    }
    rows_.push_back(std::move(row));
  }
}

// The delegate paints from the row itself, so the display text serves other readers: "Hello" with
// a German translation reads "Hello", then "DE  Hallo" on the next line. An index without a row
// gives an empty value.
QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  const Row* r = rowAt(index);
  if (!r) return {};
  if (role == Qt::DisplayRole) {
    QStringList lines{r->text};
    for (const QString& t : r->translations) lines << t;
    return lines.join("\n");
  }
  if (role == Qt::UserRole) return r->clock;
  return {};
}

QStyledItemDelegate* TranscriptListModel::delegate(QListView* view) { return new TranscriptDelegate(view); }

}  // namespace qv
