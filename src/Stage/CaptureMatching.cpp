/*
 * Picks the window to capture from a list of X11 windows. An application id is turned into window
 * classes, the windows of those classes are kept, and the best one is chosen by size or title.
 * choose() works from a saved source, find() from an optional id and title. Ties go to the earlier
 * window, so the order of the list matters.
 */
#include "Stage/CaptureMatching.h"

#include <QString>

namespace qv::CaptureMatching {

namespace {

bool containsIgnoringCase(const std::string& haystack, const std::string& needle) {
  return QString::fromStdString(haystack).contains(QString::fromStdString(needle), Qt::CaseInsensitive);
}

std::vector<x11::Window> ofApplication(const std::vector<x11::Window>& windows, const std::optional<std::string>& id) {
  std::vector<x11::Window> out;
  for (const auto& w : windows) {
    if (belongs(w, id)) out.push_back(w);
  }
  return out;
}

}  // namespace

// A stored id wins over the one implied by the kind.
std::optional<std::string> bundleFor(const SourceRecord& source) {
  if (source.bundleID) return source.bundleID;
  if (source.kind == SourceRecord::Kind::keynote) return std::string(keynoteID);
  if (source.kind == SourceRecord::Kind::powerpoint) return std::string(powerpointID);
  return std::nullopt;
}

std::vector<std::string> classesFor(const std::string& bundleID) {
  if (QString::fromStdString(bundleID).compare(powerpointID, Qt::CaseInsensitive) == 0) {
    return {"libreoffice-impress", "soffice"};
  }
  return {bundleID};
}

bool belongs(const x11::Window& window, const std::optional<std::string>& bundleID) {
  // Without an id, only windows that carry no class at all belong.
  if (!bundleID) return window.instance.empty() && window.className.empty();
  for (const auto& cls : classesFor(*bundleID)) {
    if (window.hasClass(cls)) return true;
  }
  return false;
}

std::optional<x11::Window> choose(const std::vector<x11::Window>& windows, const SourceRecord& source) {
  const auto candidates = ofApplication(windows, bundleFor(source));
  if (candidates.empty()) return std::nullopt;
  if (source.kind == SourceRecord::Kind::keynote || source.kind == SourceRecord::Kind::powerpoint) {
    const x11::Window* best = &candidates.front();
    for (const auto& w : candidates) {
      // Widened to 64 bits before multiplying, so large sizes cannot overflow. The strict
      // comparison keeps the first of equal areas.
      if (std::int64_t(w.width) * w.height > std::int64_t(best->width) * best->height) best = &w;
    }
    return *best;
  }
  const std::string title = source.windowTitle.value_or(std::string());
  for (const auto& w : candidates) {
    // A source saved without a title looks for an untitled window.
    if (source.windowTitle ? w.title == title : w.title.empty()) return w;
  }
  if (source.windowTitle) {
    for (const auto& w : candidates) {
      if (containsIgnoringCase(w.title, title)) return w;
    }
  }
  return candidates.front();
}

std::optional<WindowInfo> find(const std::vector<x11::Window>& windows, const std::optional<std::string>& bundleID,
                               const std::optional<std::string>& title) {
  // Without an id every window is a candidate, unlike in choose().
  std::vector<x11::Window> kept = bundleID ? ofApplication(windows, bundleID) : windows;
  if (kept.empty()) return std::nullopt;
  auto info = [](const x11::Window& w) { return WindowInfo{w.id, w.title}; };
  if (title && !title->empty()) {
    for (const auto& w : kept) {
      if (w.title == *title) return info(w);
    }
    for (const auto& w : kept) {
      // Either title may contain the other: "Budget - Editor" finds "budget". Untitled windows are
      // left out because any text contains the empty one.
      if (!w.title.empty() && (containsIgnoringCase(w.title, *title) || containsIgnoringCase(*title, w.title))) {
        return info(w);
      }
    }
  }
  // A title that matches nothing still yields the first candidate.
  return info(kept.front());
}

}  // namespace qv::CaptureMatching
