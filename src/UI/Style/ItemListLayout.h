#pragma once

// The part every hand-written layout shares: it owns the items added to it, in order, and
// answers Qt's item calls from that list; no margins of its own, heights that follow the width.

#include <QLayout>
#include <QList>

namespace qv::style {

class ItemListLayout : public QLayout {
 public:
  explicit ItemListLayout(QWidget* parent = nullptr);
  ~ItemListLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  const QList<QLayoutItem*>& items() const { return items_; }

 private:
  QList<QLayoutItem*> items_;
};

}  // namespace qv::style
