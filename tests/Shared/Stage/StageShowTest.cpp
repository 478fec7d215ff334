/*
 * Tests the show document through its whole life: reading damaged or partial JSON, editing under
 * the camera rule, choosing a layout for each output, and creating a new show from templates.
 * Reading needs only an object at the root; below that, keys fall back separately, and dropped
 * lists are reported to a LossCollector. Edits made through upsert and assign are checked and
 * throw EditError, while tests that need an invalid show write the fields directly. The last test
 * compares a new show with a stored copy after masking its ids and dates.
 */
#include "Shared/Stage/ShowReading.h"
#include "Shared/Stage/StageShow.h"
#include "Shared/Stage/StageTemplates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace qv {
namespace {

using json::Json;
using Kind = StageShow::EditError::Kind;

// A show constructed with this instant must report 1'780'000'000 as its creation time, without the
// .75.
const Instant now = instantFromSecondsSince1970(1'780'000'000.75);

StageLayout layoutOf(StagePurpose purpose, std::string name, bool camera = false) {
  StageLayout l;
  l.name = std::move(name);
  l.purpose = purpose;
  if (camera) {
    StageZone z;
    z.element = StageElement::camera;
    l.zones.push_back(z);
  }
  return l;
}

template <class F>
Kind editError(F&& f) {
  try {
    f();
  } catch (const StageShow::EditError& e) {
    return e.kind();
  }
  // ASSERT macros need a void function, so the missing error is recorded with ADD_FAILURE. The
  // value returned afterwards only satisfies the return type; the test has failed already, even
  // where unknownLayout is expected.
  ADD_FAILURE() << "no error";
  return Kind::unknownLayout;
}

TEST(StageShowTest, EmptyDocumentReadsAsDefaults) {
  StageShow s = StageShow::read(Json::object(), now);
  EXPECT_EQ(s.name, "Show");
  EXPECT_EQ(s.schemaVersion, 1);
  EXPECT_EQ(s.createdAt, now);
  EXPECT_EQ(s.updatedAt, now);
  EXPECT_EQ(s.look, StageLook::classic);
  EXPECT_EQ(s.qaMinutes, 10);
  EXPECT_EQ(s.branding, SeriesBranding{});
  EXPECT_EQ(s.scenes, StageScenesConfig{});
  EXPECT_TRUE(s.layouts.empty() && s.rules.empty() && s.sources.empty() && s.polls.empty());
  // An empty document is readable but not ready to run, so the defaults come with an issue and not
  // an exception.
  EXPECT_EQ(s.issues(), std::vector<std::string>{"This show has no layouts."});
  // A missing id is replaced by a new one on every read, so two reads of the same empty document
  // give different shows.
  EXPECT_NE(StageShow::read(Json::object(), now).id, s.id);
  EXPECT_THROW(StageShow::read(Json::array(), now), json::DecodingError);
}

TEST(StageShowTest, KeysFallBackOneByOne) {
  struct Case {
    std::string document;
    std::function<void(const StageShow&)> check;
    // Keys expected in the LossCollector. Scalars that fall back to a default are not reported;
    // lists whose content is dropped are.
    std::vector<std::string> lost;
  };
  auto layout = json::dump(json::encode(layoutOf(StagePurpose::projector, "L")));
  const std::vector<Case> cases{
      {R"({"look":"neon","qaMinutes":"7"})", [](const StageShow& s) {
         EXPECT_EQ(s.look, StageLook::classic);
         EXPECT_EQ(s.qaMinutes, 10);
       }, {}},
      {R"({"qaMinutes":7.5,"look":"paper"})", [](const StageShow& s) {
         EXPECT_EQ(s.qaMinutes, 7.5);
         EXPECT_EQ(s.look, StageLook::paper);
       }, {}},
      {std::string(R"({"name":"Kept","layouts":[)") + layout + ",3]}", [](const StageShow& s) {
         // The valid layout goes too, because the list is read as a whole and its second entry is
         // the number 3. The name beside it is not affected.
         EXPECT_TRUE(s.layouts.empty());
         EXPECT_EQ(s.name, "Kept");
       }, {"layouts"}},
      {R"({"polls":[{"id":"6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10","kind":"single","question":"Q","options":[]}]})",
       [](const StageShow& s) { EXPECT_TRUE(s.polls.empty()); }, {"polls"}},
      {R"({"rules":[{"id":"6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10","name":"r","enabled":true,
          "trigger":{"someFutureCase":{}},"actions":[]}]})",
       [](const StageShow& s) { EXPECT_TRUE(s.rules.empty()); }, {"rules"}},
      {R"({"sources":[{"id":"6f1e1e43-2d1b-4f5b-9b4a-0e8e3d2b1a10","kind":"camera","extra":{"a":1}}]})",
       [](const StageShow& s) {
         ASSERT_EQ(s.sources.size(), 1u);
         EXPECT_EQ(s.sources[0].kind, SourceRecord::Kind::camera);
         // Ids compare by value, so the lower-case id in the document is found through its
         // upper-case spelling.
         EXPECT_TRUE(s.source(Uuid::parse("6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10")));
       }, {}},
      {R"({"sources":[{"kind":"camera"},{"kind":"video","name":"v"}]})", [](const StageShow& s) {
         ASSERT_EQ(s.sources.size(), 1u);
         // Sources are read one at a time, unlike layouts. The entry of unknown kind is kept as
         // raw JSON, so nothing is reported lost and the camera stays usable.
         ASSERT_EQ(s.unreadSources.size(), 1u);
         EXPECT_EQ(s.unreadSources[0]["name"], "v");
       }, {}},
      {R"({"sources":{"kind":"camera"}})", [](const StageShow& s) { EXPECT_TRUE(s.sources.empty()); }, {"sources"}},
      {R"({"createdAt":"2026-03-05T18:30:00.5Z","updatedAt":"2026-03-05T18:30:00Z"})", [](const StageShow& s) {
         // Times with fractional seconds do not read, so createdAt falls back to now while the
         // valid updatedAt is kept.
         EXPECT_EQ(s.createdAt, now);
         EXPECT_EQ(isoSeconds(s.updatedAt), "2026-03-05T18:30:00Z");
       }, {}},
      {R"({"createdAt":"2026-03-05T18:30:00Z","overlays":3,"branding":"x","scenes":[]})", [](const StageShow& s) {
         // A missing updatedAt takes the value of createdAt, not the current time.
         EXPECT_EQ(s.updatedAt, s.createdAt);
         EXPECT_EQ(s.overlays, StageOverlays{});
       }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    // Must exist before the read below: it is not passed to StageShow::read, yet collects the keys
    // dropped while it is alive.
    showread::LossCollector lost;
    c.check(StageShow::read(json::parse(c.document), now));
    EXPECT_EQ(lost.keys(), c.lost);
  }
}

