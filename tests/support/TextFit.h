#pragma once

// What a picture test asserts of a page laid out at a narrow width: nothing lies beyond the page's
// right edge, no picker, label or button is given less room than its text takes, and no standard
// control draws a light body on a dark window. Each check lists what it found, one line a widget.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

#include "UI/Panels/PanelText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyleEnv.h"
#include "support/WidgetOverlaps.h"

namespace qv::test {

inline std::string describe(const QWidget* w, const QString& text = {}) {
  std::string s = typeName(w) + " '" + w->objectName().toStdString() + "'";
  if (!text.isEmpty()) s += " \"" + text.toStdString() + "\"";
  return s + " " + std::to_string(w->width()) + "x" + std::to_string(w->height()) + " in " +
         typeName(w->parentWidget()) + " '" + w->parentWidget()->objectName().toStdString() + "'";
}

// Whether `w` lies in a strip under `page` that scrolls sideways: what it holds runs past its
// edge by design.
inline bool inSidewaysScroller(const QWidget* w, const QWidget* page) {
  for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
    if (area && area->viewport() == p && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return true;
  }
  return false;
}

// The widgets under `page` that are drawn: visible, of some size, not windows of their own, not
// inside a sideways scroller.
inline std::vector<QWidget*> drawnWidgets(QWidget* page) {
  std::vector<QWidget*> out;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisibleTo(page) && w->width() > 0 && w->height() > 0 && !w->isWindow() && !inSidewaysScroller(w, page))
      out.push_back(w);
  return out;
}

// Widgets whose right edge lies beyond the page's.
inline std::vector<std::string> beyondRightEdge(QWidget* page) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(page))
    if (w->mapTo(page, QPoint(w->width(), 0)).x() > page->width() + 1) out.push_back(describe(w));
  return out;
}

// Pop-up pickers whose text area is narrower than the entry they show.
inline std::vector<std::string> cutPickers(QWidget* page) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(page)) {
    auto* combo = qobject_cast<QComboBox*>(w);
    if (!combo || combo->isEditable()) continue;
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.currentText = combo->currentText();
    const int room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    if (room < combo->fontMetrics().horizontalAdvance(combo->currentText()))
      out.push_back(describe(combo, combo->currentText()));
  }
  return out;
}

// The prompt an empty text area shows, empty where it has none or holds text.
inline QString placeholderOf(const QAbstractScrollArea* area) {
  if (auto* p = qobject_cast<const QPlainTextEdit*>(area)) return p->document()->isEmpty() ? p->placeholderText() : QString();
  if (auto* t = qobject_cast<const QTextEdit*>(area)) return t->document()->isEmpty() ? t->placeholderText() : QString();
  return {};
}
inline qreal documentMarginOf(const QAbstractScrollArea* area) {
  if (auto* p = qobject_cast<const QPlainTextEdit*>(area)) return p->document()->documentMargin();
  if (auto* t = qobject_cast<const QTextEdit*>(area)) return t->document()->documentMargin();
  return 0;
}

namespace detail {
// The height a wrapping text takes at a width with no limit on its lines, laid out as the kit
// lays out its text blocks.
inline double wrappedHeight(const QString& text, const QFont& font, int width) {
  QString s = text;
  s.replace(QChar('\n'), QChar::LineSeparator);
  QTextLayout layout(s, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  double y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    y += line.height();
  }
  layout.endLayout();
  return std::max(y, QFontMetricsF(font).height());
}
}  // namespace detail

