// Times TalkPlan::parse (checks, then decoding) on the largest plan the schema allows and on
// an 8 MiB hostile document, then has ajv (Node, tests/node_modules) validate the same two
// documents against the published schema text, and prints both in one table.
//
// Run: build/release/bench/Prep/plan_bench [rounds]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Prep/PlanSchema.h"
#include "Prep/TalkPlan.h"
#include "Prep/LargestPlan.h"

// POSIX leaves this declaration to the program. runNode hands it to posix_spawnp so that node runs
// with this process's own environment.
extern char** environ;

namespace {

using qv::json::Json;
using qv::bench::largestPlan;
using qv::bench::repeat;

// 8 MiB: one 4 MiB text in a declared field and about 4 MiB of unknown keys.
Json hostilePlan() {
  Json doc = Json::object();
  // 4 << 20 is 4,194,304 bytes. The unit has 14, so the text ends two bytes into a copy, on "Ho".
  doc["talk"] = {{"note_for_presenter", repeat("Hostile note. ", 4 << 20)}};
  std::size_t bytes = 0;
  for (int i = 0; bytes < (4u << 20); ++i) {
    std::string key = "unknown_field_number_" + std::to_string(i);
    // The 6 is an allowance for quotes, colon, comma and number, not a measured size. A key with a
    // six-digit index has 27 bytes and counts as 33, and the loop stops after roughly 130,000
    // keys.
    bytes += key.size() + 6;
    doc[key] = i;
  }
  return doc;
}

// Returns the fastest round, since interruptions by the rest of the system can only add time. It
// needs at least one round, or the starting value 1e300 comes back; main makes sure of that.
template <class F>
double bestMs(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// Runs node on the ajv script with an argument vector; its standard output goes to outPath.
bool runNode(const std::string& input, const std::string& outPath, int rounds) {
  // Blocks until node has ended. The result is true only if node started, ended normally and
  // returned 0, so the caller reads the output file in that case alone.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sending standard output straight to a file means there is no pipe to drain while waiting. The
  // mode 0600 lets only the owner read a newly created file.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both strings are named locals because argv points into their buffers, which have to live until
  // posix_spawnp returns.
  std::string script = QV_AJV_SCRIPT, roundsText = std::to_string(rounds);
  std::vector<char*> argv{const_cast<char*>("node"), script.data(), const_cast<char*>(input.c_str()),
                          const_cast<char*>("--time"), roundsText.data(), nullptr};
  pid_t pid;
  // posix_spawnp returns the error number itself instead of setting errno. When it is not zero
  // there is no child to wait for, so the function leaves before waitpid, after the file actions
  // are released.
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A node
  // killed by a signal counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max lifts that to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const Json largest = largestPlan();
  const Json hostile = hostilePlan();
  const std::string largestText = qv::json::dump(largest);
  const std::string hostileText = qv::json::dump(hostile);

  // Parsed once before any timing: if this plan were refused, the figures below would time the
  // refusal and not the decoding.
  auto largestResult = qv::TalkPlan::parse(largest, {});
  if (!largestResult) {
    std::cerr << "the largest plan does not read:\n" << largestResult.error.errorDescription() << "\n";
    return 1;
  }
  // Not tested for success, because for this document only the number of problems matters.
  auto hostileResult = qv::TalkPlan::parse(hostile, {});
  std::cout << "largest plan: " << largestText.size() << " bytes; hostile document: " << hostileText.size()
            << " bytes, " << hostileResult.error.problems.size() << " problems\n";

  qv::PlanSchema::schema();  // built once, outside the timings
  const double parseLargest = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(largest, {}); });
  const double parseHostile = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(hostile, {}); });
  // These two start from the text, the two above from a value already parsed. The gap between the
  // rows is thus about the cost of json::parse.
  const double readLargest = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(qv::json::parse(largestText), {}); });
  const double readHostile = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(qv::json::parse(hostileText), {}); });

  // The process id keeps the folders of runs going on at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("plan_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "docs.json").string(), output = (dir / "times.json").string();
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before node opens it. A named stream could still hold unwritten data at that point.
  std::ofstream(input) << qv::json::dump(Json{{"schema", qv::PlanSchema::json()},
                                              {"docs", {{"largest", largest}, {"hostile", hostile}}}});
  // Stays empty when node cannot be run or fails; the table then prints a note in place of the ajv
  // row and the ratio.
  std::optional<Json> ajv;
  if (runNode(input, output, rounds)) {
    std::ifstream in(output);
    std::stringstream s;
    s << in.rdbuf();
    ajv = qv::json::parse(s.str());
  }
  std::filesystem::remove_all(dir);

  std::printf("%-34s %12s %12s\n", "", "largest", "hostile");
  std::printf("%-34s %9.3f ms %9.3f ms\n", "TalkPlan::parse (parsed value)", parseLargest, parseHostile);
  std::printf("%-34s %9.3f ms %9.3f ms\n", "json::parse + TalkPlan::parse", readLargest, readHostile);
  if (ajv) {
    const double ajvLargest = ajv->at("largest").get<double>(), ajvHostile = ajv->at("hostile").get<double>();
    std::printf("%-34s %9.3f ms %9.3f ms\n", "ajv validate (parsed value, mean)", ajvLargest, ajvHostile);
    std::printf("parse / ajv on the largest plan: %.2f (goal: at most 5)\n", parseLargest / ajvLargest);
  } else {
    std::printf("ajv: not run (node or tests/node_modules/ajv missing)\n");
  }
  // The goals are only printed. Missing them does not change the exit code.
  std::printf("hostile document under 250 ms: %s\n", parseHostile < 250 ? "yes" : "no");
  return 0;
}
