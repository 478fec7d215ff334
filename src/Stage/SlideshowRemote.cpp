/*
 * Matches the source to an open window, then turns the signed count into arrow presses, the sign
 * choosing the direction.
 */
#include "Stage/SlideshowRemote.h"

#include <algorithm>
#include <cstdlib>

#include "Platform/Capture/X11Capture.h"
#include "Stage/CaptureMatching.h"

namespace qv {

bool SlideshowRemote::step(const SourceRecord& source, std::int64_t count) {
  if (source.kind != SourceRecord::Kind::keynote && source.kind != SourceRecord::Kind::powerpoint) return false;
  const auto window = CaptureMatching::choose(x11::windows(), source);
  if (!window) return false;
  // Capped at 100 presses: -250 sends 100 backwards.
  const int presses = static_cast<int>(std::min<std::int64_t>(std::abs(count), 100));
  if (presses > 0) x11::pressArrows(window->id, count > 0, presses);
  return true;
}

}  // namespace qv
