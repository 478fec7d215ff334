#pragma once

// A text that changes among a few known values (a state word, a count) kept at the width of the
// widest of them, so what stands beside it never moves when it changes.

#include <QStringList>

#include <algorithm>

#include "UI/Style/StyleEnv.h"

namespace qv::style {

// Holds `block` at least as wide as the widest of `texts` in its current font; call it again
// when the font changes (a new style).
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

}  // namespace qv::style
