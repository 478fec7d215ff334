#pragma once

// Steps the slide show of a captured Keynote or PowerPoint source: focuses the matched window
// (the largest of the application) and presses Right or Left there through XTest. Nothing is
// built from show data but the window match; keys go only to that window.

#include <cstdint>

#include "Shared/Stage/SourceRecord.h"

namespace qv::SlideshowRemote {

// True when a window of the source's application is open (the keys are then sent); false
// when none is, and nothing is sent. A count of 0 presses nothing.
bool step(const SourceRecord& source, std::int64_t count);

}  // namespace qv::SlideshowRemote
