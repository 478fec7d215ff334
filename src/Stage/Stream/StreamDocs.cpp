/*
 * Turns a stage show and its live inputs into two documents: a layout document with theme, layouts
 * and scene texts, and a state document with captions, questions, poll and timer, its texts
 * repeated for each language. layouts() picks at most one full and one overlay layout, layoutDoc()
 * stores them by mode, and layoutList() returns them in the form stateDoc() and languages() take.
 * Nothing here keeps state between calls: the time comes in as `now`, and images are encoded
 * through the caller's callbacks.
 */
#include "Stage/Stream/StreamDocs.h"

#include <algorithm>
#include <cmath>

#include "Shared/Language/Lang.h"
#include "Shared/PollMath.h"
#include "Shared/Stage/StageGeometry.h"
#include "Shared/Stage/StageScenes.h"
#include "Stage/StageCanvasRules.h"

namespace qv::StreamDocs {

using LayoutDoc = StageStreamLayoutDoc;
using StateDoc = StageStreamStateDoc;

// The full picture prefers an opaque layout: the output's own, then the default stream layout,
// then the first one made for streams. The overlay is the output's layout if transparent, else the
// first transparent stream layout. With an output on transparent A and an opaque default B, full
// is B and overlay is A.
Layouts layouts(const StageShow& show, const StageOutputConfig* output) {
  std::vector<const StageLayout*> stream;
  for (const auto& l : show.layouts) {
    if (l.purpose == StagePurpose::stream) stream.push_back(&l);
  }
  const StageLayout* primary = output ? show.layout(output->layoutID) : nullptr;
  std::vector<const StageLayout*> candidates;
  if (primary) candidates.push_back(primary);
  if (const StageLayout* d = show.layout(show.defaultStreamLayoutID)) candidates.push_back(d);

  Layouts out;
  auto opaque = [](const StageLayout* l) { return !l->transparent; };
  if (auto it = std::find_if(candidates.begin(), candidates.end(), opaque); it != candidates.end()) {
    out.full = **it;
  } else if (auto s = std::find_if(stream.begin(), stream.end(), opaque); s != stream.end()) {
    out.full = **s;
  } else if (const StageLayout* d = show.defaultLayout()) {
    // The last resort is taken without a test for transparency, so `full` is empty only if the
    // show has no default layout either.
    out.full = *d;
  }
  if (primary && primary->transparent) {
    out.overlay = *primary;
  } else if (auto s = std::find_if(stream.begin(), stream.end(), [](const StageLayout* l) { return l->transparent; });
             s != stream.end()) {
    out.overlay = **s;
  }
  return out;
}

// An absolute path stands as it is and a relative one needs the folder: "img/end.png" in "/show"
// gives "/show/img/end.png". Whether the file exists isn't checked here.
std::optional<std::filesystem::path> endImagePath(const std::string& path,
                                                  const std::optional<std::filesystem::path>& folder) {
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return std::filesystem::path(path);
  if (!folder) return std::nullopt;
  return *folder / path;
}

std::string languageName(const std::string& code) {
  std::string name = Lang::displayName(code, code);
  // Getting the code itself back means no name was found, so the one-argument lookup is tried.
  if (name == code) name = Lang::displayName(code);
  // Only an ASCII first letter is raised, as "français" to "Français". A name that starts with a
  // multi-byte UTF-8 character is left alone, since changing one byte would corrupt it.
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 32);
  return name;
}

