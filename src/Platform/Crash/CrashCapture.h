#pragma once

// Our own crash capture: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are caught on
// an alternate stack and the handler, async-signal-safe only, writes a small record (signal,
// return addresses, the loaded modules taken beforehand) into a file opened at install time,
// then lets the signal kill the process. The next normal launch turns each record into a crash
// diagnostic for the crash reporter and deletes it.

#include <string>
#include <vector>

#include <optional>

#include <nlohmann/json.hpp>

namespace qv::crashcapture {

// "$XDG_DATA_HOME/Quorvella/CrashCapture".
std::string defaultFolder();

// Installs the handlers once per process; false when the record file cannot be opened.
bool install(const std::string& folder = defaultFolder());

// Closes and removes this process's record file: an end that skips the exit handlers (_Exit)
// calls it first.
void release();

// Takes the list of loaded modules again (after libraries or plugins were loaded).
void refreshModules();

// The records earlier processes left, each as a diagnostic object (diagnosticMetaData with
// signal and exceptionType, callStackTree with the crashed thread's frames); their files are
// deleted. Files of processes still running are left alone.
std::vector<nlohmann::json> collect(const std::string& folder = defaultFolder());

// The diagnostic of one record's text; nothing when it is not a record.
std::optional<nlohmann::json> parseRecord(const std::string& text);

}  // namespace qv::crashcapture
