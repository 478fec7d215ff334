#pragma once

// The office application deck import drives: LibreOffice Impress, headless, converting a
// presentation (PowerPoint, or Keynote through its import filter) into a PDF or a PowerPoint
// copy. It runs with a private profile, so it never meets the user's LibreOffice or a profile
// dialog, and a time-out: the session's listener when its Python bridge is installed, else a
// fresh LibreOffice per conversion.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Slides/CancelToken.h"

namespace qv::OfficeAutomation {

inline constexpr const char* keynoteID = "com.apple.Keynote";
inline constexpr const char* powerPointID = "com.microsoft.Powerpoint";
inline constexpr const char* appName = "LibreOffice";

// Whether the application for the identifier (Keynote or PowerPoint) can be driven: LibreOffice
// runs here and QUORVELLA_NO_OFFICE isn't "1". Checked once per process; never opens a window.
bool installed(const std::string& bundleIdentifier);

// The LibreOffice program, when one is on the PATH.
std::optional<std::string> program();

// Converts document into target, whose extension names the format ("pdf", "pptx"). Returns the
// lines LibreOffice printed besides its own "convert … -> …" report. Throws IngestError:
// "LibreOffice didn't respond. …" after the time-out, "LibreOffice stopped unexpectedly …" when
// it died during the conversion and again when started once more, "LibreOffice export failed: …"
// for a failed run (what ended it when it said nothing), "LibreOffice didn't produce a PDF. …"
// when no file came out.
std::vector<std::string> convert(const std::filesystem::path& document, const std::filesystem::path& target,
                                 double timeoutSeconds, const CancelToken& cancel = {});

}  // namespace qv::OfficeAutomation
