#pragma once

// Small builders the designer's views share: headings, buttons, check boxes, number fields in
// the current locale without digit grouping. Each control calls its action on the user's change
// only, never while it is being filled.

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include "Shared/Foundation/QtText.h"

class QGroupBox;

namespace qv::editorui {

// A text for a menu entry, button or check box, where "&" would mark a mnemonic.
inline QString actionText(std::string_view s) { return qs(s).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The locale of number fields: no digit grouping.
inline QLocale numberLocale() {
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l;
}

// "LAYOUT": caption size, semibold, secondary colour.
QLabel* heading(const QString& text, QWidget* parent = nullptr, double size = 11);
// Secondary text, wrapped.
QLabel* note(const QString& text, QWidget* parent = nullptr, double size = 11);
QPushButton* button(const QString& text, const QString& tip, std::function<void()> action, QWidget* parent = nullptr);
// A borderless button showing a symbol.
QToolButton* symbolButton(std::string_view symbol, const QString& tip, std::function<void()> action,
                          QWidget* parent = nullptr);
QCheckBox* check(const QString& text, bool on, const QString& tip, std::function<void(bool)> action,
                 QWidget* parent = nullptr);
// A number field showing `shown`; a committed text that parses calls `commit`.
QLineEdit* numberField(const QString& name, const QString& shown, std::function<void(double)> commit,
                       QWidget* parent = nullptr);
// The icon of a symbol name, drawn once in `colour`.
QIcon symbolIcon(std::string_view symbol, const QColor& colour, int size = 16);

// The colour a symbol takes: a role of the palette of the widget showing it, or a colour of its own.
struct SymbolInk {
  SymbolInk(QPalette::ColorRole r) : role(r) {}
  SymbolInk(const QColor& c) : fixed(c) {}
  QColor of(const QPalette& palette) const { return fixed.isValid() ? fixed : palette.color(role); }
  QPalette::ColorRole role = QPalette::ButtonText;
  QColor fixed;
};

// Calls `draw` now and again whenever `w`'s palette or style changes. A view is built before it
// is placed in its window, so what it draws in its palette's colours must be drawn again there
// (and at every change of scheme) to stand out from what it stands on.
void followPalette(QWidget* w, std::function<void()> draw);
// `button`'s icon: `symbol` in its palette's `ink`, following the palette. A disabled button dims
// it the way its style dims any icon.
void setSymbolIcon(QAbstractButton* button, std::string_view symbol, SymbolInk ink = QPalette::ButtonText,
                   int size = 16);
// `label`'s picture: `symbol` in its palette's `ink`, following the palette.
void setSymbolPicture(QLabel* label, std::string_view symbol, SymbolInk ink = QPalette::WindowText, int size = 16);
// An entry of `box` with `symbol` beside its text, in the box's text colour, following its palette.
void addSymbolItem(QComboBox* box, std::string_view symbol, const QString& text, const QVariant& data);
// A sunken rule between sections (`QFrame::HLine`) or toolbar groups (`QFrame::VLine`).
QFrame* separator(QFrame::Shape shape, QWidget* parent);
// A horizontal row of widgets.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 6, bool stretch = true);
// The column of a group box, 6 points inside its frame.
QVBoxLayout* groupColumn(QGroupBox* box, int spacing);

}  // namespace qv::editorui
