#pragma once

// A program frame of a talk in full swing and the layout that shows it: the slide, captions with
// Spanish beside them, the question rail, a four-option poll and the join card, with the tally
// and the lower third. The caller adds the time, the audience, the questions and the pictures.

#include <array>
#include <string>

#include "Stage/StageFrame.h"
#include "ZoneFixture.h"

namespace qv::test {

inline constexpr double kTalkStart = 978307200.0 + 1000.0;  // 1000 s after 2001-01-01

inline StageFrame talkFrame(StageLook look) {
  StageFrame f;
  f.show.edit().name = "Designing for the Room";
  f.show.edit().branding.seriesName = "Tech Talks";
  f.show.edit().look = look;
  f.show.edit().overlays.liveTally = true;
  f.show.edit().overlays.lowerThird = true;
  f.inputs.presenterName = "Ada Lovelace";
  f.inputs.talkTitle = "Engines of thought";
  f.inputs.joinURL = "https://www.example.org/r/demo";
  f.inputs.captions = {{1, "Good evening everyone and welcome", {{"es", "Buenas noches a todos y bienvenidos"}}, true},
                       {2, "tonight we talk about engines", {{"es", "esta noche hablamos de motores"}}, false}};
  f.lowerThird = StageLowerThird{instantFromSecondsSince1970(kTalkStart + 1), instantFromSecondsSince1970(kTalkStart + 10)};
  return f;
}

// The poll "Which engine do you prefer?" with options "a" to "d" of these texts, voted 9, 6, 3 and 2.
inline void setTalkPoll(StageFrame& f, const std::array<std::string, 4>& texts) {
  PollFull poll;
  poll.id = "p";
  poll.question["en"] = "Which engine do you prefer?";
  PollTally tally;
  const int counts[] = {9, 6, 3, 2};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PollFull::Option o;
    o.id = std::string(1, static_cast<char>('a' + i));
    o.texts["en"] = texts[i];
    poll.options.push_back(o);
    PollResult r;
    r.optionId = o.id;
    r.count = counts[i];
    tally.results.push_back(r);
    tally.total += counts[i];
  }
  f.inputs.poll = poll;
  f.inputs.tally = tally;
}

// Slide, captions (with Spanish), rail, poll and join card, in that stored order.
inline StageLayout talkLayout() {
  StageLayout l;
  l.zones = {makeZone(StageElement::slide, {0.0, 0.0, 0.66, 0.74}), makeZone(StageElement::captions, {0.0, 0.78, 1.0, 0.22}),
             makeZone(StageElement::qaRail, {0.68, 0.07, 0.32, 0.3}), makeZone(StageElement::poll, {0.68, 0.39, 0.32, 0.37}),
             makeZone(StageElement::joinQR, {0.52, 0.5, 0.14, 0.24})};
  l.zones[1].style.alsoLanguages = {"es"};
  return l;
}

}  // namespace qv::test
