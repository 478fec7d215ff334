#pragma once

#include <QAbstractListModel>
#include <QString>
#include <optional>
#include <vector>

#include "Shared/RecapDocument.h"

class QListView;
class QStyledItemDelegate;

namespace qv {

// The transcript as a list: one row per segment with its clock, text and translations.
class TranscriptListModel : public QAbstractListModel {
 public:
  struct Row {
    QString clock;
    QString text;
    std::vector<QString> translations;  // "DE  Hallo"
  };
  explicit TranscriptListModel(const RecapDocument& document, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The list's row painter; the view owns it.
  static QStyledItemDelegate* delegate(QListView* view);
  const Row& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<Row> rows_;
};

}  // namespace qv
