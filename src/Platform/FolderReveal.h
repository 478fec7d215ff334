#pragma once

// Shows a file or a folder in the desktop's file manager, the one way every "show in folder" of the
// application takes: a file selected in its folder, a folder opened. The file manager is asked over
// the session bus (org.freedesktop.FileManager1) and, where none answers, `xdg-open` opens the
// folder. Nothing here blocks the caller: the bus call has its own bound, and an `xdg-open` still
// running after `settle` (a file manager it started in its place) counts as shown and is left to
// finish by itself. Main thread only.

#include <chrono>
#include <string>

#include <qcoro/qcorotask.h>

namespace qv {

enum class RevealMode {
  select,  // the path selected in its folder (what an export shows)
  open,    // the folder itself opened
};

// Whether the file manager (or `xdg-open`) took the path.
QCoro::Task<bool> revealInFileManager(std::string path, RevealMode mode = RevealMode::select,
                                      std::chrono::milliseconds settle = std::chrono::seconds(3));

// Opens an address (a web page, a file) in the desktop's own application for it, through
// `xdg-open` started detached as the fallback above is: it gets only its standard streams and is
// never waited for. Whether `xdg-open` was started.
bool openWithDesktop(const std::string& address);

}  // namespace qv
