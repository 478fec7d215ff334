#pragma once

// Records and models hold UTF-8 in std::string; Qt calls take QString. This is the one
// conversion, made at the Qt call. Header only, so the Qt-free records library stays so.

#include <string>
#include <string_view>

#include <QString>

namespace qv {

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The text without what QString::trimmed takes at either end: Unicode spaces and line breaks.
inline std::string qtTrimmed(std::string_view text) { return qs(text).trimmed().toStdString(); }

}  // namespace qv
