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

extern char** environ;

namespace {

using qv::json::Json;

std::string repeat(const std::string& unit, std::size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// Every list at its longest and every text at its longest, and still a valid plan.
Json largestPlan() {
  Json audience = Json::array();
  const char* codes[] = {"th", "zh", "ja", "ko", "de", "fr", "es", "it", "pt", "vi", "id", "ms"};
  for (const char* c : codes) audience.push_back(c);
  Json glossary = Json::array();
  for (int i = 0; i < 200; ++i) glossary.push_back("term " + std::to_string(i) + " " + repeat("x", 50));
  Json links = Json::array();
  for (int i = 0; i < 4; ++i) {
    links.push_back({{"kind", "website"}, {"label", repeat("L", 60)},
                     {"url", "https://example.com/" + repeat("p", 400) + std::to_string(i)}, {"qr", true}});
  }
  Json cues = Json::array();
  for (int i = 0; i < 12; ++i) {
    Json then = Json::array();
    for (int a = 0; a < 4; ++a) then.push_back({{"kind", "flash"}, {"element", "captions"}, {"seconds", 5}});
    cues.push_back({{"name", repeat("c", 80)}, {"when", {{"kind", "minutes_into_segment"}, {"minutes", 2.5}, {"segment", 3}}},
                    {"then", then}});
  }
  Json segments = Json::array();
  for (int i = 0; i < 40; ++i) {
    segments.push_back({{"name", "Segment " + std::to_string(i) + " " + repeat("s", 40)}, {"minutes", 15},
                        {"kind", i == 39 ? "qa" : "talk"}});
  }
  Json polls = Json::array();
  for (int i = 0; i < 30; ++i) {
    Json options = Json::array();
    for (int o = 0; o < 5; ++o) options.push_back("Option " + std::to_string(o) + " " + repeat("o", 50));
    polls.push_back({{"kind", "multi"}, {"question", repeat("q", 199) + "?"}, {"options", options}, {"max_choices", 3},
                     {"auto_close_seconds", 60}, {"slide", i + 1}});
  }
  Json seeds = Json::array();
  for (int i = 0; i < 12; ++i) seeds.push_back({{"topic", repeat("t", 60)}, {"prompt", repeat("p", 239) + "?"}});
  return {
      {"format", "quorvella-plan"},
      {"schema_version", 1},
      {"talk",
       {{"title", repeat("T", 120)},
        {"presenter", repeat("P", 80)},
        {"starts_at", "2026-10-14T19:00:00.250+07:00"},
        {"venue", {{"name", repeat("v", 120)}, {"address", repeat("a", 200)}, {"room", repeat("r", 80)}}},
        {"meetup_name", "bkk-" + repeat("m", 35) + "x"},
        {"note_for_presenter", repeat("Note ", 2000)}}},
      {"join", {{"mode", "wifi_only"}, {"wifi_ssid", repeat("w", 32)}, {"show_wifi_code", true}}},
      {"languages", {{"spoken", "en_US"}, {"audience", audience}}},
      {"glossary", {{"do_not_translate", glossary}}},
      {"deck", {{"deck_id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}, {"file_name", repeat("f", 200)}, {"slide_count", 2000}}},
      {"stage",
       {{"template", "slide-captions"},
        {"style", "native"},
        {"public_timer", true},
        {"live_tally", true},
        {"lower_third", true},
        {"series_name", repeat("S", 80)},
        {"caption_also_languages", {"th", "ja"}},
        {"scenes",
         {{"qr_first_minutes", 10},
          {"qa_after_slides", true},
          {"end_after_qa", true},
          {"join_headline", repeat("J", 80)},
          {"qa_title", repeat("Q", 60)},
          {"end_screen", {{"title", repeat("E", 80)}, {"subtitle", repeat("e", 160)}, {"links", links}, {"in_recap", true}}}}},
        {"cues", cues}}},
      {"timer", {{"segments", segments}, {"auto_advance", false},
                 {"alerts", {{"amber_minutes_left", 2}, {"question_alerts", true}, {"qa_ending_warning", true}}}}},
      {"polls", polls},
      {"qa", {{"moderation", true}, {"allow_anonymous", true}, {"merge_threshold", 0.8}, {"post_talk_chat", true}, {"chat_hours", 4}}},
      {"icebreakers", {{"enabled", true}, {"seeds", seeds}}},
      {"recap", {{"release", "review"}, {"offer_email", true}}},
  };
}

// 8 MiB: one 4 MiB text in a declared field and about 4 MiB of unknown keys.
Json hostilePlan() {
  Json doc = Json::object();
  doc["talk"] = {{"note_for_presenter", repeat("Hostile note. ", 4 << 20)}};
  std::size_t bytes = 0;
  for (int i = 0; bytes < (4u << 20); ++i) {
    std::string key = "unknown_field_number_" + std::to_string(i);
    bytes += key.size() + 6;
    doc[key] = i;
  }
  return doc;
}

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string script = QV_AJV_SCRIPT, roundsText = std::to_string(rounds);
  std::vector<char*> argv{const_cast<char*>("node"), script.data(), const_cast<char*>(input.c_str()),
                          const_cast<char*>("--time"), roundsText.data(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const Json largest = largestPlan();
  const Json hostile = hostilePlan();
  const std::string largestText = qv::json::dump(largest);
  const std::string hostileText = qv::json::dump(hostile);

  auto largestResult = qv::TalkPlan::parse(largest, {});
  if (!largestResult) {
    std::cerr << "the largest plan does not read:\n" << largestResult.error.errorDescription() << "\n";
    return 1;
  }
  auto hostileResult = qv::TalkPlan::parse(hostile, {});
  std::cout << "largest plan: " << largestText.size() << " bytes; hostile document: " << hostileText.size()
            << " bytes, " << hostileResult.error.problems.size() << " problems\n";

  qv::PlanSchema::schema();  // built once, outside the timings
  const double parseLargest = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(largest, {}); });
  const double parseHostile = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(hostile, {}); });
  const double readLargest = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(qv::json::parse(largestText), {}); });
  const double readHostile = bestMs(rounds, [&] { (void)qv::TalkPlan::parse(qv::json::parse(hostileText), {}); });

  const auto dir = std::filesystem::temp_directory_path() / ("plan_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "docs.json").string(), output = (dir / "times.json").string();
  std::ofstream(input) << qv::json::dump(Json{{"schema", qv::PlanSchema::json()},
                                              {"docs", {{"largest", largest}, {"hostile", hostile}}}});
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
  std::printf("hostile document under 250 ms: %s\n", parseHostile < 250 ? "yes" : "no");
  return 0;
}
