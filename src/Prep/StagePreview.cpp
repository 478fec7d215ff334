/*
 * Draws still pictures of a planned talk without a live session. render builds one show from the
 * plan, settles layout and style, and has frame fill a StageFrame per chosen slide with invented
 * captions, questions, attendees and timer state. The stage canvas paints that frame into an
 * image, which is returned as PNG bytes with a label. install hands render to PrepService and
 * supplies the app style that render falls back on when the plan names none.
 */
#include "Prep/StagePreview.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <set>

#include "Prep/PhoneJoinPreview.h"
#include "Prep/PlanStage.h"
#include "Shared/Language/Lang.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageImages.h"
#include "Stage/StageSample.h"
#include "UI/Style/AppearanceSettings.h"

namespace qv::StagePreview {

namespace {

constexpr const char* joinHost = "quorvella.app";
constexpr const char* dot = " · ";

// The two enumerations share names that don't correspond: the app's native style maps to the
// studio look, while the app's studio style maps to glass. Go by this table, never by equal names.
// The final return is reached only by a value outside the enumeration.
StageLook appLook(style::AppStyleID s) {
  switch (s) {
    case style::AppStyleID::signal: return StageLook::signal;
    case style::AppStyleID::native: return StageLook::studio;
    case style::AppStyleID::studio: return StageLook::glass;
    case style::AppStyleID::aurora: return StageLook::aurora;
    case style::AppStyleID::editorial: return StageLook::paper;
  }
  return StageLook::studio;
}

// Changes only an ASCII a to z in the first byte. A name that starts with a multi-byte UTF-8
// letter is returned as it is, so no character is cut apart.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

}  // namespace

std::string styleName(style::AppStyleID s) {
  switch (s) {
    case style::AppStyleID::signal: return "Signal";
    case style::AppStyleID::native: return "Native";
    case style::AppStyleID::studio: return "Studio";
    case style::AppStyleID::aurora: return "Aurora";
    case style::AppStyleID::editorial: return "Editorial";
  }
  return "Native";
}

// The returned string is a container for raw bytes and can hold zeros, so it is built with an
// explicit size. render takes an empty result as the sign to leave the picture out.
std::string pngData(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<int> slideChoice(const std::vector<int>& requested, std::size_t deckSlides) {
  const int n = static_cast<int>(deckSlides);
  std::vector<int> wanted = requested;
  // With no request, the first and the middle slide are shown: a deck of 10 gives 1 and 5. Raising
  // n to at least 2 keeps the middle from becoming 0, so an empty deck gives 1 and 1, which the
  // loop reduces to a single 1.
  if (wanted.empty()) wanted = {1, std::max(n, 2) / 2};
  std::vector<int> out;
  for (int k : wanted) {
    // Out-of-range numbers move to the nearest slide instead of being dropped. In a deck of 5, a
    // request for 0, 3, 99 and 3 gives 1, 3 and 5. The order of the request is kept.
    k = std::clamp(k, 1, std::max(n, 1));
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

// Turns a planned poll into an open one with made-up votes. The ids "o0", "o1" and so on link each
// option to its result, so both lists are filled in the same pass. Three options get 3, 5 and 7
// votes, so no two are level. A kind that isn't recognised is treated as single choice, and a poll
// without options gets two empty lists.
std::pair<PollFull, PollTally> samplePoll(const TalkPlan::PollPlan& p) {
  PollFull poll;
  poll.id = "preview";
  poll.type = p.kind == "multi" ? PollKind::multi
              : p.kind == "scale" ? PollKind::scale
              : p.kind == "wordcloud" ? PollKind::wordcloud
                                      : PollKind::single;
  poll.question = {{"en", p.question}};
  poll.state = "open";
  PollTally tally;
  tally.id = "preview";
  tally.state = "open";
  tally.total = 17;
  const auto options = p.options.value_or(std::vector<std::string>{});
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string id = "o" + std::to_string(i);
    poll.options.push_back({id, {{"en", options[i]}}});
    tally.results.push_back({id, std::nullopt, static_cast<std::int64_t>(3 + 2 * i)});
  }
  return {poll, tally};
}

StageFrame frame(const StageShow& show, const TalkPlan& plan, const DeckPair& deck, std::int64_t slide,
                 style::AppStyleID s, Instant now) {
  StageInputs in;
  // Stays null without a deck or when the slide number is outside it. Everything below that needs
  // slide content tests this pointer, and a non-null value also proves that deck holds a value.
  const Slide* current = nullptr;
  if (deck) {
    in.deck = deck->first;
    in.deckFolder = deck->second;
    in.position = {slide, 0};
    if (slide >= 0 && slide < static_cast<std::int64_t>(deck->first.slides.size()))
      current = &deck->first.slides[static_cast<std::size_t>(slide)];
  }
  const std::string spoken = plan.languages && plan.languages->spoken ? *plan.languages->spoken : "en_US";
  in.presenterLang = Lang::fromSpeechLocale(spoken);

  StageCaption caption;
  caption.id = 1;
  caption.final = true;
  std::optional<std::string> line;
  if (current) {
    std::size_t start = 0;
    const std::string& text = current->text;
    // Finds the first non-empty line of the slide's text for the caption. For "\nHello\nWorld" the
    // first pass finds an empty line at 0, the second takes positions 1 to 6, "Hello". The min
    // turns "no newline found" into the end of the text, and stepping past that end stops the
    // loop. Without such a line the talk title is used, then a fixed greeting.
    while (start <= text.size() && !line) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (end > start) line = text.substr(start, end - start);
      start = end + 1;
    }
  }
  if (!line && plan.talk && plan.talk->title) line = *plan.talk->title;
  caption.text = line.value_or("Welcome, everyone");
  if (plan.stage && plan.stage->captionAlsoLanguages)
    for (const auto& code : *plan.stage->captionAlsoLanguages)
      caption.translations[Lang::norm(code)] = "(" + capitalised(Lang::displayName(code)) + " translation appears here live)";
  in.captions = {caption};
  in.questions = StageSample::questions();
  const std::string meetup = plan.talk && plan.talk->meetupName ? *plan.talk->meetupName : "your-meetup";
  in.joinURL = std::string("https://") + joinHost + "/m/" + meetup;
  in.attendees = 42;
  in.timer = TalkTimer();
  // Question time, kind "qa", is not a talk section and is left out. If nothing else remains, the
  // timer keeps the sections it was constructed with instead of getting an empty list.
  if (plan.timer && plan.timer->segments) {
    std::vector<TalkTimer::Section> sections;
    for (const auto& seg : *plan.timer->segments)
      if (seg.kind != "qa") sections.emplace_back(seg.name, seg.minutes);
    if (!sections.empty()) in.timer.sections = std::move(sections);
  }
  // Places the preview one minute into the first section, with talk and section started at the
  // same moment, so the timer is shown running.
  if (!in.timer.sections.empty()) {
    in.timer.index = 0;
    in.timer.talkStart = addSeconds(now, -60);
    in.timer.sectionStart = addSeconds(now, -60);
  }
  in.presenterName = plan.talk && plan.talk->presenter ? *plan.talk->presenter : "";
  in.talkTitle = plan.talk && plan.talk->title ? *plan.talk->title : "";
  in.appLook = appLook(s);

  StageFrame f;
  f.seq = 1;
  f.time = now;
  f.show = show;
  f.inputs = in;
  // Structured content is preferred over a picture. Otherwise the slide's first frame is loaded;
  // if its path doesn't resolve or the image doesn't load, the slide content is simply left unset
  // and the rest of the frame is still drawn.
  if (current) {
    if (current->showsStructured() && current->structured) {
      f.slide = StageSlideContent::Structured{*current->structured, current->structured->builds(), deck->second, nullptr};
    } else if (!current->frames.empty()) {
      if (const auto path = DeckFolder::resolve(deck->second, current->frames[0].path))
        if (auto image = StageImages::load(*path, 1920)) f.slide = StageSlideContent::Image{image};
    }
  }
  f.qr = StageImages::qr(*in.joinURL, 1024);
  // The lower third began 2 seconds ago and ends in 6, so the drawn moment lies inside its time
  // span. render does the same for the blurb.
  if (show.overlays.lowerThird) f.lowerThird = StageLowerThird{addSeconds(now, -2), addSeconds(now, 6)};
  return f;
}

std::vector<PreviewImage> render(const TalkPlan& plan, const DeckPair& deck, const std::vector<int>& slides, int width,
                                 bool phone, bool blurb) {
  // Taken once and passed to every frame, so all pictures of one call show the same moment.
  const Instant now = systemNow();
  const std::string title = plan.talk ? plan.talk->title.value_or("Talk") : "Talk";
  StageShow show = StageTemplates::newShow(title, 16.0 / 9.0, now);
  show.look = StageLook::matchApp;
  PlanStage::configure(show, plan, std::nullopt);

  const std::string templateID = plan.stage && plan.stage->template_ ? *plan.stage->template_ : "slide-captions";
  const std::string styleText = plan.stage && plan.stage->style ? *plan.stage->style : "";
  // An empty or unknown style name falls back to the presenter's app style. value_or evaluates its
  // argument either way, so appStyle is called even when the plan names a style.
  const style::AppStyleID s = style::styleIDFromRaw(styleText).value_or(PrepService::appStyle());

  // The plan's template comes first, then the show's default layout. With neither there is nothing
  // to draw on, and the phone picture is skipped as well.
  const StageLayout* layout = show.layout(PlanStage::layoutID(show, templateID));
  if (!layout) layout = show.defaultLayout();
  if (!layout) return {};

  // The fraction is cut off: a width of 1280 gives 720, a width of 1000 gives 562.
  const int height = static_cast<int>(static_cast<double>(width) * 9.0 / 16.0);
  const std::size_t n = deck ? deck->first.slides.size() : 0;
  std::vector<PreviewImage> out;
  // k counts from 1 for the label, while frame counts from 0. Without a deck each request is
  // clamped to 1, so there is at most one projector picture, labelled "slide 1 (no deck yet)".
  for (int k : slideChoice(slides, n)) {
    StageFrame f = frame(show, plan, deck, k - 1, s, now);
    if (blurb) f.runtime.blurb = StageBlurb{std::nullopt, addSeconds(f.time, -2), addSeconds(f.time, 8)};
    // Only this layout gets sample votes, and only from the plan's first poll.
    if (layout->templateKey == "poll-focus" && plan.polls && !plan.polls->empty()) {
      const auto& first = plan.polls->front();
      auto [poll, tally] = samplePoll(first);
      f.inputs.poll = poll;
      f.inputs.tally = tally;
      f.inputs.pollOpen = true;
      f.inputs.pollRemaining = first.autoCloseSeconds.value_or(0);
    }
    const QImage image = StageCanvas::render(f, *layout, StageSize{double(width), double(height)},
                                             StagePurpose::projector, SafeArea::uniform(0.05), false);
    std::string png = pngData(image);
    // A picture that fails to encode is skipped and the others go on, so the result can be shorter
    // than the list of slides. Callers should go by the label, not by the position.
    if (png.empty()) continue;
    std::string label = std::string("Projector") + dot + layout->name + dot + styleName(s) + dot + "slide " +
                        std::to_string(k) + (n > 0 ? " of " + std::to_string(n) : std::string(" (no deck yet)"));
    out.push_back({std::move(label), std::move(png)});
  }
  if (phone) {
    std::string png = pngData(PhoneJoinPreview::render(plan, s));
    if (!png.empty()) out.push_back({std::string("Attendee phone") + dot + "join view" + dot + styleName(s), std::move(png)});
  }
  return out;
}

// Both statics are set up on the first call only. A later call registers the functions again but
// doesn't add a second connection.
void install() {
  PrepService::setDefaultRenderPreview(&render);
  // A copy the settings keep current, so previews drawn on a worker read the style without racing them.
  static std::atomic<style::AppStyleID> current{style::AppearanceSettings::shared().stored().style};
  static const QMetaObject::Connection follows =
      QObject::connect(&style::AppearanceSettings::shared(), &style::AppearanceSettings::storedChanged,
                       &style::AppearanceSettings::shared(),
                       [] { current.store(style::AppearanceSettings::shared().stored().style); });
  PrepService::setAppStyle([] { return current.load(); });
}

}  // namespace qv::StagePreview
