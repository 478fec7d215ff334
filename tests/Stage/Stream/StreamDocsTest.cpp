/*
 * Checks how a show, its live inputs and its runtime state become the two documents behind the
 * stream page: one for layouts and end scenes, one for the changing state. Small builders make
 * layouts, outputs and questions with just the fields a case needs. State documents go through
 * build(), which always passes the same current time, so every countdown can be worked out by
 * hand. The remaining tests cover the choice of layouts, the language list and the pixel slots for
 * guides.
 */
#include <gtest/gtest.h>

#include "Stage/Stream/StreamDocs.h"

namespace qv {
namespace {

// The current time in every state document here. Timers, blurbs and flashes are set as offsets
// from it.
const Instant docsT0 = instantFromSecondsSince1970(1'700'000'000);

StageLayout layoutOf(std::string name, StagePurpose purpose, bool transparent) {
  StageLayout l;
  l.name = std::move(name);
  l.purpose = purpose;
  l.transparent = transparent;
  return l;
}

StageOutputConfig streamOutput(const std::optional<Uuid>& layout) {
  StageOutputConfig o;
  o.kind = StageOutputConfig::Kind::stream;
  o.layoutID = layout;
  return o;
}

// The text exists in English and Spanish only, so a request for any other language has to fall
// back to the original.
QuestionFull docsQuestion(std::string id, bool answered = false, bool pinned = false) {
  QuestionFull q;
  q.id = std::move(id);
  q.original = "Why?";
  q.originalLang = "en";
  q.texts["es"] = "¿Por qué?";
  q.author.name = "Ana";
  q.author.color = "#123456";
  q.answered = answered;
  q.pinned = pinned;
  return q;
}

StageStreamStateDoc build(const StageShow& show, const StageInputs& inputs, const StageRuntime& runtime = {},
                          const QuestionFull* blurb = nullptr, const std::vector<StageLayout>& layouts = {},
                          const std::vector<std::string>& room = {}) {
  return StreamDocs::stateDoc(show, inputs, runtime, blurb, docsT0, layouts, std::nullopt, room);
}

// The cases share one show and run in order. Each sets its own layouts, but the default stream
// layout, once reset in the second case, stays unset in those that follow.
TEST(StreamDocsTest, LayoutChoice) {
  StageShow show;
  StageLayout projector = layoutOf("Projector", StagePurpose::projector, false);
  StageLayout opaque = layoutOf("Stream", StagePurpose::stream, false);
  StageLayout clear = layoutOf("Overlay", StagePurpose::stream, true);
  StageLayout clearProjector = layoutOf("Clear projector", StagePurpose::projector, true);

  {
    SCOPED_TRACE("transparent output layout, opaque default stream layout");
    show.layouts = {projector, opaque, clearProjector};
    show.defaultStreamLayoutID = opaque.id;
    // The output's transparent layout becomes the overlay although its purpose is projector. The
    // full page can't use it and takes the default stream layout.
    const auto output = streamOutput(clearProjector.id);
    const auto chosen = StreamDocs::layouts(show, &output);
    EXPECT_EQ(chosen.full->id, opaque.id);
    EXPECT_EQ(chosen.overlay->id, clearProjector.id);
  }
  {
    SCOPED_TRACE("opaque output layout, no transparent stream layout");
    show.layouts = {projector, opaque, clearProjector};
    show.defaultStreamLayoutID.reset();
    // The show still holds a transparent layout, but its purpose is projector and no output
    // selects it, so the overlay stays empty.
    const auto output = streamOutput(opaque.id);
    const auto chosen = StreamDocs::layouts(show, &output);
    EXPECT_EQ(chosen.full->id, opaque.id);
    EXPECT_FALSE(chosen.overlay);
  }
  {
    SCOPED_TRACE("no output, no stream layouts: the show's default layout");
    show.layouts = {projector};
    const auto chosen = StreamDocs::layouts(show, nullptr);
    EXPECT_EQ(chosen.full->id, projector.id);
    EXPECT_FALSE(chosen.overlay);
  }
  {
    SCOPED_TRACE("first transparent stream layout for the overlay");
    show.layouts = {projector, clear};
    const auto chosen = StreamDocs::layouts(show, nullptr);
    EXPECT_EQ(chosen.overlay->id, clear.id);
  }
}

TEST(StreamDocsTest, LayoutDocumentWithoutAStreamOutputAndItsScenes) {
  StageShow show;
  show.layouts = {layoutOf("Projector", StagePurpose::projector, false)};
  show.branding.sponsorLogos = {"a.png", "b.png"};
  EndLink link;
  link.kind = EndLink::Kind::website;
  link.url = "https://www.example.org/";
  link.qr = false;
  EndLink qrLink = link;
  // The two links differ only in this flag, which alone decides whether a QR picture is made.
  qrLink.qr = true;
  show.scenes.end.links = {link, qrLink};
  show.scenes.end.mode = EndScreen::Mode::image;
  show.scenes.end.imagePath = "end.jpg";  // relative, and no show folder

  int endImageCalls = 0;
  StreamDocs::Images images;
  images.qrPNG = [](const std::string& text) { return "data:image/png;base64,QR:" + text; };
  images.endImageJPEG = [&](const std::filesystem::path&, std::size_t) {
    ++endImageCalls;
    return std::optional<std::string>("data:image/jpeg;base64,x");
  };
  // The repeated "en" must be listed once, which leaves two languages. With no stream output the
  // document falls back to 1920 by 1080 with a 5 percent safe area.
  const auto doc = StreamDocs::layoutDoc(show, nullptr, "en", std::nullopt, {"en", "es", "en"}, images);
  EXPECT_EQ(doc.width, 1920);
  EXPECT_EQ(doc.height, 1080);
  EXPECT_EQ(doc.safe, SafeArea::uniform(0.05));
  EXPECT_EQ(doc.sponsorCount, 2);
  EXPECT_EQ(doc.language, "en");
  ASSERT_EQ(doc.layouts.size(), 1u);
  // The only layout is opaque, so there is a full entry and no overlay entry.
  EXPECT_TRUE(doc.layouts.count("full"));
  ASSERT_TRUE(doc.scenes);
  ASSERT_EQ(doc.scenes->languages.size(), 2u);
  EXPECT_EQ(doc.scenes->languages[0].code, "en");
  EXPECT_EQ(doc.scenes->languages[0].name, "English");
  EXPECT_EQ(doc.scenes->languages[1].name.substr(0, 2), "Es");  // "Español"
  EXPECT_EQ(doc.scenes->end.mode, "image");
  EXPECT_FALSE(doc.scenes->end.image);
  // A relative path can't be resolved without the show folder, so the loader isn't even called.
  // The mode stays "image" all the same.
  EXPECT_EQ(endImageCalls, 0);
  ASSERT_EQ(doc.scenes->end.links.size(), 2u);
  EXPECT_FALSE(doc.scenes->end.links[0].png);
  EXPECT_EQ(doc.scenes->end.links[1].png, "data:image/png;base64,QR:https://www.example.org/");
  EXPECT_EQ(doc.scenes->end.links[0].shortForm, "example.org");

  const auto inFolder = StreamDocs::layoutDoc(show, nullptr, "en", std::filesystem::path("/shows/a"), {}, images);
  EXPECT_EQ(inFolder.scenes->end.image, "data:image/jpeg;base64,x");
  // An absolute path needs no show folder.
  EXPECT_EQ(StreamDocs::endImagePath("/abs/e.png", std::nullopt), std::filesystem::path("/abs/e.png"));
  // A code with no known language name is shown as itself, with a capital first letter.
  EXPECT_EQ(StreamDocs::languageName("qqx"), "Qqx");
}

TEST(StreamDocsTest, LanguagesInOrderCutToEight) {
  StageShow show;
  StageLayout layout;
  StageZone zone;
  zone.style.language = "fr";
  layout.zones = {zone};
  EXPECT_EQ(StreamDocs::languages(show, {layout}, "en", {"de"}), (std::vector<std::string>{"en", "fr", "de"}));
  show.language = "it";
  // Ten different codes go in: the show's "it", the zone's "fr", the "en" passed in and seven from
  // the room. The list keeps that order and stops after eight, so "zh" and "ar" are dropped.
  const auto nine = StreamDocs::languages(show, {layout}, "en", {"de", "es", "pt", "ja", "ko", "zh", "ar"});
  EXPECT_EQ(nine, (std::vector<std::string>{"it", "fr", "en", "de", "es", "pt", "ja", "ko"}));
}

TEST(StreamDocsTest, CountDownsRoundEachTheirOwnWay) {
  StageShow show;
  StageInputs inputs;
  inputs.timer.sections = {TalkTimer::Section("Intro", 1)};
  inputs.timer.index = 0;
  inputs.timer.talkStart = addSeconds(docsT0, -67.4);
  // 60 − 67.4 leaves −7.4 seconds, which is shown as −7.
  inputs.timer.sectionStart = addSeconds(docsT0, -67.4);  // 7.4 s over a one-minute section
  PollFull poll;
  poll.id = "p1";
  inputs.poll = poll;
  inputs.pollOpen = true;
  inputs.pollRemaining = 2.5;
  QuestionFull popped = docsQuestion("q1");
  StageRuntime runtime;
  // 2.1 seconds left show as 3. A blurb rounds up, so it doesn't read 0 while it is still on
  // screen.
  runtime.blurb = StageBlurb{std::string("q1"), docsT0, addSeconds(docsT0, 2.1)};

  auto doc = build(show, inputs, runtime, &popped);
  ASSERT_TRUE(doc.timer);
  EXPECT_EQ(doc.timer->remaining, -7);
  EXPECT_TRUE(doc.timer->overtime);
  EXPECT_EQ(doc.timer->color, "red");
  EXPECT_EQ(doc.timer->label, "Intro");
  ASSERT_TRUE(doc.blurb);
  EXPECT_EQ(doc.blurb->remaining, 3);
  EXPECT_EQ(doc.langs.at("en").poll->remaining, 3);
  EXPECT_TRUE(doc.langs.at("en").poll->rows.empty());

  // 60 − 89.6 is −29.6, shown as −30. Together with −7.4 giving −7 this pins the timer to the
  // nearest second: rounding up would give −29 here, and rounding down −8 there.
  inputs.timer.sectionStart = addSeconds(docsT0, -89.6);
  // Unlike the timer, the poll and the blurb stop at 0 and never show a negative time.
  inputs.pollRemaining = -1.2;
  runtime.blurb->until = addSeconds(docsT0, -3);
  doc = build(show, inputs, runtime, &popped);
  EXPECT_EQ(doc.timer->remaining, -30);
  EXPECT_EQ(doc.langs.at("en").poll->remaining, 0);
  EXPECT_EQ(doc.blurb->remaining, 0);

  // A closed poll stays in the document but loses its countdown, even though pollRemaining is
  // still set. The blurb goes because this call passes no runtime state.
  inputs.pollOpen = false;
  doc = build(show, inputs);
  EXPECT_FALSE(doc.langs.at("en").poll->remaining);
  EXPECT_FALSE(doc.blurb);
}

TEST(StreamDocsTest, QuestionsAndCaptionsPerLanguage) {
  StageShow show;
  StageInputs inputs;
  inputs.presenterLang = "en";
  QuestionFull anonymous = docsQuestion("anon");
  anonymous.anonymous = true;
  QuestionFull blank = docsQuestion("blank");
  blank.author.name = "  ";
  // Of the thirteen questions the hidden one and the one answered without a pin are left out.
  // Eleven remain, cut to the first eight in list order; a pin keeps an answered question in but
  // doesn't move it up.
  inputs.questions = {anonymous, blank, docsQuestion("answered", true), docsQuestion("answeredPinned", true, true)};
  QuestionFull hidden = docsQuestion("hidden");
  hidden.hidden = true;
  inputs.questions.push_back(hidden);
  for (int i = 0; i < 8; ++i) inputs.questions.push_back(docsQuestion("more" + std::to_string(i)));
  for (int i = 0; i < 6; ++i) {
    StageCaption c;
    c.id = i;
    c.text = "line " + std::to_string(i);
    // Only the last of the six captions has a translation. The document keeps the newest four, ids
    // 2 to 5, so the Spanish list starts with untranslated lines and ends with a Spanish one.
    if (i == 5) c.translations["es"] = "línea 5";
    inputs.captions.push_back(c);
  }
  const auto doc = build(show, inputs, {}, nullptr, {}, {"es", "fr"});
  ASSERT_EQ(doc.langs.size(), 3u);
  const auto& en = doc.langs.at("en");
  ASSERT_EQ(en.questions.size(), 8u);
  EXPECT_EQ(en.questions[0].author, "Anonymous");
  // An anonymous question loses the author's colour as well as the name. A blank name becomes
  // "Guest" but keeps its colour.
  EXPECT_EQ(en.questions[0].color, "#8a9bb8");
  EXPECT_EQ(en.questions[1].author, "Guest");
  EXPECT_EQ(en.questions[1].color, "#123456");
  EXPECT_EQ(en.questions[2].id, "answeredPinned");
  EXPECT_EQ(doc.langs.at("es").questions[0].text, "¿Por qué?");
  EXPECT_EQ(doc.langs.at("fr").questions[0].text, "Why?");
  ASSERT_EQ(en.captions.size(), 4u);
  EXPECT_EQ(en.captions.front().id, 2);
  EXPECT_EQ(doc.langs.at("es").captions.back().text, "línea 5");
  EXPECT_EQ(doc.langs.at("es").captions.front().text, "line 2");
  // The question wall is filled only for the Q&A scene, and no scene is set here.
  EXPECT_FALSE(en.wall);
  EXPECT_FALSE(doc.scene);
}

TEST(StreamDocsTest, VisibilitySceneBlackoutAndTalkLine) {
  StageShow show;
  StageLayout layout;
  StageZone timer;
  timer.element = StageElement::timer;
  StageZone blurb;
  blurb.element = StageElement::qaBlurb;
  StageZone hiddenCaptions;
  hiddenCaptions.element = StageElement::captions;
  hiddenCaptions.visible = false;
  layout.zones = {timer, blurb, hiddenCaptions};
  StageRuntime runtime;
  runtime.visibility[StageElement::timer] = false;
  // The flash runs for five more seconds and wins over the switched-off timer, so its zone counts
  // as visible.
  runtime.flashes[StageElement::timer] = addSeconds(docsT0, 5);
  // This blurb ended a second ago, so its zone is hidden although nothing switched it off.
  runtime.blurb = StageBlurb{std::nullopt, addSeconds(docsT0, -10), addSeconds(docsT0, -1)};
  runtime.blackout = true;
  runtime.scene = StageScene::qa;
  StageInputs inputs;
  inputs.talkTitle = "Talk";
  inputs.presenterName = "Ana";
  inputs.joinURL = "https://www.r.example/m/talk";
  inputs.questions = {docsQuestion("q1")};
  const auto doc = build(show, inputs, runtime, nullptr, {layout});
  EXPECT_TRUE(doc.visible.at(timer.id.string()));
  EXPECT_FALSE(doc.visible.at(blurb.id.string()));
  EXPECT_FALSE(doc.visible.at(hiddenCaptions.id.string()));
  EXPECT_EQ(doc.blackout, true);
  EXPECT_EQ(doc.scene, "qa");
  ASSERT_TRUE(doc.langs.at("en").wall);
  EXPECT_EQ(doc.langs.at("en").wall->size(), 1u);
  EXPECT_EQ(doc.talk, "Talk · Ana");
  ASSERT_TRUE(doc.qr);
  EXPECT_EQ(doc.qr->shortForm, "r.example/m/talk");
  EXPECT_FALSE(doc.qr->png);

  inputs.talkTitle.clear();
  inputs.presenterName.clear();
  // With neither title nor presenter the talk line is absent, not an empty text. Blackout is
  // likewise left out when it is off.
  EXPECT_FALSE(build(show, inputs).talk);
  EXPECT_FALSE(build(show, inputs).blackout);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The slide is measured inside the safe area: 96 + 0.1 × 1728 = 268.8 is listed as 268, and 54 +
// 0.2 × 972 = 248.4 as 248. Its size is expected one pixel under the exact 864 by 486. The camera
// bleeds, so it is measured on the whole canvas: 0.25 × 1920 = 480. It is listed although not
// visible, while captions get no slot.
TEST(StreamDocsTest, GuideSlotsInWholePixels) {
  StageLayout layout;
  StageZone slide;
  slide.element = StageElement::slide;
  slide.frame = {0.1, 0.2, 0.5, 0.5};
  StageZone captions;
  captions.element = StageElement::captions;
  StageZone camera;
  camera.element = StageElement::camera;
  camera.frame = {0.25, 0.25, 0.5, 0.5};
  camera.bleed = true;
  camera.visible = false;
  layout.zones = {slide, captions, camera};
  const auto found = StreamDocs::guideSlots(layout, 1920, 1080, SafeArea::uniform(0.05));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(StreamDocs::guideLine(found[0]), "Slide: x 268, y 248, 863\u00D7485");
  EXPECT_EQ(StreamDocs::guideLine(found[1]), "Camera: x 480, y 270, 960\u00D7540");
}

}  // namespace
}  // namespace qv
