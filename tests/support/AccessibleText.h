#pragma once

// Text put into a field whole through the accessibility interface, as a voice-control tool or a
// screen reader's edit command puts it: set as the field's value, or as a replacement of all of
// its text. Either way the field must carry a name for the tool to find it by.

#include <QAccessible>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace qv::test {

enum class AccessibleSet { value, replaced };

inline ::testing::AssertionResult setThroughAccessibility(QLineEdit* field, AccessibleSet how, const QString& text) {
  QAccessibleInterface* a = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
  if (!a) return ::testing::AssertionFailure() << "the field has no accessible interface";
  if (a->text(QAccessible::Name).isEmpty()) return ::testing::AssertionFailure() << "the field has no name";
  if (how == AccessibleSet::value) {
    a->setText(QAccessible::Value, text);
  } else {
    if (!a->editableTextInterface()) return ::testing::AssertionFailure() << "the field's text cannot be edited";
    a->editableTextInterface()->replaceText(0, int(field->text().size()), text);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qv::test
