#pragma once

// Sizes measured for a text in a font, remembered for every widget of the thread: views that are
// rebuilt (a Settings pane on each switch, a draft's detail on each change) show the same texts
// again, and each new widget would shape them anew for every width its layout tries.

#include <QFont>
#include <QString>

#include <functional>

namespace qv::style {

// What is measured, so that measures of one text by different rules are kept apart.
enum class MeasureKind { textBlock, statusLine, swatchDescription };

// `lines` and `key` complete the question (a line limit, a width or a natural size); `measure`
// runs only when the answer is not known yet.
int rememberedMeasure(MeasureKind kind, const QString& text, const QFont& font, int lines, int key,
                      const std::function<int()>& measure);

}  // namespace qv::style
