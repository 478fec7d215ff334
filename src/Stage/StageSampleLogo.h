#pragma once

// A sample sponsor logo: the text centred in heavy system type on a clear 360 × 120 image.

#include <QColor>
#include <string>

#include "Stage/StageFrame.h"

namespace qv::StageSample {

StageImage logo(const std::string& text, const QColor& color);

}  // namespace qv::StageSample
