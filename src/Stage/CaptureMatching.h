#pragma once

// Which X11 window a capture source means. Application ids stay as the show stores them: a
// window matches when its WM_CLASS equals the id (either part, any case); the PowerPoint id
// stands for LibreOffice Impress, which runs PowerPoint shows here.

#include <optional>
#include <string>
#include <vector>

#include "Platform/Capture/X11Capture.h"
#include "Shared/Stage/Preflight.h"
#include "Shared/Stage/SourceRecord.h"

namespace qv::CaptureMatching {

inline constexpr const char* keynoteID = "com.apple.iWork.Keynote";
inline constexpr const char* powerpointID = "com.microsoft.Powerpoint";

// The source's application id: its bundleID, else the kind's default (keynote and
// powerpoint only).
std::optional<std::string> bundleFor(const SourceRecord& source);
// The WM_CLASS values an application id matches.
std::vector<std::string> classesFor(const std::string& bundleID);
// Whether a window belongs to the application; without an id, only windows without a class.
bool belongs(const x11::Window& window, const std::optional<std::string>& bundleID);

// The window a window, keynote or powerpoint source captures: for a window the exact title,
// else the first whose title contains it ignoring case, else the first of the application; for
// a slide show the largest window (the show itself), the earlier of equal ones.
std::optional<x11::Window> choose(const std::vector<x11::Window>& windows, const SourceRecord& source);

// The best open window for the pre-show check: exact title, else containment either way
// (ignoring case; an empty title never matches), else the first of the application.
std::optional<WindowInfo> find(const std::vector<x11::Window>& windows, const std::optional<std::string>& bundleID,
                               const std::optional<std::string>& title);

}  // namespace qv::CaptureMatching
