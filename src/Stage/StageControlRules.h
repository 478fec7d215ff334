#pragma once

// What the stage control window shows, decided from the controller's frame and show: the next
// step's caption and picture, the notes, the program's aspect, the status texts and the
// sidebar's element, preset and output rows. Qt-free.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shared/Stage/StagePresets.h"
#include "Stage/StageEdit.h"
#include "Stage/StageFrame.h"

namespace qv::StageControlRules {

// "NEXT", "END OF DECK", "NEXT BUILD 3/4" or "NEXT · SLIDE 5/12".
std::string nextLabel(const StageFrame* frame);
// The next step's frame image in the deck folder; none on the last step or without images.
std::optional<std::filesystem::path> nextImage(const StageFrame* frame);
// The current slide's notes, "No notes for this slide." or "No deck loaded.".
std::string notes(const StageFrame* frame);
const StageOutputConfig* firstProjector(const StageShow* show);
// The first projector output's width over height; 16:9 without one or below 1 high.
double previewAspect(const StageShow* show);
// "Live · 30 fps" while running, else "Stage stopped".
std::string statusLine(bool running, double fps);

// The six elements the sidebar switches, and the name it gives each.
const std::vector<StageElement>& sidebarElements();
std::string elementName(StageElement element);
// Shown on the main projector unless switched: a visible zone of the layout shows it.
bool defaultVisible(const StageLayout* layout, StageElement element);
// The runtime's explicit switch, else the default.
bool elementOn(const StageRuntime& runtime, const StageLayout* layout, StageElement element);

// The pinned question, else the first; none without questions.
const QuestionFull* topQuestion(const std::vector<QuestionFull>& questions);

// The timer header's section name ("Q&A", the section's name or empty) and clock text.
std::string timerSection(const TalkTimer& timer);

struct PresetRow {
  std::string id, title;
  bool on = false, enabled = false;
};
// The presets offered for the show, on when any of their rules is, disabled without rules.
std::vector<PresetRow> presetRows(const StageShow* show);

// An output row's status line and rate line (empty when none).
// How a program window on the presenter's own screen fills it: said wherever such a window is
// offered or shown.
inline constexpr const char* ownFullScreenHow = "F11 or a double-click on it makes it full screen";

// The output's line; a window that can fill the presenter's screen says how.
std::string outputState(const StageOutputConfig& output, const std::optional<std::string>& state,
                        bool ownFullScreen = false);
std::string outputRate(double fps, double renderMS);

// The live edit strip: the item its controls describe (the primary one, when it is selected and
// in the edited layout), and its line "Captions · 120, 860 · 1680×160 px" (whole pixels, cut
// toward zero).
const StageEdit::Item* liveEditItem(const std::vector<StageEdit::Item>& items, const std::optional<Uuid>& primary,
                                    const std::set<Uuid>& selection);
std::string liveEditLabel(const StageEdit::Item& item);

}  // namespace qv::StageControlRules
