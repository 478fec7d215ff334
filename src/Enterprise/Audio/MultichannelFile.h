#pragma once

// The "--make-multichannel" tool: mono recordings merged into one multichannel file, one
// recording per channel, each from its own offset; what the capture plays in place of an interface.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::MultichannelFile {

// Inputs (path, offset in seconds) in channel order. Throws Err.
void merge(const std::vector<std::pair<std::string, double>>& inputs, const std::string& output);

// "path@2.5" as (path, 2.5); an unreadable offset is 0.
std::pair<std::string, double> parseInput(const std::string& argument);

// The exit status when the switch and at least an output and one input are on the command line.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);

}  // namespace qv::MultichannelFile
