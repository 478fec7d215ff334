/*
 * Builds a new show in which the layouts come first, because the default layout ids and the layout
 * presets are looked up by template key in the finished layout list. A preset's rules are all
 * added, even when the preset starts switched off.
 */
#include "Shared/Stage/StagePresets.h"
#include "Shared/Stage/StageShow.h"
#include "Shared/Stage/StageTemplates.h"

namespace qv::StageTemplates {

namespace {

// The first match wins; without one, the caller gets an empty id.
std::optional<Uuid> firstWithTemplate(const StageShow& show, std::string_view key) {
  for (const auto& l : show.layouts) {
    if (l.templateKey == key) return l.id;
  }
  return std::nullopt;
}

}  // namespace

StageShow newShow(const std::string& name, double aspect, Instant now) {
  StageShow show(name, now);
  const SafeArea safe = SafeArea::uniform(0.05);
  for (const auto& t : all()) show.layouts.push_back(make(t.id, aspect, safe));
  show.defaultLayoutID = firstWithTemplate(show, "slide-captions");
  show.defaultStreamLayoutID = firstWithTemplate(show, "pip-camera");

  using Kind = StageOutputConfig::Kind;
  for (auto [kind, enabled] : {std::pair{Kind::projector, true}, {Kind::stream, false}, {Kind::recording, false}}) {
    StageOutputConfig output;
    output.kind = kind;
    output.name = StageOutputConfig::defaultName(kind);
    output.enabled = enabled;
    show.outputs.push_back(std::move(output));
  }

  for (auto& preset : StagePresets::all(firstWithTemplate(show, "qa-focus"), firstWithTemplate(show, "poll-focus"))) {
    for (auto& rule : preset.rules) {
      // Preset rules arrive enabled, so this switches off those of "captions-poll" and
      // "timer-2min".
      rule.enabled = preset.enabledByDefault;
      show.rules.push_back(std::move(rule));
    }
  }
  show.sections = TalkTimer().sections;
  show.look = StageLook::matchApp;
  return show;
}

}  // namespace qv::StageTemplates
