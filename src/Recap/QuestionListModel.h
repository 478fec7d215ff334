#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "Recap/RowListModel.h"
#include "Shared/RecapDocument.h"

namespace qv {

struct QuestionListRow {
  QString id;
  QString text;                     // in the presenter's language
  std::optional<QString> original;  // "ES  ¿Dónde…?" when asked in another language
  QString author;
  std::int64_t likes = 0;
  std::vector<QString> badges;  // "ANSWERED", "PINNED", "HIDDEN"
};

// The questions as a list of cards.
class QuestionListModel : public RowListModel<QuestionListRow> {
 public:
  explicit QuestionListModel(const RecapDocument& document, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
  // The list's row painter; the view owns it.
  static QStyledItemDelegate* delegate(QListView* view);
};

}  // namespace qv