// Every key of a full document, nested ones included, replaced in turn by a value of each
// wrong type: the document still reads, and the show keeps its id and name unless that key
// was the one replaced.
TEST(StageShowTest, AnyKeyOfTheWrongTypeStillReads) {
  StageShow show = StageTemplates::newShow("Keynote", 16.0 / 9, now);
  // These additions give otherwise empty lists one element each, because the walk can enter a list
  // only through its first element.
  show.polls.push_back(ShowPoll{});
  show.slideLayouts.push_back({std::nullopt, 1, show.layouts[0].id});
  show.scenes.end.links.push_back(EndLink{});
  const Json document = show.write();
  const std::vector<Json> wrong{Json(nullptr), Json(7), Json(2.5), Json("text"), Json::array({1}), Json::object()};
  std::size_t variants = 0;
  // Declared before it is assigned because the lambda captures it by reference to call itself.
  std::function<void(Json&, const std::string&, const std::function<void()>&)> walk;
  walk = [&](Json& node, const std::string& path, const std::function<void()>& check) {
    if (node.is_object()) {
      for (auto& [key, value] : node.items()) {
        // The original value is put back before the walk goes deeper, so each check sees exactly
        // one replaced key. Recursing with the wrong value in place would also leave nothing to
        // descend into.
        Json saved = value;
        for (const auto& w : wrong) {
          value = w;
          check();
          ++variants;
        }
        value = saved;
        // The path length bounds the depth: keys below a path of 40 or more characters are not
        // varied.
        if (path.size() < 40) walk(value, path + "/" + key, check);
      }
    } else if (node.is_array() && !node.empty()) {
      walk(node[0], path + "[0]", check);
    }
  };
  Json mutable_ = document;
  walk(mutable_, "", [&] {
    StageShow read = StageShow::read(mutable_, now);
    // Tells whether the id itself was replaced in this variant. Comparing with the untouched
    // document works at every depth, since nested ids are separate nodes.
    if (mutable_["id"] == document["id"]) {
      EXPECT_EQ(read.id, show.id);
    }
    if (mutable_["name"] == document["name"]) {
      EXPECT_EQ(read.name, "Keynote");
    }
  });
  // Guards against a walk that ends early and so passes after checking almost nothing.
  EXPECT_GT(variants, 500u) << variants;
}

