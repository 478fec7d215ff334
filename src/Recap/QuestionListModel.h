#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "Shared/RecapDocument.h"

class QListView;
class QStyledItemDelegate;

namespace qv {

// The questions as a list of cards.
class QuestionListModel : public QAbstractListModel {
 public:
  struct Row {
    QString id;
    QString text;                    // in the presenter's language
    std::optional<QString> original;  // "ES  ¿Dónde…?" when asked in another language
    QString author;
    std::int64_t likes = 0;
    std::vector<QString> badges;     // "ANSWERED", "PINNED", "HIDDEN"
  };
  explicit QuestionListModel(const RecapDocument& document, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The list's row painter; the view owns it.
  static QStyledItemDelegate* delegate(QListView* view);
  const Row& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<Row> rows_;
};

}  // namespace qv
