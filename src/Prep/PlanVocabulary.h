#pragma once

// The words a talk plan may use in its enumerated fields, in the order they are offered, and
// the translations between plan words and the application's settings. Constant lists made
// once on first use; pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Stage/StageElement.h"

namespace qv {

enum class LinkMode;  // Config.h
namespace style {
enum class AppStyleID;  // UI/Style/AppStyle.h
}

struct PlanVocabulary {
  using Words = std::vector<std::string>;

  static const Words& joinModes();
  static const Words& segmentKinds();
  // The ids of the built-in projector layout templates, in the template table's order.
  static const Words& stageTemplates();
  static const Words& styles();
  static const Words& linkKinds();
  static const Words& cueWhenKinds();
  static const Words& cueNextScenes();
  static const Words& cueActionKinds();
  static const Words& cueScenes();
  static const Words& cueElements();
  static const Words& pollKinds();
  static const Words& recapRelease();

  // The plan style word of a stage look; matchApp follows the (migrated) application style.
  static std::optional<std::string> style(StageLook look, style::AppStyleID app);
  // The segment kind of a talk timer section, from its name; never "qa".
  static std::string kind(std::string_view sectionName);
  // The stage look of a plan style word (an exact raw value of an application style).
  static std::optional<StageLook> stageLook(const std::optional<std::string>& style);
  // The plan join mode of the application's link mode, and back (exact match).
  static std::string joinMode(LinkMode mode);
  static std::optional<LinkMode> linkMode(const std::optional<std::string>& mode);
};

}  // namespace qv
