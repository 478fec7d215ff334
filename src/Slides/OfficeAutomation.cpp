/*
 * Finds LibreOffice, tests once whether it runs, and converts a presentation with it into the
 * format of the target's extension. A conversion works in a run folder of its own: the output
 * lands in its "out" folder, is looked up there by extension and only then copied to the target.
 * The work goes to the shared OfficeListener when it has a filter for the format and its bridge
 * works, else to a one-off process through Shell::run. Both give a Shell::Result, whose failures
 * become IngestError sentences. The scratch folder must live until the copy is done.
 */
#include "Slides/OfficeAutomation.h"

#include <cctype>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <vector>

#include <QStandardPaths>

#include "Platform/HeldFolder.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/IngestError.h"
#include "Slides/OfficeListener.h"
#include "Slides/Shell.h"

namespace fs = std::filesystem;

namespace qv::OfficeAutomation {

namespace {

// A run's profile, its temporary files (which a killed LibreOffice leaves behind) and its record
// are in its run folder, removed with it; a kill of this process leaves it to the next launch.
std::vector<std::string> profileArguments(const HeldFolder& run) {
  return {OfficeListener::profileArgument(run.path()),
          "--headless", "--invisible", "--norestore", "--nolockcheck", "--nodefault", "--nologo"};
}

// The "tmp" folder named here is made by OfficeListener::runFolder().
Shell::Environment scratchEnvironment(const HeldFolder& run) { return {{"TMPDIR", (run.path() / "tmp").string()}}; }

Shell::Started recorded(const HeldFolder& run) {
  // The path is copied into the callback, so it doesn't depend on the HeldFolder reference. A
  // record that can't be written is logged by recordGroup and doesn't stop the run.
  return [path = run.path()](pid_t group) { OfficeListener::recordGroup(path, group); };
}

// Being on the PATH isn't enough: the program has to start with a private profile and end with
// status 0 within 60 seconds. A run folder that can't be made is also a LaunchError and counts as
// not running.
bool officeRuns() {
  const auto soffice = program();
  if (!soffice) return false;
  try {
    const std::unique_ptr<HeldFolder> run = OfficeListener::runFolder();
    std::vector<std::string> args = profileArguments(*run);
    args.push_back("--version");
    return Shell::run(*soffice, args, 60.0, nullptr, scratchEnvironment(*run), recorded(*run)).status == 0;
  } catch (const Shell::LaunchError&) {
    return false;
  }
}

// What LibreOffice said of the failure, as one line: its "Error:" lines when it printed any, else
// every line but its warnings (the Java runtime's among them), which never name the reason.
std::string reasonIn(const std::string& output) {
  std::vector<std::string> errors, others;
  std::size_t start = 0;
  while (start < output.size()) {
    // Without a final newline, find gives npos and the size is used instead. For "a\nb" the ends
    // are 1 and 3, and start becomes 4, which ends the loop.
    const std::size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = trimmedWhitespaceAndNewlines(output.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with("convert ")) continue;
    if (line.starts_with("Error:")) {
      std::string why = trimmedWhitespaceAndNewlines(line.substr(6));
      if (!why.empty()) {
        // "Error: source file could not be loaded" becomes "Source file could not be loaded". The
        // cast comes first because toupper is undefined for negative char values.
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        errors.push_back(why);
      }
    } else if (!line.starts_with("Warning:") && line.find("javaldx") == std::string::npos) {
      others.push_back(line);
    }
  }
  std::string joined;
  for (const auto& line : errors.empty() ? others : errors) joined += (joined.empty() ? "" : "; ") + line;
  return firstGraphemes(joined, 300);
}

}  // namespace

std::optional<std::string> program() {
  for (const char* name : {"soffice", "libreoffice"}) {
    const QString path = QStandardPaths::findExecutable(name);
    if (!path.isEmpty()) return path.toStdString();
  }
  return std::nullopt;
}

bool installed(const std::string& bundleIdentifier) {
  // Either identifier gets the same answer, since LibreOffice handles both; another one returns
  // before anything is launched.
  if (bundleIdentifier != keynoteID && bundleIdentifier != powerPointID) return false;
  // Read on each call, outside the once block, so it also holds after a successful probe.
  if (qgetenv("QUORVELLA_NO_OFFICE") == "1") return false;
  static std::once_flag once;
  static bool runs = false;
  // Callers arriving during the probe wait for it, so runs is set before they read it. A false
  // result lasts as long as the process.
  std::call_once(once, [] {
    runs = officeRuns();
    if (!runs) log("LibreOffice isn't installed: slide files are drawn without an office application");
  });
  return runs;
}

std::vector<std::string> convert(const fs::path& document, const fs::path& target, double timeoutSeconds,
                                 const CancelToken& cancel) {
  const auto soffice = program();
  if (!soffice) throw Shell::LaunchError("LibreOffice isn't installed. Install LibreOffice Impress (free).");
  std::string format = target.extension().string();
  if (!format.empty()) format.erase(0, 1);
  std::unique_ptr<HeldFolder> scratch;
  // Fills scratch as a side effect: out lies inside that folder, so scratch is declared outside
  // the lambda to outlive it.
  const fs::path out = [&] {
    try {
      scratch = OfficeListener::runFolder();
    } catch (const Shell::LaunchError&) {
      throw IngestError(std::string(appName) + " export failed: no scratch folder.");
    }
    std::error_code ec;
    fs::create_directory(scratch->path() / "out", ec);
    if (ec) throw IngestError(std::string(appName) + " export failed: no scratch folder.");
    return scratch->path() / "out";
  }();
  Shell::Result r;
  bool listened = false;
  const std::optional<std::string> filter = OfficeListener::filterFor(format);
  // Only "pdf" and "pptx" have a filter; another format takes the one-off process even when the
  // listener is available.
  if (filter && OfficeListener::available()) {
    listened = true;
    // The session's LibreOffice, started on the first conversion and kept.
    const fs::path produced = out / (document.stem().string() + "." + format);
    r = OfficeListener::shared().convert(*soffice, document, produced, *filter, timeoutSeconds, cancel);
  } else {
    std::vector<std::string> args = profileArguments(*scratch);
    // An absolute path starts with a slash, so a document whose name begins with a dash can't be
    // read as an option.
    for (const std::string& a : {std::string("--convert-to"), format, std::string("--outdir"), out.string(),
                                 fs::absolute(document).lexically_normal().string()})
      args.push_back(a);
    r = Shell::run(*soffice, args, timeoutSeconds, &cancel, scratchEnvironment(*scratch), recorded(*scratch));
  }
  // Must come before the status tests: the listener also returns -1 for a cancelled conversion,
  // which would otherwise be reported as a time-out.
  if (cancel.cancelled()) throw IngestError("The import was cancelled.");
  const std::string name = appName;
  if (r.status == -1) throw IngestError(name + " didn't respond. Check for a dialog in " + name + ", then try again.");
  // These two codes are the listener's own, hence the test of listened: a one-off run's status is
  // whatever LibreOffice ended with.
  if (listened && r.status == OfficeListener::officeStopped)
    throw IngestError(name + " stopped unexpectedly while converting the deck, and again when it was started once "
                             "more. Try the import again, or export the deck as PDF.");
  if (listened && r.status == OfficeListener::officeHung)
    throw IngestError(name + " stopped answering while converting the deck, so it was ended and started once more, "
                             "and stopped answering again. Try the import again, or export the deck as PDF.");
  if (r.status != 0) {
    // The newline keeps the last line of one stream from running into the first of the other.
    std::string why = reasonIn(r.stderrText + "\n" + r.stdoutText);
    if (why.empty()) why = r.signal != 0 ? "the conversion process was ended by signal " + std::to_string(r.signal) +
                                               " (" + ::strsignal(r.signal) + ")."
                                         : "it ended with status " + std::to_string(r.status) + " and said nothing more.";
    throw IngestError(name + " export failed: " + why);
  }
  // The output is named after the document; take whatever single file of the format came out.
  std::optional<fs::path> produced;
  std::error_code ec;
  // A folder that can't be read gives an empty loop, and so the "didn't produce" error below.
  for (const auto& entry : fs::directory_iterator(out, ec))
    if (entry.is_regular_file() && entry.path().extension() == target.extension()) produced = entry.path();
  // Status 0 doesn't prove success, as the listener's client also ends with 0 when LibreOffice
  // refuses a document. A failed load then reads "LibreOffice didn't produce a PDF. Source file
  // could not be loaded".
  if (!produced) {
    const std::string said = reasonIn(r.stderrText + "\n" + r.stdoutText);
    throw IngestError(name + " didn't produce a " + (format == "pdf" ? std::string("PDF") : format) + "." +
                      (said.empty() ? "" : " " + said));
  }
  fs::create_directories(target.parent_path());
  // copy_file refuses an existing target, so the old one goes first. Its removal comes this late
  // so that a failed conversion leaves it alone; if it can't be removed, the copy throws.
  fs::remove(target, ec);
  fs::copy_file(*produced, target);  // the file system's error passes through
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::string& text = r.stdoutText;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = trimmedWhitespaceAndNewlines(text.substr(start, end - start));
    // "ok" is the line the listener's client prints at its end, not a message from LibreOffice.
    if (!line.empty() && line != "ok" && !line.starts_with("convert ")) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace qv::OfficeAutomation
