#pragma once

#include <QString>
#include <vector>

#include "Recap/RowListModel.h"
#include "Shared/RecapDocument.h"

namespace qv {

struct TranscriptListRow {
  QString clock;
  QString text;
  std::vector<QString> translations;  // "DE  Hallo"
};

// The transcript as a list: one row per segment with its clock, text and translations.
class TranscriptListModel : public RowListModel<TranscriptListRow> {
 public:
  explicit TranscriptListModel(const RecapDocument& document, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
  // The list's row painter; the view owns it.
  static QStyledItemDelegate* delegate(QListView* view);
};

}  // namespace qv
