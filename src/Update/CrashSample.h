#pragma once

// "--crash-send-sample <url>": posts one sample crash report to a collector, prints what it sent
// and what came back ("CRASH SAMPLE <status> <body>"), and ends: 0 when the collector accepted it
// (202), else 1. Without a URL that parses the program starts normally.

#include <optional>
#include <string>
#include <vector>

namespace qv::crashsample {

std::optional<int> runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments);

// The sample report's compact body.
std::string sampleBody();

}  // namespace qv::crashsample