TEST(StageShowTest, DatesAreWholeSecondsInUtc) {
  StageShow s("Talk", now);
  json::Json j = s.write();
  EXPECT_EQ(j["createdAt"], "2026-05-28T20:26:40Z");
  j["createdAt"] = "2026-03-05T18:30:00.900Z";  // a fraction does not read
  EXPECT_EQ(StageShow::read(j, now).createdAt, now);
}

TEST(StageShowTest, NewShowWritesNoAbsentKeys) {
  StageShow s("Talk", now);
  // The constructor cuts the time to whole seconds, the precision the document can hold. That is
  // what lets the written show read back equal at the end of this test.
  EXPECT_EQ(s.createdAt, instantFromSecondsSince1970(1'780'000'000));
  Json j = s.write();
  for (const char* key : {"deckPath", "deckID", "defaultLayoutID", "defaultStreamLayoutID", "language"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  EXPECT_EQ(j.size(), 19u);
  // Empty lists are written as [], while absent optionals have no key at all.
  EXPECT_EQ(j["layouts"], Json::array());
  EXPECT_EQ(j["sources"], Json::array());
  EXPECT_EQ(StageShow::read(j, now), s);
}

TEST(StageShowTest, Lookups) {
  StageShow s("Talk", now);
  Uuid slideS = Uuid::random(), slideT = Uuid::random(), l1 = Uuid::random(), l2 = Uuid::random();
  s.slideLayouts = {{slideT, 4, l1}, {std::nullopt, 4, l2}};
  // The first override sits at index 4 but belongs to slideT, so it is passed over for slideS and
  // the unbound one applies.
  EXPECT_EQ(s.overrideFor(slideS, 4)->layoutID, l2);
  // Without a slide id the unbound override at the index is the direct match (step two).
  EXPECT_EQ(s.overrideFor(std::nullopt, 4)->layoutID, l2);
  s.slideLayouts = {{slideT, 4, l1}};
  // With no slide id and no unbound override, one bound to some slide at that index is the last
  // resort.
  EXPECT_EQ(s.overrideFor(std::nullopt, 4)->layoutID, l1);
  s.slideLayouts = {{slideS, 9, l1}};
  // A matching slide id beats the index, so the choice moves with its slide: stored at 9, it is
  // found when the slide is at 2. The reverse fails below, where slideT stands at 9 but the
  // override belongs to slideS.
  EXPECT_EQ(s.overrideFor(slideS, 2)->layoutID, l1);
  EXPECT_FALSE(s.overrideFor(slideT, 9));

  StageLayout stream = layoutOf(StagePurpose::stream, "S");
  s.upsert(stream);
  // A stream layout does not become the default layout, even as the only one. The first projector
  // layout added further down does.
  EXPECT_FALSE(s.defaultLayoutID);
  EXPECT_EQ(s.defaultLayout(), nullptr);
  EXPECT_EQ(s.defaultStreamLayout()->id, stream.id);
  StageLayout projector = layoutOf(StagePurpose::projector, "P");
  s.upsert(projector);
  EXPECT_EQ(s.defaultLayoutID, projector.id);
  s.defaultLayoutID = Uuid::random();  // a deleted layout
  // A default id that matches no layout falls back to a projector layout of the show, here the
  // only one.
  EXPECT_EQ(s.defaultLayout()->id, projector.id);
  EXPECT_FALSE(s.layout(std::nullopt));
}

TEST(StageShowTest, LayoutForAnOutput) {
  StageShow s = StageTemplates::newShow("Talk", 16.0 / 9, now);
  // The references below point into s.layouts and stay valid only while that vector is not
  // changed; later lines assign slideLayouts alone. Indexes 0 and 3 are projector layouts, 5 and 6
  // stream layouts.
  const StageLayout& captions = s.layouts[0];
  const StageLayout& qa = s.layouts[3];
  const StageLayout& pip = s.layouts[5];
  const StageLayout& overlay = s.layouts[6];
  using Kind = StageOutputConfig::Kind;
  auto output = [](Kind kind, std::optional<Uuid> layout, bool follow) {
    StageOutputConfig o;
    o.kind = kind;
    o.layoutID = layout;
    o.follow = follow;
    return o;
  };
  auto id = [&](const StageOutputConfig& o, std::optional<Uuid> switched, std::int64_t slide = 0) {
    const StageLayout* l = s.layoutFor(o, switched, std::nullopt, slide);
    return l ? std::optional<Uuid>(l->id) : std::nullopt;
  };
  // A stream output that does not follow keeps its own layout under a switch; one that does
  // follows it.
  EXPECT_EQ(id(output(Kind::stream, pip.id, false), overlay.id), pip.id);
  EXPECT_EQ(id(output(Kind::stream, pip.id, true), overlay.id), overlay.id);
  // A switch to a layout of the other purpose, or to none of the show, does not apply.
  EXPECT_EQ(id(output(Kind::stream, pip.id, true), qa.id), pip.id);
  EXPECT_EQ(id(output(Kind::projector, std::nullopt, true), Uuid::random()), captions.id);
  // A recording without a layout picks like a projector; with a stream layout it follows stream
  // switches only.
  for (auto switched : {std::optional<Uuid>{}, std::optional<Uuid>{qa.id}, std::optional<Uuid>{overlay.id}}) {
    EXPECT_EQ(id(output(Kind::recording, std::nullopt, true), switched),
              id(output(Kind::projector, std::nullopt, true), switched));
  }
  EXPECT_EQ(id(output(Kind::recording, pip.id, true), qa.id), pip.id);
  EXPECT_EQ(id(output(Kind::recording, pip.id, true), overlay.id), overlay.id);
  // Without a layout of its own, a stream output gets the show's default stream layout, which
  // newShow sets to the one at index 5.
  EXPECT_EQ(id(output(Kind::stream, std::nullopt, false), std::nullopt), pip.id);
  // The current slide's choice comes after a switch.
  s.slideLayouts = {{std::nullopt, 2, qa.id}};
  EXPECT_EQ(id(output(Kind::projector, std::nullopt, true), std::nullopt, 2), qa.id);
  EXPECT_EQ(id(output(Kind::projector, std::nullopt, true), std::nullopt, 3), captions.id);
  // An output that does not follow ignores the slide's choice as well as switches.
  EXPECT_EQ(id(output(Kind::projector, std::nullopt, false), std::nullopt, 2), captions.id);
}

TEST(StageShowTest, EditsHoldTheCameraRule) {
  StageShow s("Talk", now);
  StageLayout projector = layoutOf(StagePurpose::projector, "P");
  StageLayout stream = layoutOf(StagePurpose::stream, "S");
  s.upsert(projector);
  s.upsert(stream);
  // A copy to show that a refused edit changes nothing: the check has to come before the show is
  // modified.
  StageShow before = s;

  StageLayout withCamera = layoutOf(StagePurpose::projector, "C", true);
  EXPECT_EQ(editError([&] { s.upsert(withCamera); }), Kind::cameraOnProjector);
  EXPECT_EQ(s, before);
  withCamera.purpose = StagePurpose::stream;
  s.upsert(withCamera);
  EXPECT_EQ(s.layouts.size(), 3u);

  StageZone camera;
  camera.element = StageElement::camera;
  s.upsert(camera, stream.id);
  EXPECT_EQ(s.layout(stream.id)->zones.size(), 1u);
  EXPECT_EQ(editError([&] { s.upsert(camera, projector.id); }), Kind::cameraOnProjector);
  EXPECT_EQ(editError([&] { s.upsert(camera, Uuid::random()); }), Kind::unknownLayout);
  // The zone keeps its id, so this second upsert updates the existing zone in place.
  camera.z = 4;
  s.upsert(camera, stream.id);
  EXPECT_EQ(s.layout(stream.id)->zones.at(0).z, 4);

  StageOutputConfig projectorOut, streamOut;
  streamOut.kind = StageOutputConfig::Kind::stream;
  s.outputs = {projectorOut, streamOut};
  // By now the stream layout holds a camera zone, and giving it to a projector output is refused.
  // An unknown layout is an error too.
  EXPECT_EQ(editError([&] { s.assign(stream.id, projectorOut.id); }), Kind::cameraOnProjector);
  EXPECT_EQ(editError([&] { s.assign(Uuid::random(), projectorOut.id); }), Kind::unknownLayout);
  s.assign(stream.id, streamOut.id);
  EXPECT_EQ(s.outputs[1].layoutID, stream.id);
  s.assign(std::nullopt, streamOut.id);
  EXPECT_FALSE(s.outputs[1].layoutID);
  StageShow same = s;
  // An unknown output id is silently ignored, whereas an unknown layout id throws.
  s.assign(stream.id, Uuid::random());
  EXPECT_EQ(s, same);
  EXPECT_EQ(StageShow::EditError(Kind::cameraOnProjector).what(),
            std::string("Cameras go to the livestream only. Use a stream layout for camera zones."));
  EXPECT_EQ(StageShow::EditError(Kind::unknownLayout).what(), std::string("That layout isn't part of this show."));
}

TEST(StageShowTest, EffectiveRulesAddPollsOnSlides) {
  StageShow s = StageTemplates::newShow("Talk", 16.0 / 9, now);
  ShowPoll tied, loose;
  tied.slide = 4;
  s.polls = {loose, tied};
  // Polls tied to a slide gain a rule at the end of the list without being added to s.rules, so
  // one extra is expected for two polls. The poll on index 4 triggers on SlideReached{4} and is
  // named "Poll on slide 5"; the loose poll adds none.
  auto rules = s.effectiveRules();
  ASSERT_EQ(rules.size(), s.rules.size() + 1);
  const StageRule& poll = rules.back();
  EXPECT_EQ(poll.name, "Poll on slide 5");
  EXPECT_TRUE(poll.enabled);
  EXPECT_FALSE(poll.preset || poll.condition);
  EXPECT_EQ(poll.trigger, RuleTrigger(RuleTrigger::SlideReached{4}));
  EXPECT_EQ(poll.actions, std::vector<RuleAction>{RuleAction::OpenPoll{tied.id}});
}

TEST(StageShowTest, Issues) {
  StageShow s("Talk", now);
  // Assigned directly because upsert would refuse a projector layout with a camera.
  s.layouts = {layoutOf(StagePurpose::projector, "First", true), layoutOf(StagePurpose::projector, "Second", true),
               layoutOf(StagePurpose::stream, "Stream")};
  // A second camera zone in the same layout must not repeat the message: issues come once per
  // layout.
  s.layouts[0].zones.push_back(s.layouts[0].zones[0]);
  StageOutputConfig out;
  out.name = "Main room";
  out.layoutID = s.layouts[2].id;
  StageOutputConfig missing;
  // An output whose layout id matches nothing is not listed as an issue.
  missing.layoutID = Uuid::random();
  s.outputs = {out, missing};
  EXPECT_EQ(s.issues(), (std::vector<std::string>{"\u201CFirst\u201D puts a camera on the projector.",
                                                   "\u201CSecond\u201D puts a camera on the projector.",
                                                   "Main room uses the stream layout \u201CStream\u201D."}));
}

// Ids and times masked so the document can be compared with a stored copy.
Json masked(Json j) {
  if (j.is_object()) {
    // j is a copy, so the caller's document is untouched while the children are replaced in place.
    // Only values are masked; keys keep their text.
    for (auto& [key, value] : j.items()) value = masked(value);
  } else if (j.is_array()) {
    for (auto& value : j) value = masked(value);
  } else if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (Uuid::parse(s)) return "<uuid>";
    if (parseIsoSeconds(s)) return "<date>";
  }
  return j;
}

TEST(NewShowTest, ReadyToRunAt16By9) {
  StageShow s = StageTemplates::newShow("Keynote", 16.0 / 9, now);
  ASSERT_EQ(s.layouts.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(s.layouts[i].name, StageTemplates::all()[i].name);
    EXPECT_EQ(s.layouts[i].templateKey, std::string(StageTemplates::all()[i].id));
  }
  EXPECT_EQ(s.defaultLayoutID, s.layouts[0].id);
  // The stream default is separate from the projector default, because camera zones may appear
  // only in stream layouts.
  EXPECT_EQ(s.defaultStreamLayoutID, s.layouts[5].id);
  ASSERT_EQ(s.outputs.size(), 3u);
  EXPECT_TRUE(s.outputs[0].enabled);
  EXPECT_FALSE(s.outputs[1].enabled || s.outputs[2].enabled);
  EXPECT_EQ(s.outputs[1].name, "Stream feed");
  StageOutputConfig a = s.outputs[0], b = s.outputs[2];
  // After these four fields are made equal, the outputs must match, so any other difference
  // between the first and third output fails the test.
  b.id = a.id;
  b.kind = a.kind;
  b.name = a.name;
  b.enabled = a.enabled;
  EXPECT_EQ(a, b);
  EXPECT_EQ(s.rules.size(), 14u);
  for (const auto& r : s.rules) {
    ASSERT_TRUE(r.preset);
    // All catalogue rules are added, but those of the two presets that are off by default arrive
    // disabled instead of being left out.
    EXPECT_EQ(r.enabled, *r.preset != "captions-poll" && *r.preset != "timer-2min") << *r.preset;
  }
  double minutes = 0;
  for (const auto& section : s.sections) minutes += section.minutes;
  EXPECT_EQ(minutes, 30);
  EXPECT_EQ(s.look, StageLook::matchApp);
  EXPECT_TRUE(s.issues().empty());
  // A second show from the same arguments must share no ids for layouts, zones, sections or
  // outputs with the first.
  StageShow other = StageTemplates::newShow("Keynote", 16.0 / 9, now);
  EXPECT_NE(other.layouts[0].id, s.layouts[0].id);
  EXPECT_NE(other.layouts[0].zones[0].id, s.layouts[0].zones[0].id);
  EXPECT_NE(other.sections[0].id, s.sections[0].id);
  EXPECT_NE(other.outputs[0].id, s.outputs[0].id);

  // The screen's aspect ratio picks the template variant, which shows in the layout name.
  EXPECT_EQ(StageTemplates::newShow("Wall", 32.0 / 9, now).layouts[0].name, "Slide + captions bar (32:9)");
}

TEST(NewShowTest, MatchesTheStoredDocument) {
  Json written = masked(json::parse(encodeShowDocument(StageTemplates::newShow("Keynote", 16.0 / 9, now))));
  std::ifstream file(QV_TEST_SOURCE_DIR "/Shared/Stage/fixtures/new-show-16x9.json");
  // The stored copy is written only if it is missing and QV_WRITE_FIXTURES is set, and that run
  // returns without comparing. To renew it, delete the file first; setting the variable alone
  // changes nothing.
  if (!file && std::getenv("QV_WRITE_FIXTURES")) {
    std::ofstream(QV_TEST_SOURCE_DIR "/Shared/Stage/fixtures/new-show-16x9.json") << written.dump(2) << "\n";
    return;
  }
  ASSERT_TRUE(file) << "fixture missing";
  std::stringstream text;
  text << file.rdbuf();
  Json golden = json::parse(text.str());
  // Comparing key by key names each part that differs instead of printing two whole documents.
  // This loop finds changed or vanished keys, and the next one finds keys the stored copy does not
  // have yet.
  for (const auto& [key, value] : golden.items()) EXPECT_EQ(written[key], value) << key;
  for (const auto& [key, value] : written.items()) EXPECT_TRUE(golden.contains(key)) << key;
}

}  // namespace
}  // namespace qv
