#pragma once

// Sizes measured for a text in a font, remembered for every widget of the thread: views that are
// rebuilt (a Settings pane on each switch, a draft's detail on each change) show the same texts
// again, and each new widget would shape them anew for every width its layout tries.

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

class QTextLayout;

namespace qv::style {

// What is measured, so that measures of one text by different rules are kept apart.
enum class MeasureKind { textBlock, statusLine, swatchDescription, pillLabel };

// `lines` and `key` complete the question (a line limit, a width or a natural size); `measure`
// runs only when the answer is not known yet.
int rememberedMeasure(MeasureKind kind, const QString& text, const QFont& font, int lines, int key,
                      const std::function<int()>& measure);

// The exact width of one line of text (digits in equal cells when `tabular`), remembered the
// same way: a text view paints at that width, so a repaint or a rebuilt view does not shape it
// again to learn it.
double rememberedWidth(const QString& text, const QFont& font, bool tabular);

// Wrapping texts are painted from a layout kept for them: a repaint (a page scrolled, a card
// moved) or a rebuilt view draws their glyphs again without shaping them anew. Short texts are
// kept by the thousand, long ones only the last few painted, so that they don't hold their
// glyphs for long. `options` holds
// whatever else `layOut` depends on (an alignment); `layOut` fills the lines of a layout of the
// text as given.
bool isLongText(const QString& text);
std::shared_ptr<const QTextLayout> rememberedLayout(MeasureKind kind, const QString& text, const QFont& font,
                                                    int lines, int width, int options,
                                                    const std::function<void(QTextLayout&)>& layOut);

}  // namespace qv::style