LayoutDoc::Scenes scenesDoc(const StageShow& show, const std::optional<std::filesystem::path>& folder,
                            const std::vector<std::string>& langs, const Images& images) {
  const StageScenesConfig& config = show.scenes;
  LayoutDoc::Scenes scenes;
  scenes.joinHeadline = config.joinHeadline;
  scenes.qaTitle = config.qaTitle;
  scenes.qaShowsJoin = config.qaShowsJoin;
  for (const auto& code : langs) scenes.languages.push_back({code, languageName(code)});

  const EndScreen& end = config.end;
  LayoutDoc::Scenes::End& e = scenes.end;
  e.mode = end.mode == EndScreen::Mode::image ? "image" : "designed";
  e.title = end.title;
  e.subtitle = end.subtitle;
  e.linksOverImage = end.linksOverImage;
  e.imageFit = end.imageFit == ElementStyle::Fit::fill ? "fill" : "fit";
  for (const auto& link : end.shownLinks()) {
    LayoutDoc::Scenes::Link l;
    l.kind = std::string(rawText(link.kind));
    l.title = link.title();
    l.url = link.url;
    l.shortForm = link.shortForm();
    // The callbacks in `images` may be empty; the link then goes out without its picture.
    if (link.qr && images.qrPNG) l.png = images.qrPNG(link.url);
    e.links.push_back(std::move(l));
  }
  // The image needs image mode, a path that resolves and a callback. If one is lacking, e.image
  // stays unset although the mode may still say "image".
  if (end.mode == EndScreen::Mode::image && end.imagePath && images.endImageJPEG) {
    if (auto file = endImagePath(*end.imagePath, folder)) e.image = images.endImageJPEG(*file, endImageBudget);
  }
  return scenes;
}

LayoutDoc layoutDoc(const StageShow& show, const StageOutputConfig* output, const std::string& presenterLang,
                    const std::optional<std::filesystem::path>& folder, const std::vector<std::string>& roomLangs,
                    const Images& images) {
  LayoutDoc doc;
  // Without an output the document keeps its default size and safe area.
  if (output) {
    doc.width = output->width;
    doc.height = output->height;
    doc.safe = output->safeArea;
  }
  const SeriesBranding& b = show.branding;
  doc.theme = {b.background, b.text, b.accent, b.primary, b.warm};
  doc.seriesName = b.seriesName;
  doc.sponsorLabel = b.sponsorLabel;
  doc.sponsorCount = static_cast<std::int64_t>(b.sponsorLogos.size());
  doc.language = show.language.value_or(presenterLang);
  doc.presenterLang = presenterLang;
  doc.publicTimer = show.publicTimer;
  Layouts chosen = layouts(show, output);
  // A mode without a layout gets no key at all, so readers must test for it.
  if (chosen.full) doc.layouts.emplace(std::string(rawText(StreamMode::full)), std::move(*chosen.full));
  if (chosen.overlay) doc.layouts.emplace(std::string(rawText(StreamMode::overlay)), std::move(*chosen.overlay));

  // The presenter's language comes first and isn't repeated: "en" with a room of de, en, fr gives
  // en, de, fr.
  std::vector<std::string> langs{presenterLang};
  for (const auto& code : roomLangs) {
    if (code != presenterLang) langs.push_back(code);
  }
  doc.scenes = scenesDoc(show, folder, langs, images);
  return doc;
}

// Collects languages in order of importance without duplicates. A show in de with a zone in fr,
// presenter en and a room of en, es gives de, fr, en, es.
std::vector<std::string> languages(const StageShow& show, const std::vector<StageLayout>& layouts,
                                   const std::string& presenterLang, const std::vector<std::string>& room) {
  std::vector<std::string> out;
  auto add = [&](const std::string& code) {
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  };
  add(show.language.value_or(presenterLang));
  for (const auto& layout : layouts) {
    for (const auto& zone : layout.zones) {
      if (zone.style.language) add(*zone.style.language);
    }
  }
  add(presenterLang);
  for (const auto& code : room) add(code);
  // The cut is made at the end of the list, so the room's languages are the first to go.
  if (out.size() > 8) out.resize(8);
  return out;
}

