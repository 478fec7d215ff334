/*
 * Builds one JSON document in two stages: the long lists are filled first as local arrays, then
 * nested into the object that is returned. Text is sized by repeat, which the benchmarks that
 * include this header also call for their own filler. Nothing is cached or shared, so each call
 * gives a fresh document that the caller may alter, for example by erasing a section. Counts and
 * lengths are literals here and do not follow the schema by themselves, so a change of its limits
 * has to be carried over by hand.
 */
#pragma once

// The largest talk plan the schema allows: every list at its longest and every text at its
// longest, still valid. Shared by the plan and preparation-view benchmarks.

#include <string>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::bench {

// Appends whole copies of unit until length is reached, then cuts the excess: repeat("Note ", 12)
// grows to 15 bytes and is cut to "Note Note No". The length counts bytes, not characters, so a
// multi-byte unit could be split at the cut. A unit must not be empty when length is above zero,
// or the loop would not end.
inline std::string repeat(const std::string& unit, std::size_t length) {
  std::string s;
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// Every list at its longest and every text at its longest, and still a valid plan.
inline qv::json::Json largestPlan() {
  using qv::json::Json;
  Json audience = Json::array();
  const char* codes[] = {"th", "zh", "ja", "ko", "de", "fr", "es", "it", "pt", "vi", "id", "ms"};
  for (const char* c : codes) audience.push_back(c);
  Json glossary = Json::array();
  // The index makes the 200 terms distinct. With it they run from 57 bytes (i = 0) to 59 (i =
  // 199).
  for (int i = 0; i < 200; ++i) glossary.push_back("term " + std::to_string(i) + " " + repeat("x", 50));
  Json links = Json::array();
  for (int i = 0; i < 4; ++i) {
    // The index goes at the end of the url, so the four differ there while their labels are the
    // same.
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
    // Only the last segment, i = 39, has the kind "qa"; the 39 before it are talk. At 15 minutes
    // each the timer adds up to 600 minutes.
    segments.push_back({{"name", "Segment " + std::to_string(i) + " " + repeat("s", 40)}, {"minutes", 15},
                        {"kind", i == 39 ? "qa" : "talk"}});
  }
  Json polls = Json::array();
  for (int i = 0; i < 30; ++i) {
    Json options = Json::array();
    for (int o = 0; o < 5; ++o) options.push_back("Option " + std::to_string(o) + " " + repeat("o", 50));
    // The question is 199 letters plus the question mark, 200 bytes in all. The slides run from 1
    // to 30, inside the deck's slide_count of 2000, and max_choices stays below the five options.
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

}  // namespace qv::bench
