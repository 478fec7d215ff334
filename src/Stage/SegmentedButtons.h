#pragma once

// A row of exclusive buttons, one per option, the one equal to `current` checked (none when
// none is); with `symbols` each label names the symbol the button shows and is its accessible
// name. Clicking a button picks its value.

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "Stage/StageEditorView/EditorWidgets.h"

namespace qv {

template <typename T>
QWidget* segmentedButtons(const QString& name, const std::vector<std::pair<QString, T>>& options, const T& current,
                          std::function<void(T)> pick, QWidget* parent, bool symbols = false) {
  auto* box = new QWidget(parent);
  box->setObjectName(name);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* group = new QButtonGroup(box);
  for (const auto& [label, value] : options) {
    auto* b = new QToolButton(box);
    b->setCheckable(true);
    if (symbols) {
      editorui::setSymbolIcon(b, label.toStdString());
      b->setAccessibleName(label);
    } else {
      b->setText(label);
    }
    b->setChecked(value == current);
    group->addButton(b);
    const T v = value;
    QObject::connect(b, &QToolButton::clicked, box, [pick, v] { pick(v); });
    h->addWidget(b);
  }
  h->addStretch(1);
  return box;
}

}  // namespace qv
