/*
 * Pins down the JSON format spoken between phone and host: what the codec writes, what it accepts
 * and what it rejects. Values go through two helpers, one that encodes and decodes again and one
 * that turns a decoding failure into a string to compare. Exact strings fix the written form, and
 * tables of raw JSON fix the reading rules. The timer test builds its snapshots from a live
 * TalkTimer, moving its index and start times by hand instead of waiting for a clock.
 */
#include <gtest/gtest.h>

#include "Shared/Companion/CompanionMessages.h"
#include "Shared/TalkTimer.h"

namespace qv::companion {
namespace {

using json::Json;

Instant at(double seconds) { return instantFromSecondsSince1970(seconds); }

// Encoding reports failure as an empty string, so that is checked before decoding. Callers compare
// the result with the input, which needs T to have an equality operator.
template <class T>
T roundTrip(const T& v) {
  const std::string text = CompanionCodec::encode(v);
  EXPECT_FALSE(text.empty());
  return CompanionCodec::decode<T>(text);
}

// Gives the problem text of a rejected input, or the marker "decoded" when it was accepted. Other
// exception types pass through and fail the test, so malformed JSON must also surface as a
// DecodingError.
template <class T>
std::string decodeError(std::string_view text) {
  try {
    (void)CompanionCodec::decode<T>(text);
  } catch (const json::DecodingError& e) {
    return e.problem();
  }
  return "decoded";
}

TEST(CompanionCodec, WritesSlashesEscapedDatesAsMillisecondsAndNothingForNonFiniteNumbers) {
  CompanionAlert alert{*Uuid::parse("0b9e1c2a-4f6d-4e8a-9c3b-1a2b3c4d5e6f"), CompanionAlert::Kind::pollMilestone,
                       "50/50 split", at(1'700'000'000.5), 3};
  const std::string text = CompanionCodec::encode(alert);
  EXPECT_NE(text.find(R"("message":"50\/50 split")"), std::string::npos) << text;
  // The id was parsed from lower case and is written in upper case.
  EXPECT_NE(text.find(R"("id":"0B9E1C2A-4F6D-4E8A-9C3B-1A2B3C4D5E6F")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("kind":"pollMilestone")"), std::string::npos) << text;
  // Dates keep fractions of a second: 1,700,000,000.5 s becomes 1,700,000,000,500 ms.
  EXPECT_EQ(json::parse(text)["at"].get<double>(), 1'700'000'000'500.0);
  EXPECT_EQ(roundTrip(alert), alert);

  TimerSnapshot snap = TimerSnapshot::blank(at(0));
  snap.remaining = std::nan("");
  // JSON has no NaN or infinity, so a single such number makes the whole message encode to an
  // empty string, not to one with the field left out.
  EXPECT_EQ(CompanionCodec::encode(snap), "");
  EXPECT_EQ(CompanionCodec::encode(HostMessage{HostMessage::Music{MusicControl::setVolume(INFINITY)}}), "");
}

// The first byte is a tag and the rest is the picture. A tag of 1 with nothing after it gives an
// empty picture, which is different from the nullopt for empty input or another tag.
TEST(CompanionCodec, CameraFramePicture) {
  EXPECT_EQ(CompanionCodec::jpeg(std::string("\x01\xff\xd8", 3)), std::string("\xff\xd8"));
  EXPECT_EQ(CompanionCodec::jpeg("\x01"), std::string());
  EXPECT_EQ(CompanionCodec::jpeg(""), std::nullopt);
  EXPECT_EQ(CompanionCodec::jpeg("\x03xyz"), std::nullopt);
}

TEST(RemoteCommand, DecodesByTheRulesOfOneMemberTagging) {
  struct Row {
    const char* json;
    std::optional<RemoteCommand> expect;  // none: fails
    // Left null when it is enough that decoding fails, whatever the message says.
    const char* problem = nullptr;
  };
  const auto simple = RemoteCommand::simple;
  using K = RemoteCommand::Kind;
  // The rows hold bare pointers into this string, so it must outlive them and stay unchanged.
  const std::string bad(codec::invalidKeyCount);
  // Exactly one known member must be present. Unknown members beside it are ignored, while none or
  // two known ones give the key count error. Names are case-sensitive, and the member's value must
  // be an object even when it carries nothing. For openPoll a null id equals a missing one, but an
  // empty string is kept as an id.
  const std::vector<Row> rows{
      {R"({"startTimer":{}})", simple(K::startTimer)},
      {R"({"startTimer":{"x":1}})", simple(K::startTimer)},
      {R"({"startTimer":{},"extra":true})", simple(K::startTimer)},
      {R"({})", std::nullopt, bad.c_str()},
      {R"({"unknown":{}})", std::nullopt, bad.c_str()},
      {R"({"nextSlide":{},"previousSlide":{}})", std::nullopt, bad.c_str()},
      {R"({"StartTimer":{}})", std::nullopt, bad.c_str()},
      {R"({"startTimer":true})", std::nullopt},
      {R"({"startTimer":null})", std::nullopt},
      {R"({"startTimer":"x"})", std::nullopt},
      {R"({"startTimer":[]})", std::nullopt},
      {R"({"openPoll":{}})", RemoteCommand::openPoll()},
      {R"({"openPoll":{"id":null}})", RemoteCommand::openPoll()},
      {R"({"openPoll":{"id":""}})", RemoteCommand::openPoll("")},
      {R"({"question":{"id":"q1","action":"hide"}})", RemoteCommand::question("q1", CompanionQuestionAction::hide)},
      {R"({"question":{"id":"q1","action":"Pin"}})", std::nullopt},
      {R"({"question":{"id":"q1"}})", std::nullopt},
      {R"({"reply":{"questionId":"q1"}})", std::nullopt},
      {R"({"reply":{"questionId":"q1","text":"Yes"}})", RemoteCommand::reply("q1", "Yes")},
      {R"({"checkIn":{"code":12}})", std::nullopt},
      {R"({"checkIn":{"code":"T-9"}})", RemoteCommand::checkIn("T-9")},
      {R"(null)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    if (row.expect) {
      const auto got = CompanionCodec::decode<RemoteCommand>(row.json);
      EXPECT_EQ(got, *row.expect);
      EXPECT_EQ(roundTrip(got), got);
    } else {
      const std::string problem = decodeError<RemoteCommand>(row.json);
      EXPECT_NE(problem, "decoded");
      if (row.problem) {
        EXPECT_EQ(problem, row.problem);
      }
    }
  }
  // A missing id is left out of the text, not written as null.
  EXPECT_EQ(CompanionCodec::encode(RemoteCommand::openPoll()), R"({"openPoll":{}})");
}

TEST(RemoteCommand, LabelsDependOnTheKindAndActionOnly) {
  EXPECT_EQ(RemoteCommand::question("anything", CompanionQuestionAction::approve).label(), "Approve question");
  EXPECT_EQ(RemoteCommand::question("x", CompanionQuestionAction::answer).label(), "Mark answered");
  EXPECT_EQ(RemoteCommand::reply("q", "long text").label(), "Reply");
  EXPECT_EQ(RemoteCommand::simple(RemoteCommand::Kind::togglePause).label(), "Pause/resume");
  EXPECT_EQ(RemoteCommand::simple(RemoteCommand::Kind::startQA).label(), "Start Q&A");
  EXPECT_EQ(RemoteCommand::openPoll("p").label(), "Open poll");
}

TEST(MusicAndCamera, ControlsAndStatusDecodeStrictly) {
  EXPECT_EQ(CompanionCodec::encode(MusicControl::play()), R"({"play":{}})");
  EXPECT_EQ(CompanionCodec::decode<MusicControl>(R"({"play":{"track":null}})"), MusicControl::play());
  // The value has no name of its own, so it is written under "_0".
  EXPECT_EQ(CompanionCodec::encode(MusicControl::setVolume(0.6)), R"({"volume":{"_0":0.6}})");
  EXPECT_NE(decodeError<MusicControl>(R"({"volume":{}})"), "decoded");
  EXPECT_NE(decodeError<MusicControl>(R"({"volume":{"_0":"loud"}})"), "decoded");
  EXPECT_EQ(decodeError<MusicControl>(R"({"pause":{},"stop":{}})"), codec::invalidKeyCount);
  EXPECT_EQ(decodeError<MusicControl>(R"({})"), codec::invalidKeyCount);

  // A whole number is accepted for the quality, which is a floating-point value, but the last row
  // below shows that a fractional fps is refused, not rounded.
  EXPECT_EQ(CompanionCodec::decode<CameraControl>(R"({"start":{"maxDimension":640,"fps":10,"quality":1}})"),
            CameraControl::start(640, 10, 1.0));
  for (const char* bad : {R"({"start":{"fps":10,"quality":0.5}})", R"({"start":{"maxDimension":640,"quality":0.5}})",
                          R"({"start":{"maxDimension":640,"fps":10}})",
                          R"({"start":{"maxDimension":640,"fps":10.5,"quality":0.5}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(decodeError<CameraControl>(bad), "decoded");
  }
  EXPECT_EQ(roundTrip(CameraControl::start()), CameraControl::start(640, 10, 0.5));

  // The unknown member is skipped and the missing track reads as nullopt. The tracks list is
  // required even when empty, as the rejected text further down shows.
  const auto status = CompanionCodec::decode<MusicStatus>(R"({"playing":true,"volume":0.5,"tracks":[],"new":1})");
  EXPECT_EQ(status, (MusicStatus{true, std::nullopt, 0.5, {}}));
  // The closing quote is part of the search so that the "tracks" key, which is present, doesn't
  // match.
  EXPECT_EQ(CompanionCodec::encode(status).find("track\""), std::string::npos);
  EXPECT_NE(decodeError<MusicStatus>(R"({"playing":true,"volume":0.5})"), "decoded");
  // Track order counts in the comparison.
  EXPECT_NE((MusicStatus{true, {}, 1, {"a", "b"}}), (MusicStatus{true, {}, 1, {"b", "a"}}));
}

TEST(CompanionState, EmptyStateKeysAndTolerancesOfLaterFields) {
  CompanionState empty;
  empty.timer = TimerSnapshot::blank(at(1'700'000'000));
  const Json j = json::parse(CompanionCodec::encode(empty));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Optional fields that are unset don't show up as keys, so a new required field in the state has
  // to be added to this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"alerts", "attendees", "live", "micOn", "openQuestions", "timer", "title"}));
  EXPECT_FALSE(j["timer"].contains("nextName"));
  // Counted without nextName, which is unset here and so not written.
  EXPECT_EQ(j["timer"].size(), 12u);
  EXPECT_TRUE(j["timer"]["at"].is_number());
  EXPECT_EQ(roundTrip(empty), empty);

  Json noAlerts = j;
  noAlerts.erase("alerts");
  EXPECT_NE(decodeError<CompanionState>(json::dump(noAlerts)), "decoded");

  // One bad alert makes the whole state fail. The steps change one field at a time: the kind is
  // corrected first and shown to decode, so the last failure can come from the text date alone.
  Json badAlert = j;
  badAlert["alerts"] = Json::array({Json{{"id", "0B9E1C2A-4F6D-4E8A-9C3B-1A2B3C4D5E6F"}, {"kind", "weird"},
                                         {"message", "m"}, {"at", 0}, {"count", 1}}});
  EXPECT_NE(decodeError<CompanionState>(json::dump(badAlert)), "decoded");
  badAlert["alerts"][0]["kind"] = "info";
  EXPECT_EQ(CompanionCodec::decode<CompanionState>(json::dump(badAlert)).alerts.at(0).kind, CompanionAlert::Kind::info);
  badAlert["alerts"][0]["at"] = "2024-01-01";
  EXPECT_NE(decodeError<CompanionState>(json::dump(badAlert)), "decoded");

  // Fills the optional parts, including a non-ASCII dash in a poll, to show that they survive the
  // round trip.
  CompanionState full = empty;
  full.joinURL = "https://relay.example/m/abc";
  full.questions = std::vector<CompanionQuestion>{{"q1", "Why?", "Guest", 2, false, true, false, 1, "Because"}};
  full.polls = std::vector<CompanionPoll>{{"8C1F0B4E-0000-4000-8000-000000000001", "Lunch?", "Scale 1–5", false}};
  full.poll = CompanionLivePoll{"p1", "Lunch?", true, 10, at(1'700'000'100), {"Yes 60%", "No 40%"}};
  full.qaOpen = false;
  EXPECT_EQ(roundTrip(full), full);
}

TEST(TimerSnapshot, TakenFromTheTalkTimer) {
  TalkTimer timer;  // Intro 5, Main part 20, Wrap-up 5; Q&A 10
  const Instant t0 = at(1'700'000'000);
  auto blankPlan = TimerSnapshot::of(timer, t0);
  EXPECT_FALSE(blankPlan.running);
  EXPECT_EQ(blankPlan.sectionName, "Intro");
  EXPECT_EQ(blankPlan.nextName, "Main part");
  // 5 + 20 + 5 minutes is 1800 s; the 10 minutes of Q&A are not part of the planned total.
  EXPECT_EQ(blankPlan.plannedTotal, 1800);

  timer.index = 0;
  timer.talkStart = timer.sectionStart = t0;
  const auto a = TimerSnapshot::of(timer, addSeconds(t0, 10));
  const auto b = TimerSnapshot::of(timer, addSeconds(t0, 11));
  // Intro lasts 300 s and 10 have passed, which leaves 290.
  EXPECT_EQ(a.remaining, 290);
  EXPECT_NE(a, b);
  // Snapshots one second apart are unequal but have the same shape, so sameShape ignores the
  // ticking values. Pausing does change the shape.
  EXPECT_TRUE(a.sameShape(b));
  timer.pause(addSeconds(t0, 11));
  EXPECT_FALSE(a.sameShape(TimerSnapshot::of(timer, addSeconds(t0, 12))));
  timer.resume(addSeconds(t0, 12));

  const auto over = TimerSnapshot::of(timer, addSeconds(t0, 400));
  // Time past the end of a section goes negative instead of stopping at zero: about 400 s have
  // gone by in a 300 s section.
  EXPECT_LT(over.remaining, 0);

  timer.index = 2;
  EXPECT_EQ(TimerSnapshot::of(timer, t0).nextName, std::nullopt);
  // There are three sections, so this index is past the end. The snapshot must come back with
  // blank values, not read outside the list.
  timer.index = 5;
  const auto beyond = TimerSnapshot::of(timer, t0);
  EXPECT_EQ(beyond.sectionName, "");
  EXPECT_EQ(beyond.total, 0);
  EXPECT_EQ(beyond.remaining, 0);

  // Once qaStart is set, Q&A takes over the name and the total (600 s) and there is no next
  // section, although the index still points at the main part.
  timer.index = 1;
  timer.qaStart = t0;
  const auto qa = TimerSnapshot::of(timer, t0);
  EXPECT_EQ(qa.sectionName, "Q&A");
  EXPECT_EQ(qa.nextName, std::nullopt);
  EXPECT_EQ(qa.index, 1);
  EXPECT_EQ(qa.total, 600);
  EXPECT_EQ(qa.plannedTotal, 1800);

  TalkTimer none;
  none.sections.clear();
  const auto empty = TimerSnapshot::of(none, t0);
  EXPECT_EQ(empty.sectionName, "");
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.plannedTotal, 0);

  CompanionState s1, s2;
  s1.timer = a;
  s2.timer = b;
  // State equality includes the ticking timer values, so one second's difference is enough to make
  // two states unequal.
  EXPECT_NE(s1, s2);
  s2.timer = a;
  EXPECT_EQ(s1, s2);
}

TEST(SlideMirror, ImagesComeBackByteForByte) {
  // The length is given explicitly because the picture contains a zero byte, where a plain C
  // string would end after two bytes.
  SlideMirror m{"Slide 3/12 · build 2/4", 2, 1, "Title", "", "Build 3/4", std::string("\xff\xd8\x00\x01", 4),
                std::nullopt};
  const Json j = json::parse(CompanionCodec::encode(m));
  // Raw bytes such as 0xff aren't valid in JSON text, so the picture travels as a base64 string
  // and invalid base64 is rejected.
  EXPECT_TRUE(j["current"].is_string());
  EXPECT_FALSE(j.contains("next"));
  EXPECT_EQ(roundTrip(m), m);
  Json bad = j;
  bad["current"] = "not base64!";
  EXPECT_NE(decodeError<SlideMirror>(json::dump(bad)), "decoded");
}

TEST(CompanionMessages, EnvelopesFollowTheTaggingRules) {
  struct Row {
    const char* json;
    bool decodes;
  };
  // Messages follow the same one-known-member rule as commands. One unknown role fails the whole
  // hello, but a higher protocol version still decodes, so comparing versions is left to the
  // receiver. A transcript without its locale is refused.
  const std::vector<Row> phone{
      {R"({"ping":{}})", true},
      {R"({"ping":{},"x":1,"y":{}})", true},
      {R"({"ping":{},"roles":{"_0":[]}})", false},
      {R"({"other":{}})", false},
      {R"({"hello":{"deviceId":"d","name":"n","model":"m","roles":["timer","mic"],"protocolVersion":2}})", true},
      {R"({"hello":{"deviceId":"d","name":"n","model":"m","roles":["timer","laser"],"protocolVersion":1}})", false},
      {R"({"transcript":{"final":true,"text":"hi"}})", false},
      {R"({"transcript":{"final":false,"text":"hi","locale":"en-US"}})", true},
      {R"({"command":{"_0":{"nextSlide":{}}}})", true},
      {R"({"music":{"_0":{"playing":false,"volume":1,"tracks":["a"]}}})", true},
      {"not json", false},
  };
  for (const auto& row : phone) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(decodeError<PhoneMessage>(row.json) == "decoded", row.decodes);
    if (row.decodes) {
      const auto m = CompanionCodec::decode<PhoneMessage>(row.json);
      EXPECT_EQ(roundTrip(m), m);
    }
  }
  // Picks the hello row by position, so rows added above it shift this index.
  EXPECT_EQ(std::get<PhoneMessage::Hello>(CompanionCodec::decode<PhoneMessage>(phone[4].json).value).protocolVersion,
            2);

  // An empty slide or door message is written with no "_0" at all, and an explicit null is read
  // back as the same thing.
  EXPECT_EQ(CompanionCodec::encode(HostMessage{HostMessage::Slides{}}), R"({"slides":{}})");
  EXPECT_EQ(CompanionCodec::encode(HostMessage{HostMessage::Door{}}), R"({"door":{}})");
  EXPECT_EQ(CompanionCodec::decode<HostMessage>(R"({"slides":{"_0":null}})"), HostMessage{HostMessage::Slides{}});
  EXPECT_EQ(CompanionCodec::decode<HostMessage>(R"({"door":{"_0":null}})"), HostMessage{HostMessage::Door{}});
  EXPECT_EQ(CompanionCodec::encode(HostMessage{HostMessage::Camera{CameraControl::stop()}}),
            R"({"camera":{"_0":{"stop":{}}}})");
  const HostMessage ack{HostMessage::Ack{RemoteCommand::simple(RemoteCommand::Kind::nextSlide), true, std::nullopt}};
  EXPECT_EQ(CompanionCodec::encode(ack), R"({"ack":{"command":{"nextSlide":{}},"ok":true}})");
  EXPECT_EQ(CompanionCodec::decode<HostMessage>(R"({"ack":{"command":{"nextSlide":{}},"ok":true,"note":null}})"), ack);

  // The random id differs from run to run, which does no harm because each message is compared
  // with its own decoded copy.
  const std::vector<HostMessage> host{
      {HostMessage::Welcome{"this computer", 1}},
      {HostMessage::State{CompanionState{}}},
      {HostMessage::Alert{CompanionAlert{Uuid::random(), CompanionAlert::Kind::overtime, "Over", at(5), 1}}},
      {HostMessage::Music{MusicControl::play("Song / B")}},
      {HostMessage::Ack{RemoteCommand::reply("q", "t"), false, "Empty reply"}},
      {HostMessage::Bye{"The presenter ended the session"}},
      {HostMessage::Slides{SlideMirror{"Slide 1/1", 0, 0, "", "", std::nullopt, std::nullopt, std::nullopt}}},
      {HostMessage::MicAudio{true}},
      {HostMessage::Door{DoorGrant{"https://portal", "e1", "Conf", "tok", at(1'800'000'000)}}},
  };
  for (const auto& m : host) {
    SCOPED_TRACE(m.caseName());
    EXPECT_EQ(roundTrip(m), m);
  }
}

}  // namespace
}  // namespace qv::companion
