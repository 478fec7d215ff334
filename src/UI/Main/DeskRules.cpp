/*
 * Turns the state of the desk and the go-live bar into texts, symbols and chip actions, without
 * touching a widget or a model. For the bar one BarState snapshot is the input: chipOn() reads an
 * element's state from the source that counts in that situation, and chipToggle() calls it to work
 * out the opposite. The resulting ChipAction is a plain value that the caller still has to carry
 * out. Nothing is kept between calls.
 */
#include "UI/Main/DeskRules.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Shared/Slides/SlideDeck.h"
#include "Shared/TalkTimer.h"
#include "Stage/StageControlRules.h"

namespace qv::desk {

std::string outputLine(bool blackout, bool programFullscreen, bool ownFullScreen) {
  if (blackout) return "Blackout";
  if (programFullscreen) return "Full screen on a display";
  if (ownFullScreen) return std::string("Window on this screen: ") + StageControlRules::ownFullScreenHow;
  return "Window on this screen";
}

std::string autoText(const std::optional<double>& remaining) {
  if (!remaining) return "Auto";
  return "Auto " + TalkTimer::format(*remaining);
}

// The pointer leads into the caller's show, so it holds only while that show and its outputs list
// stay as they are.
const StageOutputConfig* projectorOutput(const std::optional<StageShow>& show) {
  if (!show) return nullptr;
  for (const auto& o : show->outputs) {
    if (o.kind == StageOutputConfig::Kind::projector) return &o;
  }
  return nullptr;
}

double previewAspect(const std::optional<StageShow>& show) {
  const StageOutputConfig* o = projectorOutput(show);
  // Both sides must be above zero, which also rules out dividing by zero. Converting first keeps
  // the fraction: 1920 by 1080 gives about 1.78, where whole-number division would give 1.
  if (o && o->height > 0 && o->width > 0) return double(o->width) / double(o->height);
  return 16.0 / 9.0;
}

std::pair<std::string, bool> notesText(const Slide* slide) {
  if (!slide) return {"No deck loaded.", true};
  if (slide->notes.empty()) return {"No notes for this slide.", true};
  return {slide->notes, false};
}

// ---- go-live bar ----

bool overlayMode(const BarState& s) { return !s.stageRunning && s.settings.overlay; }

std::vector<StageElement> chipElements(bool overlay) {
  std::vector<StageElement> out;
  for (StageElement e : GoLiveSettings::switchable) {
    // Overlay mode has no program output, so it keeps just the three elements chipOn() can answer
    // for there, in the order of switchable.
    if (!overlay || e == StageElement::joinQR || e == StageElement::captions || e == StageElement::timer)
      out.push_back(e);
  }
  return out;
}

// The sources are tried in order: the program itself while the stage runs, then open panels or
// settings in overlay mode, then the settings alone. overlayMode() is false while the stage runs,
// so the first two can't both apply.
bool chipOn(const BarState& s, StageElement element) {
  const GoLiveSettings& g = s.settings;
  if (s.stageRunning) return s.onProgram.count(element) > 0;
  if (overlayMode(s)) {
    switch (element) {
      case StageElement::captions:
        if (s.live) return s.openPanels.count("captions") > 0;
        // Before going live, full scope leaves captions off: they count as on only when a
        // selection lists them. The QR chip asks isOn() instead.
        return g.scope == GoLiveSettings::Scope::selected &&
               std::find(g.elements.begin(), g.elements.end(), StageElement::captions) != g.elements.end();
      case StageElement::timer: return s.openPanels.count("timer") > 0;
      case StageElement::joinQR: return s.live ? s.openPanels.count("qr") > 0 : g.isOn(StageElement::joinQR);
      default: return false;
    }
  }
  return g.isOn(element);
}

ChipAction chipToggle(const BarState& s, StageElement element) {
  ChipAction a;
  // With no stage running, a click works a panel directly when live, or edits the stored record in
  // overlay mode before going live. Every other case falls through to setElement below.
  if (!s.stageRunning && (s.live || overlayMode(s))) {
    if (s.live) {
      a.kind = element == StageElement::captions ? ChipAction::Kind::toggleCaptions
               : element == StageElement::timer  ? ChipAction::Kind::toggleTimer
               : element == StageElement::joinQR ? ChipAction::Kind::toggleQR
                                                 : ChipAction::Kind::nothing;
      return a;
    }
    GoLiveSettings g = s.settings;
    // Overlay windows open the QR window for the whole show; ticking captions starts a
    // selection that keeps the QR window.
    if (g.scope == GoLiveSettings::Scope::full && element == StageElement::captions) {
      // From full scope a captions click aims for both elements: the selection starts as {joinQR},
      // chipOn() then finds captions missing and returns false, so set() is called with true.
      g.scope = GoLiveSettings::Scope::selected;
      g.elements = {StageElement::joinQR};
    }
    // The present state has to come from the edited settings, not from s, because the scope may
    // just have changed from full to selected.
    BarState next = s;
    next.settings = g;
    g.set(element, !chipOn(next, element));
    a.kind = ChipAction::Kind::storeSettings;
    a.settings = g;
    return a;
  }
  a.kind = ChipAction::Kind::setElement;
  a.on = !chipOn(s, element);
  return a;
}

GoLiveSettings::Mode pickerSelection(const GoLiveSettings& g) {
  if (g.overlay) return GoLiveSettings::Mode::overlay;
  return g.scope == GoLiveSettings::Scope::selected ? GoLiveSettings::Mode::selected : GoLiveSettings::Mode::full;
}

std::string explanation(bool overlay, int screens, GoLiveSettings::Scope scope) {
  if (overlay)
    return "Go live opens floating windows (QR, captions) above Keynote or PowerPoint. There's no program output.";
  std::string s = "Go live opens one program output ";
  s += screens <= 1 ? "in a window beside this one (connect a display for full screen)"
                    : "full screen on your second display";
  s += ": ";
  s += scope == GoLiveSettings::Scope::full ? "everything the show places" : "the elements ticked above";
  s += ", styled by the show template. The same picture goes to the stream. This window becomes the control desk.";
  return s;
}

std::string chipSymbol(StageElement element) {
  switch (element) {
    case StageElement::joinQR: return "qrcode";
    case StageElement::qaBlurb: return "text.bubble";
    case StageElement::qaRail: return "sidebar.right";
    case StageElement::captions: return "captions.bubble";
    case StageElement::timer: return "timer";
    case StageElement::poll: return "chart.bar.xaxis";
    case StageElement::brandStrip: return "seal";
    default: return "rectangle";
  }
}

// qaRail and brandStrip have no key. The bar turns the empty string into no key at all, so the
// chip keeps no room for one.
std::string chipKey(StageElement element) {
  switch (element) {
    case StageElement::joinQR: return "Q";
    case StageElement::qaBlurb: return "A";
    case StageElement::captions: return "C";
    case StageElement::timer: return "T";
    case StageElement::poll: return "P";
    default: return "";
  }
}

std::string chipHelp(const std::string& title, bool on) {
  return on ? title + " is on the program output. Click to hide it." : "Show " + title + " on the program output.";
}

// ---- display menu ----

std::string displayLabel(bool running, bool programFullscreen, const std::optional<std::string>& current, int screens) {
  if (running) return programFullscreen ? "Output: full screen" : "Output: window";
  // Before the stage runs the label goes by the stored choice. With none, two screens give the
  // second display and a single one a window; "@window" is a marker, not a screen name.
  if (!current) return screens >= 2 ? "Output: second display" : "Output: window";
  if (*current == "@window") return "Output: window";
  return "Output: " + *current;
}

std::string displayItemText(const std::string& name, double width, double height) {
  char buf[64];
  // The casts match %lld, and trunc drops a fraction instead of rounding it: 1440.9 prints as
  // 1440.
  std::snprintf(buf, sizeof buf, "%lld\u00D7%lld", static_cast<long long>(std::trunc(width)),
                static_cast<long long>(std::trunc(height)));
  return name + " \u00B7 " + buf;
}

// ---- question queue ----

std::string queueText(const QuestionFull& q, const std::string& presenterLang) {
  if (q.originalLang == presenterLang || q.texts.empty()) return q.original;
  auto it = q.texts.find(presenterLang);
  return it == q.texts.end() ? q.original : it->second;
}

std::string queueMeta(const QuestionFull& q, bool onScreen) {
  // An absent flag counts as not anonymous. An anonymous, pinned question with 3 likes reads
  // "Anonymous · ♥ 3 · pinned".
  std::string s = q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName();
  char likes[32];
  std::snprintf(likes, sizeof likes, "%lld", static_cast<long long>(q.likes));
  s += " \u00B7 \u2665 ";
  s += likes;
  if (q.pinned) s += " \u00B7 pinned";
  if (onScreen) s += " \u00B7 on screen";
  return s;
}

std::string queueSubtitle(bool segmentOpen, const std::vector<QuestionFull>& questions) {
  if (segmentOpen) return "Segment open";
  // Counts the questions not yet answered: five with two answered give "3 open", and an empty list
  // gives "0 open".
  const auto open = std::count_if(questions.begin(), questions.end(), [](const QuestionFull& q) { return !q.answered; });
  return std::to_string(open) + " open";
}

// ---- scene row ----

SceneButtonSpec sceneButton(StageScene scene) {
  switch (scene) {
    case StageScene::slides:
      return {"rectangle.on.rectangle", "Slides", "1", "Slides (1): the show's layout with the slide, captions and pop-ups.",
              "Slides scene"};
    case StageScene::join:
      return {"qrcode", "QR", "2",
              "Join QR (2): a full-screen join code with the link and the room's languages. Back or Next returns to the "
              "slides.",
              "Join QR scene"};
    case StageScene::qa:
      return {"bubble.left.and.text.bubble.right", "Q&A", "3",
              "Q&A (3): the questions full screen in the stage language, pinned first. Back returns to the slides.",
              "Q&A scene"};
    case StageScene::end:
      return {"hands.clap", "End", "4",
              "End (4): the end screen (Prepare \u203A Show designer \u203A Scenes). Back returns to the slides.",
              "End scene"};
  }
  return {};
}

// Icon and title name what a click will do, so they change with the state. The help text is the
// same in both, so the row can set its tooltip once.
SceneButtonSpec blackoutButton(bool blackout) {
  return {blackout ? "sun.max" : "moon.fill", blackout ? "Lift" : "Blackout", "B",
          "Blackout (B): the room and the stream see black until you lift it.", ""};
}

}  // namespace qv::desk
