/*
 * Keeps the items in one list that owns them: the destructor deletes those still held, while
 * takeAt() passes an item and its ownership to the caller.
 */
#include "UI/Style/ItemListLayout.h"

namespace qv::style {

ItemListLayout::ItemListLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

ItemListLayout::~ItemListLayout() { qDeleteAll(items_); }

void ItemListLayout::addItem(QLayoutItem* item) { items_.append(item); }

// Null past the end is what ends Qt's loops over a layout.
QLayoutItem* ItemListLayout::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_[i] : nullptr; }

QLayoutItem* ItemListLayout::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

}  // namespace qv::style
