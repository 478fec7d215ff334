#pragma once

// Crash diagnostics (the JSON form our crash capture writes) into the report document that is
// stored and uploaded: a short list of fields, the crashed thread's frames flattened and bounded,
// and free text cleared of user folders, e-mail and IP addresses and device host names.
// Stateless; any thread.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::crashscrub {

// What the report says of the running program and system.
struct ReportInfo {
  std::string version = "0.0.0";
  std::string build = "0";
  std::string os;    // "Linux 6.1.0"
  std::string arch;  // "x86_64"
};

// The program's version and build, and this system's kernel release and machine.
ReportInfo currentInfo();

std::string text(const std::string& s);
nlohmann::json diagnostic(const nlohmann::json& d);
nlohmann::json report(const std::vector<nlohmann::json>& diagnostics, const ReportInfo& info);

}  // namespace qv::crashscrub