namespace {

// Halves away from zero, as std::round does.
double whole(double seconds) { return std::round(seconds); }

StateDoc::Question entry(const QuestionFull& q, std::string text) {
  StateDoc::Question e;
  e.id = q.id;
  e.text = std::move(text);
  // For an anonymous question the real name and colour never enter the document; an unset flag
  // counts as not anonymous.
  if (q.anonymous.value_or(false)) {
    e.author = "Anonymous";
    e.color = "#8a9bb8";
  } else {
    e.author = q.author.displayName();
    e.color = q.author.color;
  }
  e.likes = q.likes;
  e.pinned = q.pinned;
  e.answered = q.answered;
  return e;
}

// A missing translation falls back to the original, so a question always has an entry in each
// language.
std::string textIn(const QuestionFull& q, const std::string& lang) {
  if (lang == q.originalLang) return q.original;
  if (auto it = q.texts.find(lang); it != q.texts.end()) return it->second;
  return q.original;
}

std::string captionIn(const StageCaption& c, const std::string& lang, const std::string& presenterLang) {
  // c.text serves the presenter's language, and any other until its translation is there.
  if (lang == presenterLang || c.translations.empty()) return c.text;
  if (auto it = c.translations.find(lang); it != c.translations.end()) return it->second;
  return c.text;
}

std::optional<StateDoc::Timer> timerOf(const StageInputs& inputs, Instant now) {
  const TalkTimer& t = inputs.timer;
  // No timer at all is returned while the talk isn't running, so `running` is true in each timer
  // sent.
  if (!t.isRunning()) return std::nullopt;
  StateDoc::Timer timer;
  if (t.isQA()) {
    timer.label = "Q&A";
  } else if (const auto* section = t.currentSection()) {
    timer.label = section->name;
  }
  timer.remaining = whole(t.remaining(now));
  timer.running = true;
  switch (t.phase(now)) {
    case TalkTimer::Phase::red: timer.color = "red"; break;
    case TalkTimer::Phase::amber: timer.color = "amber"; break;
    default: timer.color = "green"; break;
  }
  // Tested on the rounded value so that sign and flag agree: -0.4 s rounds to zero and isn't
  // overtime, -0.5 s rounds to -1 and is.
  timer.overtime = timer.remaining < 0;
  return timer;
}

}  // namespace