// Texts drawn in less room than they take: a one-line text block or label narrower than its
// text (elided or clipped), a wrapping one whose lines run past its height or its line limit, a
// panel text not drawn whole, a button narrower than its text and padding, an empty field too
// narrow for its prompt. A text that shrinks its type to fit is cut only where it is cut at the
// least size it may take, as it says itself. The kit's pill buttons and tab pickers:
// cutKitControls.
inline std::vector<std::string> cutTexts(QWidget* page) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(page)) {
    if (auto* t = qobject_cast<style::TextBlock*>(w)) {
      if (t->text().trimmed().isEmpty()) continue;
      if (!t->hasHeightForWidth()) {
        const bool shrinks = t->minimumSizeHint().width() == 0;
        if ((!shrinks && t->sizeHint().width() > t->width() + 0.5) || !t->shownWhole())
          out.push_back(describe(t, t->shownText()));
        continue;
      }
      const int shown = t->heightForWidth(t->width());
      const double whole = detail::wrappedHeight(t->shownText(), t->qfont(), t->width());
      if (shown > t->height() + 1 || std::ceil(whole) > shown + 1) out.push_back(describe(t, t->shownText()));
    } else if (auto* p = dynamic_cast<panels::PanelText*>(w)) {
      if (!p->text().trimmed().isEmpty() && !p->shownWhole()) out.push_back(describe(p, p->shownText()));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().trimmed().isEmpty() || l->textFormat() == Qt::RichText) continue;
      const bool cut = l->wordWrap() ? l->heightForWidth(l->width()) > l->height() + 1
                                     : l->sizeHint().width() > l->width() + 1;
      if (cut) out.push_back(describe(l, l->text()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (!b->text().trimmed().isEmpty() && b->sizeHint().width() > b->width() + 1)
        out.push_back(describe(b, b->text()));
    } else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->text().isEmpty() && !e->placeholderText().isEmpty() &&
                                                        !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
                                                        !qobject_cast<QComboBox*>(w->parentWidget())) {
      // An empty field's prompt: the room inside its frame and margins (Qt keeps 2 points a side).
      const int frame = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
      const QMargins m = e->textMargins() + e->contentsMargins();
      const int room = e->width() - frame - m.left() - m.right() - 4;
      if (e->fontMetrics().horizontalAdvance(e->placeholderText()) > room + 1)
        out.push_back(describe(e, e->placeholderText()));
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && !placeholderOf(area).isEmpty()) {
      // An empty text area's prompt, wrapped in its viewport below and beside the document's
      // margin as Qt draws it.
      const QString prompt = placeholderOf(area);
      const int margin = int(documentMarginOf(area));
      const QRect room = area->viewport()->rect().adjusted(margin, margin, 0, 0);
      const QRect need = area->fontMetrics().boundingRect(QRect(0, 0, std::max(1, room.width()), 100000),
                                                          Qt::AlignTop | Qt::TextWordWrap, prompt);
      if (need.height() > room.height() + 1) out.push_back(describe(area, prompt));
    }
  }
  return out;
}

// The kit's pill buttons narrower than their text and padding, and its tab pickers narrower than
// their tabs at their own widths (their labels end in an ellipsis).
inline std::vector<std::string> cutKitControls(QWidget* page) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(page)) {
    if (auto* pill = qobject_cast<style::PillButton*>(w)) {
      if (!pill->text().trimmed().isEmpty() && pill->sizeHint().width() > pill->width() + 1)
        out.push_back(describe(pill, pill->shownText()));
    } else if (auto* picker = qobject_cast<style::PillPicker*>(w)) {
      if (picker->wholeWidth() > picker->width() + 1) out.push_back(describe(picker));
    }
  }
  return out;
}

// The controls under `root`, the kit's buttons and pickers among them, that cannot be brought
// wholly into view.
inline std::vector<std::string> unreachableControls(QWidget* root) {
  return unreachable(root, [](const QWidget* w) {
    return qobject_cast<const style::StyledButton*>(w) || qobject_cast<const style::PillPicker*>(w);
  });
}

// The mean lightness of a rectangle's body in a picture (in the picture's points), sampled on
// two rows just inside its top and bottom edges between two fractions of its width: away from
// the frame, the text and the arrow.
inline double bodyLightness(const QImage& picture, const QRect& g, double fromX, double toX) {
  const qreal dpr = picture.devicePixelRatio();
  double sum = 0;
  int n = 0;
  for (int x = int(g.left() + g.width() * fromX); x < int(g.left() + g.width() * toX); ++x) {
    for (int y : {g.top() + 4, g.bottom() - 4}) {
      sum += picture.pixelColor(int(x * dpr), int(y * dpr)).lightnessF();
      ++n;
    }
  }
  return n ? sum / n : 0;
}

// On a dark window (`window` drawn as `picture`): the standard controls under `page` whose body
// is light (pickers, fields, steppers, text areas, lists), of those the picture shows whole.
inline std::vector<std::string> lightBodies(const QImage& picture, QWidget* window, QWidget* page) {
  std::vector<std::string> out;
  for (QWidget* w : drawnWidgets(page)) {
    double from = 0.05, to = 0.95;
    QWidget* body = w;
    if (qobject_cast<QComboBox*>(w)) {
      to = 0.6;
    } else if (qobject_cast<QAbstractSpinBox*>(w)) {
      from = 0.86, to = 0.97;
    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
               area && (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                        qobject_cast<QAbstractItemView*>(w))) {
      body = area->viewport();
    } else if (!qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
               qobject_cast<QComboBox*>(w->parentWidget())) {
      continue;
    }
    // Only what the picture shows whole: the rest of a tall page is scrolled away.
    if (body->height() < 12 || body->width() < 12 || body->visibleRegion().boundingRect() != body->rect()) continue;
    const QRect g(body->mapTo(window, QPoint(0, 0)), body->size());
    if (bodyLightness(picture, g, from, to) > 0.4) out.push_back(describe(w));
  }
  return out;
}

}  // namespace qv::test
