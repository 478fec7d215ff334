#pragma once

// The design system's names nearly every view file uses, for one `using namespace
// style::names;` in place of a using-declaration each.

#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"

namespace qv::style::names {

using style::AppStyle, style::AppStyleID, style::FontDesign, style::FontSpec, style::FontWeight, style::StyleEnv;

}  // namespace qv::style::names
