#pragma once

// What the session detail's files share: the Qt string of a text, the small caption font and
// the height of wrapped text; `using namespace sessiondetail` also brings in the design system
// and the talks views' colour and text helpers.

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <string>

#include "Recap/TalksViewsSupport.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"

namespace qv::sessiondetail {

using namespace style;
using talks::colour;
using talks::text;

inline style::FontSpec smallSpec(const style::AppStyle& s) { return style::FontSpec::system(std::max(s.bodySize - 1.5, 10.0)); }

// Height of wrapped text in a font at a width.
inline double wrappedHeight(const QString& value, const QFont& font, double width) {
  QFontMetricsF fm(font);
  return fm.boundingRect(QRectF(0, 0, std::max(width, 10.0), 1e6), Qt::TextWordWrap, value).height();
}

}  // namespace qv::sessiondetail