// Builds one complete snapshot. The texts are made once for each language, while timer, visibility
// and scene are shared by them all.
StateDoc stateDoc(const StageShow& show, const StageInputs& inputs, const StageRuntime& runtime,
                  const QuestionFull* blurb, Instant now, const std::vector<StageLayout>& layouts,
                  const std::optional<std::string>& qrPNG, const std::vector<std::string>& roomLangs) {
  StateDoc doc;
  const auto& captions = inputs.captions;
  // Keeps the last four captions: with six, it starts at index 2. The test comes first because an
  // unsigned subtraction would wrap with fewer than four.
  const std::size_t firstCaption = captions.size() > 4 ? captions.size() - 4 : 0;
  // These point into inputs.questions, which must stay unchanged until the loop over languages
  // ends.
  std::vector<const QuestionFull*> open;
  for (const auto& q : inputs.questions) {
    // The inputs already leave hidden, pending and merged ones out; the document never shows them.
    if (q.hidden || q.pending.value_or(false) || q.mergedInto) continue;
    // An answered question stays only while pinned. The first eight that qualify are taken, in the
    // order of the inputs.
    if (q.pinned || !q.answered) open.push_back(&q);
    if (open.size() == 8) break;
  }
  const bool onWall = runtime.scene == StageScene::qa;

  for (const auto& lang : languages(show, layouts, inputs.presenterLang, roomLangs)) {
    StateDoc::Localized entryFor;
    for (std::size_t i = firstCaption; i < captions.size(); ++i) {
      entryFor.captions.push_back({captions[i].id, captionIn(captions[i], lang, inputs.presenterLang), captions[i].final});
    }
    for (const auto* q : open) entryFor.questions.push_back(entry(*q, textIn(*q, lang)));
    if (blurb) entryFor.blurb = entry(*blurb, textIn(*blurb, lang));
    if (inputs.poll) {
      const PollFull& poll = *inputs.poll;
      StateDoc::Poll p;
      p.id = poll.id;
      p.question = poll.questionText(lang);
      p.kind = std::string(toString(poll.type));
      p.open = inputs.pollOpen;
      p.total = inputs.tally ? inputs.tally->total : 0;
      // The time left is sent only for an open poll that has a limit, and never falls below zero.
      if (inputs.pollOpen && inputs.pollRemaining) p.remaining = std::max(0.0, whole(*inputs.pollRemaining));
      for (const auto& option : poll.options) p.options.push_back(poll.optionText(option.id, lang));
      // Results are withheld while voting is open; until then only the options and the total are
      // sent.
      if (!inputs.pollOpen) {
        for (const auto& row : PollMath::rows(poll, inputs.tally, lang, inputs.presenterWords, inputs.pollHidden)) {
          if (!row.hidden) p.rows.push_back({row.label, row.count, row.percent});
        }
      }
      entryFor.poll = std::move(p);
    }
    if (onWall) {
      std::vector<StateDoc::Question> wall;
      // The wall makes its own choice from all inputs with the show's qaCount; the limit of eight
      // above doesn't apply to it.
      for (const auto& q : SceneQuestions::wall(inputs.questions, lang, show.scenes.qaCount)) {
        wall.push_back(entry(q, SceneQuestions::text(q, lang)));
      }
      entryFor.wall = std::move(wall);
    }
    doc.langs.emplace(lang, std::move(entryFor));
  }

  // Rounded up, so 0.2 s left still shows 1 and zero appears only once the end is reached. Both
  // the question and its runtime entry are needed.
  if (blurb && runtime.blurb) doc.blurb = StateDoc::Blurb{std::max(0.0, std::ceil(secondsBetween(now, runtime.blurb->until)))};
  doc.timer = timerOf(inputs, now);
  if (inputs.joinURL) doc.qr = StateDoc::QR{*inputs.joinURL, StageCanvasRules::shortLink(*inputs.joinURL), qrPNG};
  for (const auto& layout : layouts) {
    for (const auto& zone : layout.zones) {
      // Keyed by zone id across all layouts; if two layouts share an id, the later one's value
      // stands.
      doc.visible[zone.id.string()] = runtime.isVisible(zone.element, zone.visible, now);
    }
  }
  if (runtime.blackout) doc.blackout = true;
  doc.attendees = inputs.attendees;
  // The slides scene is the unspoken default and leaves the field unset.
  if (runtime.scene != StageScene::slides) doc.scene = std::string(rawText(runtime.scene));
  std::string talk = inputs.talkTitle;
  // The separator appears only between two parts: "Intro" and "Speaker" give "Intro · Speaker", a
  // name alone stands by itself, and with neither doc.talk stays unset.
  if (!inputs.presenterName.empty()) talk += (talk.empty() ? "" : " · ") + inputs.presenterName;
  if (!talk.empty()) doc.talk = std::move(talk);
  return doc;
}

// Gives the pixel rectangles of slide and camera zones on a canvas of the given size; other zones
// are passed over. Fractions are cut off, not rounded, so x 12.9 becomes 12.
std::vector<GuideSlot> guideSlots(const StageLayout& layout, std::int64_t width, std::int64_t height,
                                  const SafeArea& safe) {
  std::vector<GuideSlot> out;
  const StageSize canvas{double(width), double(height)};
  for (const auto& zone : layout.zones) {
    if (zone.element != StageElement::slide && zone.element != StageElement::camera) continue;
    const StageRect r = StageGeometry::rect(zone, canvas, safe);
    out.push_back({zone.element == StageElement::slide ? "Slide" : "Camera", static_cast<std::int64_t>(std::trunc(r.x)),
                   static_cast<std::int64_t>(std::trunc(r.y)), static_cast<std::int64_t>(std::trunc(r.width)),
                   static_cast<std::int64_t>(std::trunc(r.height))});
  }
  return out;
}

// Produces, for example, "Slide: x 100, y 50, 1280×720".
std::string guideLine(const GuideSlot& s) {
  return s.title + ": x " + std::to_string(s.x) + ", y " + std::to_string(s.y) + ", " + std::to_string(s.width) +
         "\u00D7" + std::to_string(s.height);
}

// Returns copies without their mode keys, so the list stays valid after the document is gone.
std::vector<StageLayout> layoutList(const LayoutDoc& doc) {
  std::vector<StageLayout> out;
  for (const auto& [key, layout] : doc.layouts) out.push_back(layout);
  return out;
}

}  // namespace qv::StreamDocs
