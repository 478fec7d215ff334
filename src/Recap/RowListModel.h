#pragma once

// A read-only list of prepared rows and the delegate base that paints them: what the session
// detail's lists share, each adding its row, its display text, its height and its painting.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <cmath>
#include <vector>

#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"

namespace qv {

template <class R>
class RowListModel : public QAbstractListModel {
 public:
  using Row = R;
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  const Row& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 protected:
  using QAbstractListModel::QAbstractListModel;
  // The row at a valid index, or null.
  const Row* rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return nullptr;
    return &rows_[static_cast<std::size_t>(index.row())];
  }
  std::vector<Row> rows_;
};

template <class Model>
class RowDelegate : public QStyledItemDelegate {
 public:
  using Row = typename Model::Row;
  explicit RowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

  // The row at the list's width, its painted height and 8 points below.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const double width = rowWidth(option);
    const double h = rowHeight(rowOf(index), *style::styleEnv(view_).appStyle, width);
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(h)) + 8);
  }

 protected:
  // The height the row paints at that width.
  virtual double rowHeight(const Row& row, const style::AppStyle& s, double width) const = 0;
  static const Row& rowOf(const QModelIndex& index) {
    return static_cast<const Model&>(*index.model()).row(index.row());
  }
  // The row's width: the option's, or the viewport's before the first layout.
  double rowWidth(const QStyleOptionViewItem& option) const {
    return option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
  }
  QListView* view_;
};

}  // namespace qv
