#pragma once

// A read-only list of prepared rows and the delegate base that paints them: what the session
// detail's lists share, each adding its row, its display text and its painting.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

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
  explicit RowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

 protected:
  static const typename Model::Row& rowOf(const QModelIndex& index) {
    return static_cast<const Model&>(*index.model()).row(index.row());
  }
  // The row's width: the option's, or the viewport's before the first layout.
  double rowWidth(const QStyleOptionViewItem& option) const {
    return option.rect.width() > 0 ? option.rect.width() : view_->viewport()->width();
  }
  QListView* view_;
};

}  // namespace qv
