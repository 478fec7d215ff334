/*
 * Works out the texts, sizes and placements of the join, Q&A and end scenes, and the wording of
 * the scene cues and link kinds, without drawing anything. Most functions turn a StageFrame or
 * plain values into a result, with a fallback where a setting is empty. They change none of their
 * arguments, and the only state is two constant lists, each built on first use.
 */
#include "Stage/StageSceneRules.h"

#include <algorithm>
#include <cmath>

#include "Shared/Foundation/Text.h"
#include "Stage/StageCanvasRules.h"

namespace qv::SceneRules {

double unit(double canvasHeight) { return StageCanvasRules::unit(canvasHeight); }

// 6 % of the code's side, but at least 6 units: at u = 1 a side of 250 gives 15, and a side below
// 100 gets the floor of 6.
double qrMargin(double side, double u) { return std::max(0.06 * side, 6 * u); }

// Places items left to right and wraps to a new line. With a width of 100, spacing 10 and three
// items 40 wide, the second ends at 90 and the third would end at 140, so it starts line two; the
// size is then 90 wide. Without a width nothing wraps.
Flow flow(const std::vector<StageSize>& items, std::optional<double> width, double spacing, double lineSpacing) {
  Flow f;
  const double available = width.value_or(INFINITY);
  double x = 0, y = 0, h = 0, w = 0;
  for (const auto& it : items) {
    // `x > 0` keeps an item wider than the line from wrapping when it is already at the start of
    // one.
    if (x > 0 && x + it.width > available) {
      y += h + lineSpacing;
      x = 0;
      h = 0;
    }
    f.placed.push_back({x, y, it.width, it.height});
    x += it.width + spacing;
    w = std::max(w, x - spacing);
    h = std::max(h, it.height);
  }
  // The width is capped at the available one, so an item that is too wide can reach past the
  // reported size.
  f.size = {std::min(available, w), items.empty() ? 0 : y + h};
  return f;
}

double progress(const StageFrame& frame) {
  if (!frame.show->overlays.transitions || !frame.runtime.sceneSince) return 1;
  const double t = std::clamp(secondsBetween(*frame.runtime.sceneSince, frame.time) / kFadeSeconds, 0.0, 1.0);
  // std::clamp lets NaN through, so it is caught here and the scene counts as fully faded in.
  if (std::isnan(t)) return 1;
  // Eases in and out, with no speed at either end: t = 0.25 gives 0.15625 and t = 0.5 gives 0.5.
  return t * t * (3 - 2 * t);
}

// ---- Join scene ----

double joinQRSide(double width, double height) { return std::max(0.0, std::min(0.44 * width, 0.92 * height)); }

std::string joinKicker(const StageFrame& frame) {
  const auto& name = frame.show->branding.seriesName;
  return name.empty() ? "Scan to join" : name;
}

std::string joinHeadline(const StageFrame& frame) {
  std::string h(trimmedOf(frame.show->scenes.joinHeadline, " \t"));
  return h.empty() ? "Join for live translation" : h;
}

std::vector<std::string> joinLanguages(const StageInputs& inputs) {
  // Keeps the list from being empty: the presenter's language stands in.
  if (inputs.roomLanguages.empty()) return {inputs.presenterLang};
  return inputs.roomLanguages;
}

std::string languageCountLine(std::size_t count) {
  if (count < 2) return "Live captions on your phone";
  return "Captions and questions in " + std::to_string(count) + " languages";
}

std::string joinedLine(std::int64_t attendees) {
  if (attendees < 1) return {};
  return std::to_string(attendees) + " joined";
}

// ---- Q&A wall ----

std::int64_t openCount(const std::vector<QuestionFull>& questions, std::string_view lang) {
  return std::count_if(questions.begin(), questions.end(), [lang](const QuestionFull& q) {
    // A question with no `pending` value counts as not pending.
    return !q.hidden && !q.pending.value_or(false) && !q.mergedInto && !q.answered && SceneQuestions::readable(q, lang);
  });
}

Wall wall(const StageFrame& frame) {
  Wall w;
  w.lang = frame.show->language ? *frame.show->language : frame.inputs.presenterLang;
  auto list = SceneQuestions::wall(frame.inputs.questions, w.lang, frame.show->scenes.qaCount);
  std::size_t first = 0;
  // Only the front of the list is looked at; a pinned question further down stays in the rows.
  if (!list.empty() && list.front().pinned) {
    w.featured = list.front();
    first = 1;
  }
  const std::size_t others = list.size() - first;
  // Four or more questions besides the featured one go two to a row: five make rows of 2, 2 and 1.
  w.perRow = others >= 4 ? 2 : 1;
  for (std::size_t i = first; i < list.size(); i += static_cast<std::size_t>(w.perRow)) {
    const std::size_t end = std::min(list.size(), i + static_cast<std::size_t>(w.perRow));
    w.rows.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // Counted over the inputs' questions and not over `list`, so it can be more than the wall shows.
  w.open = openCount(frame.inputs.questions, w.lang);
  return w;
}

std::string wallKicker(const StageFrame& frame) {
  const TalkTimer& timer = frame.inputs.timer;
  if (!timer.isQA()) return "Q&A";
  double left = timer.remaining(frame.time);
  // Written as a negation so that NaN becomes 0 as well as a negative time.
  if (!(left > 0)) left = 0;
  return "Q&A · " + TalkTimer::format(left) + " left";
}

std::string wallTitle(const StageFrame& frame) {
  const auto& t = frame.show->scenes.qaTitle;
  return t.empty() ? "Questions" : t;
}

std::string openLine(std::int64_t open) {
  if (open < 1) return {};
  return std::to_string(open) + " open";
}

// ---- End scene ----

EndForm endForm(const StageFrame& frame) {
  // Image mode without an image falls back to the designed form.
  const bool image = frame.show->scenes.end.mode == EndScreen::Mode::image && frame.endImage;
  return image ? EndForm::image : EndForm::designed;
}

std::string endTitle(const EndScreen& end) { return end.title.empty() ? "Thank you!" : end.title; }

double endTitleSize(std::size_t shownLinks) { return shownLinks == 0 ? 190 : 150; }

std::string endSubtitle(const EndScreen& end, const StageInputs& inputs) {
  // A subtitle of blanks counts as empty, but any other is returned with its outer blanks kept.
  if (!trimmedOf(end.subtitle, " \t").empty()) return end.subtitle;
  std::string out = inputs.talkTitle;
  // The separator appears only when both parts are there; a name alone stands without it.
  if (!inputs.presenterName.empty()) out += (out.empty() ? "" : " · ") + inputs.presenterName;
  return out;
}

// Four links shrink the cards by a tenth: at u = 1 a card that isn't compact goes from 330 to 297
// wide.
double linkRowUnit(double u, std::size_t shownLinks) { return shownLinks == 4 ? 0.9 * u : u; }

double linkQRSide(double cardU, bool compact) { return (compact ? 220 : 250) * cardU; }

double linkCardWidth(double cardU, bool compact) { return linkQRSide(cardU, compact) + 80 * cardU; }

StageRect endImageRect(int pixelWidth, int pixelHeight, StageSize canvas, bool fill) {
  // A height of 0 is taken as 1 to avoid dividing by zero.
  const double ratio = static_cast<double>(pixelWidth) / (pixelHeight == 0 ? 1 : pixelHeight);
  return StageGeometry::aspectFit(ratio, {0, 0, canvas.width, canvas.height}, fill);
}

// ---- Scenes tab ----

const std::vector<std::string>& sceneCues() {
  static const std::vector<std::string> ids{"qr-10min", "qa-after-slides", "end-after-qa"};
  return ids;
}

std::int64_t qrMinutes(const std::vector<StageRule>& rules) {
  for (const auto& r : rules) {
    if (const auto* t = std::get_if<RuleTrigger::LiveElapsedAtLeast>(&r.trigger.value)) {
      // Whole minutes, rounded down and never below 1: 119 s gives 1 and 179 s gives 2. The first
      // rule with this trigger decides.
      return t->seconds < 120 ? 1 : t->seconds / 60;
    }
  }
  return 10;
}

std::string cueTitle(const std::string& presetID, const std::string& title, std::int64_t minutes) {
  if (presetID != "qr-10min") return title;
  return "QR: first " + std::to_string(minutes) + " min, then on demand";
}

std::string cueDetail(const std::string& detail, std::int64_t minutes) {
  const std::string from = "10 minutes", to = std::to_string(minutes) + " minutes";
  std::string out;
  std::size_t at = 0;
  // The search goes on in `detail` behind each hit and never in the replaced text. For 110 minutes
  // the new text contains "10 minutes" itself, so replacing in place would find it again without
  // end.
  for (std::size_t hit; (hit = detail.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out += detail.substr(at, hit - at) + to;
  }
  return out + detail.substr(at);
}

std::string suggestedURL(EndLink::Kind kind, const std::optional<std::string>& listmonkURL) {
  switch (kind) {
    case EndLink::Kind::whatsapp: return "https://chat.whatsapp.com/";
    case EndLink::Kind::newsletter: {
      if (!listmonkURL) return {};
      // Slashes and blanks are cut from both ends so that the path below joins with one slash; an
      // address of nothing else gives an empty text.
      const auto b = listmonkURL->find_first_not_of("/ ");
      if (b == std::string::npos) return {};
      const auto e = listmonkURL->find_last_not_of("/ ");
      return listmonkURL->substr(b, e - b + 1) + "/subscription/form";
    }
    default: return {};
  }
}

const std::vector<LinkKindInfo>& linkKinds() {
  using K = EndLink::Kind;
  static const std::vector<LinkKindInfo> kinds{
      {K::whatsapp, "WhatsApp group", "bubble.left.and.bubble.right", std::string(EndLink::defaultTitle(K::whatsapp))},
      {K::newsletter, "Newsletter", "envelope", std::string(EndLink::defaultTitle(K::newsletter))},
      {K::website, "Website", "globe", std::string(EndLink::defaultTitle(K::website))},
      {K::social, "Social", "person.2", std::string(EndLink::defaultTitle(K::social))},
      {K::custom, "Link", "link", std::string(EndLink::defaultTitle(K::custom))},
  };
  return kinds;
}

const LinkKindInfo& linkKind(EndLink::Kind kind) {
  for (const auto& k : linkKinds()) {
    if (k.kind == kind) return k;
  }
  // A kind missing from the list gets the last entry, so the custom link has to stay last.
  return linkKinds().back();
}

// An empty address is one not filled in yet and gives no warning.
bool warnsLink(const EndLink& link) { return !link.url.empty() && !link.isValid(); }

}  // namespace qv::SceneRules
