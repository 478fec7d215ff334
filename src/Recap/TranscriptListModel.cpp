#include "Recap/TranscriptListModel.h"

#include <QListView>
#include <QPainter>

#include "Recap/SessionDetail.h"
#include "Recap/SessionDetailKit.h"

namespace qv {

using namespace style;
using sessiondetail::qs;
using sessiondetail::smallSpec;
using sessiondetail::wrappedHeight;
using talks::colour;
using talks::text;

namespace {

class TranscriptDelegate : public QStyledItemDelegate {
 public:
  explicit TranscriptDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& model = static_cast<const TranscriptListModel&>(*index.model());
    const auto& row = model.row(index.row());
    const AppStyle& s = *styleEnv(view_).appStyle;
    const double width = option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
    double h = wrappedHeight(row.text, toQFont(FontSpec::system(s.bodySize)), width - 62);
    for (const QString& t : row.translations) h += 2 + wrappedHeight(t, toQFont(smallSpec(s)), width - 62);
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(h)) + 8);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& model = static_cast<const TranscriptListModel&>(*index.model());
    const auto& row = model.row(index.row());
    const StyleEnv e = styleEnv(view_);
    const AppStyle& s = *e.appStyle;
    const QRectF r = QRectF(option.rect).adjusted(0, 4, 0, -4);
    p->save();
    if (option.state & QStyle::State_Selected) {
      QColor fill = e.color(s.accent);
      fill.setAlphaF(0.14);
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

 private:
  QListView* view_;
};

}  // namespace

TranscriptListModel::TranscriptListModel(const RecapDocument& document, QObject* parent) : QAbstractListModel(parent) {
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

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    QStringList lines{r.text};
    for (const QString& t : r.translations) lines << t;
    return lines.join("\n");
  }
  if (role == Qt::UserRole) return r.clock;
  return {};
}

QStyledItemDelegate* TranscriptListModel::delegate(QListView* view) { return new TranscriptDelegate(view); }

}  // namespace qv
