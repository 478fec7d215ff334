/*
 * Passes one install result between two processes through a small JSON file. writeOutcome()
 * renames a finished file into place, and takeOutcome() reads that file once and deletes it.
 */
#include "Update/UpdateOutcome.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace qv::update {

namespace fs = std::filesystem;

bool writeOutcome(const fs::path& file, const InstallOutcome& outcome) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const nlohmann::json document{{"installed", outcome.installed}, {"reason", outcome.reason}};
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.dump() << '\n';
    // Flushing brings a write error, such as a full disk, to light before the rename can replace
    // an earlier outcome. The block closes the stream first.
    if (!out.flush()) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

std::optional<InstallOutcome> takeOutcome(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // A few hundred bytes at most; more is no outcome of ours.
  std::string text;
  text.resize(64 * 1024);
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(std::size_t(in.gcount()));
  in.close();
  std::error_code ec;
  // Removed before it is parsed, so a malformed file isn't met again at the next launch.
  fs::remove(file, ec);
  // With exceptions off, bad JSON gives a discarded value, which fails the is_object() test below.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("installed") || !document["installed"].is_boolean()) return std::nullopt;
  InstallOutcome outcome;
  outcome.installed = document["installed"].get<bool>();
  if (auto it = document.find("reason"); it != document.end() && it->is_string()) outcome.reason = it->get<std::string>();
  return outcome;
}

}  // namespace qv::update
