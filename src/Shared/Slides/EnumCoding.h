#pragma once

// Enumerations of the deck documents are coded as their text values; an unknown text fails
// the whole document.

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

inline constexpr json::UnknownName unknownDeckValue{"holds the unknown value",
                                                    json::UnknownName::Quote::bare};

}  // namespace qv
