// The designer's rule commands, its picture import and the show's look and branding edits.

#include <QColor>
#include <algorithm>

#include "Shared/Foundation/Log.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"

namespace qv {

// ---- rules -----------------------------------------------------------------------------------

void ShowDesigner::addRule() {
  StageRule rule;
  rule.id = Uuid::random();
  rule.name = "New rule";
  rule.enabled = true;
  rule.trigger = RuleTrigger::QuestionNew{};
  rule.actions = {RuleAction::ShowBlurb{8}};
  edit("Edit", [&](StageShow& show) { show.rules.push_back(rule); });
}

// The lookup runs inside the edit, so the change lands on the rule as it stands in the show being
// edited. An id that matches no rule leaves the rules as they were.
void ShowDesigner::editRule(const Uuid& id, const std::function<void(StageRule&)>& change) {
  edit("Edit", [&](StageShow& show) {
    auto it = std::find_if(show.rules.begin(), show.rules.end(), [&](const StageRule& r) { return r.id == id; });
    if (it != show.rules.end()) change(*it);
  });
}

void ShowDesigner::deleteRule(const Uuid& id) {
  edit("Edit", [&](StageShow& show) {
    erase_if(show.rules, [&](const StageRule& r) { return r.id == id; });
  });
}

// Takes each preset rule by value, so the preset itself stays untouched. The enabled argument
// replaces the flag each rule had in the preset, and the rules join the end of the list in preset
// order within a single edit.
void ShowDesigner::addPresetRules(const StagePresets::Preset& preset, bool enabled) {
  edit("Edit", [&](StageShow& show) {
    for (StageRule rule : preset.rules) {
      rule.enabled = enabled;
      show.rules.push_back(std::move(rule));
    }
  });
}

// ---- pictures --------------------------------------------------------------------------------

void ShowDesigner::chooseImage(const std::function<void(const std::string&)>& use) {
  // The shared path for the picture commands: ask the hook for a file, copy it into the show's
  // assets, then hand the stored path to the caller. Without a hook, or when nothing is picked,
  // the show stays unchanged.
  if (!hooks.chooseImage) return;
  const auto picked = hooks.chooseImage();
  // The stage and show are checked after the picker returns, because the import needs them at that
  // point and not before.
  if (!picked || !stage_ || !stage_->show()) return;
  std::string path;
  try {
    path = stage_->store().importAsset(*picked, *stage_->show(), "assets");
  } catch (const std::exception& e) {
    // A failed copy changes nothing; the log keeps the reason.
    logError(std::string("designer: couldn't copy the picture: ") + e.what());
    return;
  }
  // This call sits outside the try block, so an exception from the caller's edit is not logged as
  // a failed copy.
  use(path);
}

void ShowDesigner::chooseEndImage() {
  chooseImage([this](const std::string& path) {
    edit("Edit Scene", [&](StageShow& show) { show.scenes.end.imagePath = path; });
  });
}

void ShowDesigner::chooseLogo() {
  chooseImage([this](const std::string& path) {
    edit("Edit", [&](StageShow& show) { show.branding.logoPath = path; });
  });
}

void ShowDesigner::addSponsorLogo() {
  chooseImage([this](const std::string& path) {
    edit("Edit", [&](StageShow& show) { show.branding.sponsorLogos.push_back(path); });
  });
}

// ---- look and branding -----------------------------------------------------------------------

void ShowDesigner::setShowName(const std::string& name) {
  edit("Edit", [&](StageShow& show) { show.name = name; });
}

void ShowDesigner::setLanguage(const std::string& language) {
  edit("Edit", [&](StageShow& show) {
    // An empty string clears the language setting instead of storing an empty name.
    show.language = language.empty() ? std::nullopt : std::optional<std::string>(language);
  });
}

void ShowDesigner::setLook(StageLook look) {
  edit("Edit", [&](StageShow& show) { show.look = look; });
}

void ShowDesigner::setPublicTimer(bool on) {
  edit("Edit", [&](StageShow& show) { show.publicTimer = on; });
}

void ShowDesigner::setLiveTally(bool on) {
  edit("Edit", [&](StageShow& show) { show.overlays.liveTally = on; });
}

void ShowDesigner::setLowerThird(bool on) {
  edit("Edit", [&](StageShow& show) { show.overlays.lowerThird = on; });
}

void ShowDesigner::setTransitions(bool on) {
  edit("Edit", [&](StageShow& show) { show.overlays.transitions = on; });
}

void ShowDesigner::setSeriesName(const std::string& name) {
  edit("Edit", [&](StageShow& show) { show.branding.seriesName = name; });
}

// The member pointer selects which colour of the branding to write, so one setter serves several
// fields. A null pointer, a missing hook or a colour that can't be converted ends the call before
// the edit.
void ShowDesigner::setColour(std::string SeriesBranding::*field, const QColor& colour) {
  if (!field || !hooks.toSRGB) return;
  const auto rgb = hooks.toSRGB(colour);
  if (!rgb) return;
  // Brand colours never carry alpha.
  const std::string hex = HexColor::format(rgb->r, rgb->g, rgb->b);
  edit("Edit", [&](StageShow& show) { show.branding.*field = hex; });
}

void ShowDesigner::removeLogo() {
  // This drops the show's reference to the logo; the copied picture file is not touched here.
  edit("Edit", [&](StageShow& show) { show.branding.logoPath.reset(); });
}

void ShowDesigner::removeSponsorLogo(const std::string& path) {
  // Removal goes by path and takes out each equal entry, so a logo that was added twice under one
  // path disappears in one call.
  edit("Edit", [&](StageShow& show) { std::erase(show.branding.sponsorLogos, path); });
}

void ShowDesigner::setSponsorLabel(const std::string& label) {
  edit("Edit", [&](StageShow& show) { show.branding.sponsorLabel = label; });
}

}  // namespace qv
