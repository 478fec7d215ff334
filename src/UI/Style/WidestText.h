#pragma once

// Views that change among a few known looks (a state word, a count, a button's two labels) kept at
// the size of the largest of them, so what stands beside them never moves when they change.

#include <QSizePolicy>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

#include "UI/Style/StyleEnv.h"

namespace qv::style {

// Holds `widget` at least as wide as it is in each of `looks`, each put on by `apply`; `shown` is
// put on last. Call it again when the font changes (a new style).
template <class Look, class Apply>
void holdWidthFor(QWidget* widget, std::initializer_list<Look> looks, const Look& shown, Apply apply) {
  int widest = 0;
  for (const Look& look : looks) {
    apply(look);
    widest = std::max(widest, widget->sizeHint().width());
  }
  apply(shown);
  widget->setMinimumWidth(widest);
}

// Holds `block` at least as wide as the widest of `texts` in its current font.
inline void holdWidthFor(TextBlock* block, const QStringList& texts) {
  const QString shown = block->text();
  int widest = 0;
  for (const QString& t : texts) {
    block->setText(t);
    widest = std::max(widest, block->sizeHint().width());
  }
  block->setText(shown);
  block->setMinimumWidth(widest);
}

// `widget` keeps its room in the layout while hidden.
inline void keepRoomWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

}  // namespace qv::style
