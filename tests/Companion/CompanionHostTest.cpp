// The companion host on the real application model, live on the in-process relay, with phones
// on the real local link (the phone's own end of it) over loopback.

#include <gtest/gtest.h>

#include "App/AppModelFixture.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionParity.h"
#include "Shared/PollDraft.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/PollModel.h"
#include "Slides/DeckModel.h"
#include "CompanionModelFixture.h"
#include "TestPhone.h"
#include "App/TimerWiring.h"

#include <QProcess>

namespace qv::test {
namespace {

using namespace companion;

// Base of the host's tests. The live ones share a path: bring the model live, connect `TestPhone`s
// to the host's port, then compare three views of the same event: the messages each phone got, the
// host's registry of phones, and the log lines that `logOf` returns. Links work asynchronously, so
// positive checks wait with `waitFor` or `runUntil`, while a check that nothing happens has to let
// some time pass with `runFor`.
class CompanionHostTest : public CompanionModelTest {
 protected:
  // The code is given with a dash on purpose: the host reports it as "123456", so each test that
  // pairs also relies on the code being normalised.
  static Environment env(Environment extra = {}) { return companionEnv("123-456", std::move(extra)); }
  std::unique_ptr<AppModel> live(Environment extra = {}) { return liveWith(env(std::move(extra))); }
};

// The order tried is the environment, then the defaults, then a drawn code. "12-34-56" has six
// digits once the dashes go, so it wins and is not stored. "12345" has five and falls through to
// the stored "65 4321". "abc" holds no digits, so a fresh code takes its place in the defaults.
TEST_F(CompanionHostTest, CodeComesFromTheEnvironmentTheDefaultsOrIsDrawnAndStored) {
  struct Case {
    std::optional<std::string> env, stored;
    std::optional<std::string> code;  // none: a fresh six-digit code that is stored
    // Whether the defaults hold a code once the model is built, no matter if the host wrote it or
    // the case put it there.
    bool storedAfter;
  };
  const std::vector<Case> cases{
      {"12-34-56", std::nullopt, "123456", false},
      {"12345", "65 4321", "65 4321", true},  // five digits are ignored; the stored text is kept as is
      {std::nullopt, "abc", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("-") + " / " + c.stored.value_or("-"));
    // The defaults outlive the model of each case, so a code left by one case would be read as the
    // stored code of the next.
    defaults.remove(CompanionHost::codeKey);
    if (c.stored) defaults.set(CompanionHost::codeKey, *c.stored);
    Environment e{{"QUORVELLA_NO_MIC", "1"}};  // not a scripted run: the code is kept
    if (c.env) e["QUORVELLA_COMPANION_CODE"] = *c.env;
    auto model = makeModel(e);
    const std::string code = model->companions().code();
    if (c.code) {
      EXPECT_EQ(code, *c.code);
    } else {
      // A drawn code can't be known beforehand, so its form is checked: six characters that
      // normalising leaves as they are, which rules out separators.
      EXPECT_EQ(code.size(), 6u);
      EXPECT_EQ(CompanionPairing::normalize(code), code);
    }
    EXPECT_EQ(defaults.string(CompanionHost::codeKey).has_value(), c.storedAfter || c.stored.has_value());
    // With no code in the environment the stored one and the one in use must agree. For "abc" this
    // shows that the unusable text was overwritten and not just passed over.
    if (!c.env) {
      EXPECT_EQ(defaults.string(CompanionHost::codeKey), code);
    }
  }
}

// Text that isn't a port number falls back to 8790, and so does a number beyond 65535 such as
// 70000. "0" is not such a case: it is kept as 0, which lets the system pick a free port, and the
// tests depend on that.
TEST_F(CompanionHostTest, PortSetting) {
  const std::vector<std::pair<std::optional<std::string>, std::uint16_t>> cases{
      {"8800", 8800}, {"+8800", 8800}, {"70000", 8790}, {"abc", 8790}, {"", 8790}, {std::nullopt, 8790}, {"0", 0}};
  for (const auto& [value, port] : cases) {
    SCOPED_TRACE(value.value_or("(none)"));
    EXPECT_EQ(CompanionHost::portFrom(value), port);
  }
}

TEST_F(CompanionHostTest, BusyPortMovesToAFreeOneAndStopIsQuietWhenNotRunning) {
  // Listening on port 0 gets a free port from the system. The server holds it until the test ends,
  // so the host finds its configured port taken when it goes live.
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
  auto model = makeModel(env({{"QUORVELLA_COMPANION_PORT", std::to_string(busy.serverPort())}}));
  // Stopping a host that never ran must not log that it stopped, and without a running host there
  // is no invitation to give out.
  const std::string idle = logOf([&] { model->companions().stop(); });
  EXPECT_EQ(idle.find("companion: stopped"), std::string::npos);
  EXPECT_FALSE(model->companions().invite());
  std::string out = logOf([&] { goLive(*model); });
  CompanionHost& host = model->companions();
  ASSERT_TRUE(host.running());
  // Moving to another port counts as a normal start: `lastError` stays empty, and the log line and
  // the invitation must both carry the port really in use, not the configured one.
  EXPECT_NE(*host.port(), busy.serverPort());
  EXPECT_FALSE(host.lastError());
  EXPECT_NE(out.find("companion: listening on port " + std::to_string(*host.port()) +
                     " as \"Stage laptop\" (_quorvella._tcp)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("123456"), std::string::npos);  // the code never reaches the log
  ASSERT_TRUE(host.invite());
  EXPECT_EQ(host.invite()->port, *host.port());
  EXPECT_EQ(host.invite()->host, "127.0.0.1");
  EXPECT_EQ(host.invite()->code, "123456");
  EXPECT_TRUE(host.invite()->joinURL);
  // A second start changes nothing.
  out = logOf([&] { runTask(host.start()); });
  EXPECT_EQ(out.find("listening"), std::string::npos);
}

TEST_F(CompanionHostTest, HelloGetsWelcomeStateAndSlidesButNoMicFlagWithoutAMix) {
  auto model = live();
  TestPhone phone(portOf(*model));
  std::string out = logOf([&] {
    // The last argument is the protocol version the phone claims. A phone on version 2 is still
    // paired; the host answers with its own version 1 and only logs the difference.
    phone.hello("dev-1", "Ana", {CompanionRole::display, CompanionRole::mic}, 2);
    // Slides come last in the handshake, so once they arrive the welcome and the state are there
    // too. The pause after them gives a message that should not be sent time to show up.
    EXPECT_TRUE(phone.waitFor<HostMessage::Slides>());
    runFor(std::chrono::milliseconds(300));
  });
  // The handshake's messages come first; the ticker's broadcast may add a state after them.
  const auto cases = phone.cases();
  // This has to be an assertion that ends the test, because the next check reads up to `begin() +
  // 3`, which is out of range with fewer messages.
  ASSERT_GE(cases.size(), 3u);
  EXPECT_EQ(std::vector<std::string_view>(cases.begin(), cases.begin() + 3),
            (std::vector<std::string_view>{"welcome", "state", "slides"}));
  // The phone asked for the microphone role in its hello, so this loop also proves that no
  // microphone message was sent: only states may follow the first three.
  for (std::size_t i = 3; i < cases.size(); ++i) EXPECT_EQ(cases[i], "state");
  const auto welcome = phone.all<HostMessage::Welcome>().at(0);
  EXPECT_EQ(welcome.hostName, "Stage laptop");
  EXPECT_EQ(welcome.protocolVersion, 1);
  EXPECT_NE(out.find("companion: Ana paired via 127.0.0.1 (Bars phone, roles display,mic)"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: Ana speaks companion protocol v2, this computer v1"), std::string::npos) << out;
  const CompanionState state = phone.all<HostMessage::State>().at(0).state;
  EXPECT_TRUE(state.live);
  EXPECT_TRUE(state.questions && state.polls && state.qaOpen);
  EXPECT_FALSE(phone.all<HostMessage::Slides>().at(0).mirror);  // no deck

  // A role change without a mix says the microphone is not wanted.
  phone.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::mic}}});
  // Unlike the hello, a change of roles is always answered here with the microphone flag, so the
  // phone learns that its new role has no use yet.
  ASSERT_TRUE(phone.waitFor<HostMessage::MicAudio>());
  EXPECT_FALSE(phone.all<HostMessage::MicAudio>().at(0).wanted);
  EXPECT_EQ(model->companions().phone("dev-1")->roles, std::vector<CompanionRole>{CompanionRole::mic});

  // "{}" and 12 bytes of bad JSON are logged by size and answered with nothing.
  auto replies = [&] {
    // Counts what the phone received apart from states. The ticker may send a state at any moment,
    // so a plain count of messages could grow without the host having replied to anything.
    std::size_t n = 0;
    for (auto c : phone.cases()) n += c != "state";  // the ticker's broadcasts aside
    return n;
  };
  const std::size_t before = replies();
  out = logOf([&] {
    phone.link->sendText("{}");
    phone.link->sendText("not json!!!!");
    runFor(std::chrono::milliseconds(500));
  });
  // "{}" is valid JSON but names no message, so it ends the same way as text that doesn't parse at
  // all.
  EXPECT_NE(out.find("companion: undecodable message (2 bytes)"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: undecodable message (12 bytes)"), std::string::npos) << out;
  EXPECT_EQ(replies(), before);
}

// Until a link has said hello it acts for no phone: its command doesn't start the timer, its ping
// gets no answer, and no state reaches it during the wait either.
TEST_F(CompanionHostTest, MessagesBeforeHelloAreIgnored) {
  auto model = live();
  TestPhone phone(portOf(*model));
  phone.say(PhoneMessage{PhoneMessage::Command{RemoteCommand::simple(RemoteCommand::Kind::startTimer)}});
  phone.say(PhoneMessage{PhoneMessage::Ping{}});
  runFor(std::chrono::milliseconds(600));
  EXPECT_TRUE(phone.got.empty());
  EXPECT_FALSE(model->timer().isRunning());
}

TEST_F(CompanionHostTest, RegistryKeepsOrderAcrossReconnectsForgetAndStop) {
  auto model = live();
  CompanionHost& host = model->companions();
  auto a = std::make_unique<TestPhone>(portOf(*model));
  a->hello("A", "Ana", {CompanionRole::remote});
  ASSERT_TRUE(a->waitFor<HostMessage::State>());
  TestPhone b(portOf(*model));
  b.hello("B", "Ben", {CompanionRole::timer});
  ASSERT_TRUE(b.waitFor<HostMessage::State>());

  // Ana comes back on a new link while the old one is registered.
  TestPhone a2(portOf(*model));
  std::string out = logOf([&] {
    // The hello is spelled out here so that the same id can arrive with another name, another
    // model and other roles.
    a2.say(PhoneMessage{PhoneMessage::Hello{"A", "Ana 2", "Other model", {CompanionRole::qna}, 1}});
    EXPECT_TRUE(a2.waitFor<HostMessage::State>());
    // An id has one link at a time. The host ends the old one itself; the test never closes it.
    EXPECT_TRUE(runUntil([&] { return a->ended(); }, std::chrono::seconds(15)));
  });
  // The old link is logged under the name it had, the new one under its new name. "Ana
  // disconnected" can't match a line about "Ana 2", so the two events are told apart.
  EXPECT_NE(out.find("companion: Ana disconnected"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: Ana 2 reconnected via 127.0.0.1 (roles qna)"), std::string::npos) << out;
  // The entry is updated in place: "A" stays ahead of "B" and the list doesn't grow. Name and
  // roles come from the new hello, but the model stays the one given at the first pairing.
  ASSERT_EQ(host.phones().size(), 2u);
  EXPECT_EQ(host.phones()[0].id, "A");
  EXPECT_EQ(host.phones()[0].name, "Ana 2");
  EXPECT_EQ(host.phones()[0].model, "Bars phone");
  EXPECT_TRUE(host.phones()[0].connected);

  // Forgetting a connected phone drops it and its link.
  out = logOf([&] {
    host.forget("B");
    EXPECT_TRUE(runUntil([&] { return b.ended(); }, std::chrono::seconds(15)));
  });
  EXPECT_NE(out.find("companion: Ben disconnected"), std::string::npos);
  EXPECT_FALSE(host.phone("B"));
  // Forgetting an id that isn't listed does nothing, so the count below is still one.
  host.forget("nobody");
  EXPECT_EQ(host.phones().size(), 1u);

  // Ending the session says goodbye, marks phones not connected and keeps them listed.
  TestPhone c(portOf(*model));
  c.hello("C", "Cy", {});
  ASSERT_TRUE(c.waitFor<HostMessage::State>());
  out = logOf([&] {
    runTask(model->endSession(false));
    // Both links must have ended before the goodbyes are read, since the host sends the goodbye
    // first and closes the link after it.
    EXPECT_TRUE(runUntil([&] { return a2.ended() && c.ended(); }, std::chrono::seconds(15)));
  });
  EXPECT_EQ(a2.all<HostMessage::Bye>().at(0).reason, "The presenter ended the session");
  EXPECT_EQ(c.all<HostMessage::Bye>().size(), 1u);
  EXPECT_NE(out.find("companion: Ana 2 disconnected"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: Cy disconnected"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: stopped"), std::string::npos) << out;
  EXPECT_FALSE(host.running());
  EXPECT_FALSE(host.port());
  // The two left are Ana and Cy. Ben was forgotten, which removes an entry; ending the session
  // only marks entries as not connected.
  EXPECT_EQ(host.phones().size(), 2u);
  for (const auto& p : host.phones()) EXPECT_FALSE(p.connected);
}

TEST_F(CompanionHostTest, ALinkThatNamesItselfAnewSpeaksOnlyForTheNewId) {
  auto model = live();
  CompanionHost& host = model->companions();
  TestPhone phone(portOf(*model));
  phone.hello("A", "Ana", {CompanionRole::remote});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  std::string out = logOf([&] {
    phone.hello("B", "Ben", {CompanionRole::timer});
    // The number given to `waitFor` is the total received so far, not how many more to wait for.
    // The first welcome answered Ana's hello, so Ben's is the second.
    EXPECT_TRUE(phone.waitFor<HostMessage::Welcome>(2));
  });
  EXPECT_NE(out.find("companion: Ana disconnected"), std::string::npos) << out;
  EXPECT_FALSE(host.phone("A")->connected);
  EXPECT_TRUE(host.phone("B")->connected);

  // A broadcast reaches the link once, and a message on it is Ben's.
  runFor(std::chrono::milliseconds(300));
  // The pause above lets states already on their way arrive, so the count taken here is steady
  // before the forced broadcast.
  const std::size_t before = phone.all<HostMessage::State>().size();
  host.broadcastState(true);
  runFor(std::chrono::milliseconds(500));
  // Exactly one more state: if the link were still registered under "A" as well as "B", it would
  // get the broadcast twice.
  EXPECT_EQ(phone.all<HostMessage::State>().size(), before + 1);
  phone.say(PhoneMessage{PhoneMessage::Roles{{CompanionRole::qna}}});
  ASSERT_TRUE(phone.waitFor<HostMessage::MicAudio>());
  EXPECT_EQ(host.phone("B")->roles, std::vector<CompanionRole>{CompanionRole::qna});
  // The change of roles was meant for "B" alone, so the entry the link used before keeps the roles
  // from its own hello.
  EXPECT_EQ(host.phone("A")->roles, std::vector<CompanionRole>{CompanionRole::remote});

  // When the link ends no id of it is left connected.
  phone.link->close();
  // Closing a link is noticed by the host a little later, so the flag is awaited.
  ASSERT_TRUE(runUntil([&] { return !host.phone("B")->connected; }, std::chrono::seconds(15)));
  EXPECT_FALSE(host.phone("A")->connected);
}

TEST_F(CompanionHostTest, TheRegistryHoldsItsCap) {
  auto model = live();
  CompanionHost& host = model->companions();
  // A phone paired earlier and now offline.
  {
    TestPhone ana(portOf(*model));
    ana.hello("A", "Ana", {});
    ASSERT_TRUE(ana.waitFor<HostMessage::Welcome>());
    ana.link->close();
    ASSERT_TRUE(runUntil([&] { return !host.phone("A")->connected; }, std::chrono::seconds(15)));
  }
  // One link naming itself anew again and again: each former id goes offline, and once the
  // registry is full the link's own former entry makes room, not Ana's.
  TestPhone cycling(portOf(*model));
  const std::size_t extra = 6;
  // With a cap of 64, Ana and C0 to C62 fill the registry. When C63 arrives, C62, the link's own
  // former id, gives up its place, and so on up to C69. The list ends as A, C0 to C61 and C69,
  // which is again 64.
  for (std::size_t i = 0; i < CompanionHost::maxPhones + extra; ++i) {
    cycling.hello("C" + std::to_string(i), "Cy", {});
    ASSERT_TRUE(cycling.waitFor<HostMessage::Welcome>(i + 1));
  }
  ASSERT_EQ(host.phones().size(), CompanionHost::maxPhones);
  EXPECT_EQ(host.phones().front().id, "A");
  EXPECT_EQ(host.phones()[1].id, "C0");
  EXPECT_EQ(host.phones().back().id, "C" + std::to_string(CompanionHost::maxPhones + extra - 1));
  EXPECT_TRUE(host.phones().back().connected);
  // Only the last entry has a live link. Writing the bound as `i + 1 < size()` leaves that entry
  // out and can't wrap around if the list were empty.
  for (std::size_t i = 0; i + 1 < host.phones().size(); ++i) EXPECT_FALSE(host.phones()[i].connected);

  // With every listed phone connected, one more is turned away and told why; the others stay.
  std::vector<std::unique_ptr<TestPhone>> phones;
  // One fewer than the cap, because the cycling phone is still connected. The 63 new phones push
  // out the 63 offline entries, Ana's among them. They are kept in the vector so that they stay
  // connected while the next phone is turned away.
  for (std::size_t i = 0; i + 1 < CompanionHost::maxPhones; ++i) {
    phones.push_back(std::make_unique<TestPhone>(portOf(*model)));
    phones.back()->hello("P" + std::to_string(i), "Pia", {});
    ASSERT_TRUE(phones.back()->waitFor<HostMessage::Welcome>());
  }
  ASSERT_EQ(host.phones().size(), CompanionHost::maxPhones);
  TestPhone late(portOf(*model));
  const std::string out = logOf([&] {
    late.hello("L", "Lou", {});
    EXPECT_TRUE(runUntil([&] { return late.ended(); }, std::chrono::seconds(15)));
  });
  EXPECT_EQ(late.all<HostMessage::Bye>().at(0).reason, "This computer can't take more phones right now");
  // The refusal takes the place of the welcome, so a phone that is turned away never takes itself
  // for paired.
  EXPECT_TRUE(late.all<HostMessage::Welcome>().empty());
  EXPECT_NE(out.find("companion: Lou turned away: 64 phones are connected already"), std::string::npos) << out;
  EXPECT_FALSE(host.phone("L"));
  EXPECT_EQ(host.phones().size(), CompanionHost::maxPhones);
  EXPECT_TRUE(host.phones().back().connected);
  // A known phone still comes back on a new link while the registry is full.
  TestPhone again(portOf(*model));
  // The cap limits entries, not arrivals. "P0" already has an entry, so its new link needs no
  // room, even with all the others connected.
  again.hello("P0", "Pia", {});
  EXPECT_TRUE(again.waitFor<HostMessage::Welcome>());
  EXPECT_TRUE(host.phone("P0")->connected);
}

TEST_F(CompanionHostTest, RotationWhileRunningSaysGoodbyeAndTheOldCodeNoLongerPairs) {
  auto model = live();
  CompanionHost& host = model->companions();
  TestPhone phone(portOf(*model));
  phone.hello("A", "Ana", {});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  // Kept as a copy, since the test needs the old code after the rotation both to compare and to
  // try pairing with it.
  const std::string old = host.code();
  runTask(host.rotateCode());
  EXPECT_NE(host.code(), old);
  EXPECT_FALSE(defaults.string(CompanionHost::codeKey));  // a scripted run stores nothing
  EXPECT_TRUE(runUntil([&] { return phone.ended(); }, std::chrono::seconds(15)));
  EXPECT_EQ(phone.all<HostMessage::Bye>().size(), 1u);
  // Rotating closes the paired phones' links but leaves the host running. The port is read from
  // the host again below, not remembered from before.
  ASSERT_TRUE(host.running());

  auto stale = LocalCompanionChannel::connectTo("127.0.0.1", *host.port(), old);
  std::vector<CompanionLinkState> states;
  // A bare channel is used because a refused pairing shows in the link's states and not in
  // messages. The callback is set before `start`, so no state is missed.
  stale->onState = [&](const CompanionLinkState& s) { states.push_back(s); };
  stale->start();
  ASSERT_TRUE(runUntil([&] { return !states.empty() && states.back().kind == CompanionLinkState::Kind::failed; }, std::chrono::seconds(15)));
  // The same phone id gets in again with the new code: rotating ends links but doesn't bar the
  // phones that had them.
  TestPhone fresh(*host.port(), host.code());
  fresh.hello("A", "Ana", {});
  EXPECT_TRUE(fresh.waitFor<HostMessage::State>());
}

TEST_F(CompanionHostTest, FiveFailedPairingsOverEitherLinkDrawANewCodeAndKeepThePairedPhones) {
  auto model = live();
  CompanionHost& host = model->companions();
  ASSERT_TRUE(host.relayFallback());
  TestPhone paired(portOf(*model));
  paired.hello("A", "Ana", {CompanionRole::remote});
  ASSERT_TRUE(paired.waitFor<HostMessage::State>());
  // The relay is reached by way of the room's join link, so the model has to be live before this
  // line.
  const auto target = *CompanionRelayTarget::fromJoinURL(*model->joinURL());
  int codeChanges = 0;
  QObject::connect(&host, &CompanionHost::codeChanged, [&] { ++codeChanges; });
  // Each wrong code ends its phone with the mismatch; the host counts both links together.
  const auto tryOnce = [&](CompanionChannelPtr phone) {
    std::vector<CompanionLinkState> states;
    phone->onState = [&](const CompanionLinkState& st) { states.push_back(st); };
    phone->start();
    const auto ended = [&] {
      return !states.empty() && (states.back().kind == CompanionLinkState::Kind::failed ||
                                 states.back().kind == CompanionLinkState::Kind::closed);
    };
    EXPECT_TRUE(runUntil(ended, std::chrono::seconds(20)));
    return !states.empty() && states.back() == CompanionLinkState::failed(std::string(texts::codeMismatch));
  };
  const auto fails = [&](CompanionChannelPtr phone) { return tryOnce(std::move(phone)); };
  // After a new code new pairings wait a moment: a phone then tries again until it gets an answer.
  const auto failsOnceAnswered = [&](const std::function<CompanionChannelPtr()>& make) {
    // The retries are bounded, so a host that never answers again fails the test and doesn't hang
    // it.
    for (int i = 0; i < 10; ++i)
      if (tryOnce(make())) return true;
    return false;
  };
  // Returns a maker of channels and not a channel, because each try uses up its own and a retry
  // needs a new one. The code is captured by value, so the maker doesn't depend on the caller's
  // string.
  const auto relayPhone = [&](const std::string& code) {
    return [&, code]() -> CompanionChannelPtr {
      auto phone = RelayCompanionChannel::make(target, code);
      // While new pairings wait, the host doesn't answer. A short deadline ends such a try soon,
      // so that the next one can start.
      phone->deadline = std::chrono::milliseconds(1500);
      return phone;
    };
  };
  const std::string old = host.code();
  // Even rounds go over the local link and odd ones over the relay, two each. The code must hold
  // after these four and change with the fifth, which no link reaches alone: the local one has two
  // failures and the relay three.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(i % 2 ? fails(RelayCompanionChannel::make(target, "000000"))
                      : fails(LocalCompanionChannel::connectTo("127.0.0.1", *host.port(), "000000")));
  }
  EXPECT_EQ(host.code(), old);
  EXPECT_TRUE(fails(RelayCompanionChannel::make(target, "000000")));
  // The phone may learn of its failure before the host has drawn the new code, so the change is
  // awaited. The signal must have come once, not once per link.
  ASSERT_TRUE(runUntil([&] { return host.code() != old; }));
  EXPECT_EQ(codeChanges, 1);
  // The old code no longer pairs over either link; the phone paired before is still there.
  EXPECT_TRUE(failsOnceAnswered(relayPhone(old)));
  EXPECT_TRUE(failsOnceAnswered([&] { return LocalCompanionChannel::connectTo("127.0.0.1", *host.port(), old); }));
  EXPECT_FALSE(paired.ended());
  EXPECT_TRUE(paired.all<HostMessage::Bye>().empty());
  // No deck is loaded, so the command itself can't succeed, but any acknowledgement proves that
  // the phone paired earlier still has a working link. This is where failed pairings differ from a
  // rotation by hand, which says goodbye to the phones.
  paired.say(PhoneMessage{PhoneMessage::Command{RemoteCommand::simple(RemoteCommand::Kind::nextSlide)}});
  EXPECT_TRUE(paired.waitFor<HostMessage::Ack>());
  EXPECT_TRUE(host.phone("A")->connected);
  TestPhone fresh(*host.port(), host.code());
  fresh.hello("B", "Bo", {});
  EXPECT_TRUE(fresh.waitFor<HostMessage::State>());
}

TEST_F(CompanionHostTest, RoundsOfFailedPairingsInARowMakeNewPairingsWaitLonger) {
  auto model = live();
  CompanionHost& host = model->companions();
  const auto target = *CompanionRelayTarget::fromJoinURL(*model->joinURL());
  int rotations = 0;
  QObject::connect(&host, &CompanionHost::codeChanged, [&] { ++rotations; });
  // Wrong codes until three new codes were drawn; a try made while pairing waits gets no answer.
  const std::string log = logOf([&] {
    // Three new codes take 15 refused tries at five a round. The limit of 60 leaves room for tries
    // that fall into a wait and get no answer, and still ends the loop if codes stop changing.
    for (int tries = 0; rotations < 3 && tries < 60; ++tries) {
      auto phone = RelayCompanionChannel::make(target, "000000");
      phone->deadline = std::chrono::milliseconds(1500);
      bool ended = false;
      // Any state other than connecting counts as the end: with a wrong code the link is either
      // refused or runs into its deadline.
      phone->onState = [&](const CompanionLinkState& st) { ended = st.kind != CompanionLinkState::Kind::connecting; };
      phone->start();
      EXPECT_TRUE(runUntil([&] { return ended; }, std::chrono::seconds(20)));
    }
  });
  EXPECT_EQ(rotations, 3);
  // The wait doubles with each round, 1, 2 and then 4 seconds. No phone pairs in between, so the
  // rounds count as following each other.
  for (const char* line : {"new pairings wait 1 s", "new pairings wait 2 s", "new pairings wait 4 s"})
    EXPECT_NE(log.find(std::string("companion: too many failed pairings: a new code was drawn; ") + line),
              std::string::npos)
        << log;
}

TEST_F(CompanionHostTest, BroadcastSendsOnChangeOrEveryFiveSecondsAndEachAlertOnce) {
  auto model = live();
  CompanionHost& host = model->companions();
  TestPhone phone(portOf(*model));
  phone.hello("A", "Ana", {});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  // Each step: the ticker's pushes over several ticks (a push awaited, then quiet ticks).
  auto states = [&] { return phone.all<HostMessage::State>().size(); };
  // The target is fixed before waiting, so a push that comes early still counts. The quiet time
  // afterwards covers several ticks and catches a push too many; with `n` at 0 it is the whole
  // check.
  auto expectPushes = [&](std::size_t n) {
    const std::size_t want = states() + n;
    if (n) {
      EXPECT_TRUE(runUntil([&] { return states() >= want; }, std::chrono::seconds(15)));
    }
    runFor(std::chrono::milliseconds(1200));
    EXPECT_EQ(states(), want);
  };
  expectPushes(1);  // nothing remembered yet: the first tick pushes
  expectPushes(0);  // nothing changed
  // The test's clock is moved by hand, so the five-second rule is checked without waiting for it.
  // 5.5 is just past the limit, while the 2 seconds further down stay under it.
  clock.advance(5.5);
  expectPushes(1);  // overdue
  model->timerWiring().startTimer();
  expectPushes(1);  // the timer's shape changed
  clock.advance(2);
  expectPushes(0);  // only the countdown moved
  host.broadcastState(true);
  expectPushes(1);

  model->stageProblem("Projector lost");
  EXPECT_TRUE(runUntil([&] { return !phone.all<HostMessage::Alert>().empty(); }, std::chrono::seconds(15)));
  runFor(std::chrono::milliseconds(1200));
  // Several ticks have passed, yet the alert message came once. The state goes on listing the
  // alert, so a phone that joins later can still learn of it.
  ASSERT_EQ(phone.all<HostMessage::Alert>().size(), 1u);
  EXPECT_EQ(phone.all<HostMessage::Alert>()[0].alert.message, "Projector lost");
  EXPECT_EQ(phone.all<HostMessage::State>().back().state.alerts.size(), 1u);
}

// Every remote command, through the phone, with its acknowledgement and the state after it.
TEST_F(CompanionHostTest, RemoteCommandsAreAcknowledgedThenFollowedByAState) {
  auto model = live();
  CompanionHost& host = model->companions();
  PollDraft draft;
  draft.question = "Tabs or spaces?";
  draft.options = {"Tabs", "Spaces"};
  model->updateConfig([&](Config& c) { c.polls = {draft}; });
  QuestionFull q;
  q.id = "q1";
  q.original = "Why Linux?";
  q.originalLang = "en";
  q.author.name = "Kim";
  model->setQuestions({q});

  TestPhone phone(portOf(*model));
  // The phone has only the timer role. Roles don't narrow which commands it may give: the slide,
  // poll and question commands below are answered on their own terms.
  phone.hello("A", "Ana", {CompanionRole::timer});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  using K = RemoteCommand::Kind;
  struct Case {
    RemoteCommand command;
    bool ok;
    std::optional<std::string> note;  // "*": any note
  };
  // The order matters, because all cases act on one model. Pausing comes before the timer starts,
  // hence "Timer not started". One poll is prepared, so the first plain `openPoll` uses it up and
  // the second finds none; an unknown id doesn't fall back to it. "q1" is answered first, so
  // approving it afterwards is refused.
  const std::vector<Case> cases{
      {RemoteCommand::simple(K::togglePause), true, "Timer not started"},
      {RemoteCommand::simple(K::startTimer), true, "*"},
      {RemoteCommand::simple(K::nextSection), true, "*"},
      {RemoteCommand::simple(K::previousSection), true, "*"},
      {RemoteCommand::simple(K::startQA), true, "*"},
      {RemoteCommand::simple(K::endQA), true, "*"},
      {RemoteCommand::simple(K::pinNextQuestion), true, "Pinned: Why Linux?"},
      {RemoteCommand::simple(K::nextSlide), false, "No deck loaded"},
      {RemoteCommand::simple(K::previousSlide), false, "No deck loaded"},
      {RemoteCommand::simple(K::closePoll), false, "No poll is open"},
      {RemoteCommand::openPoll("NOT-A-POLL"), false, "No prepared poll to open"},
      {RemoteCommand::openPoll(), true, "Poll opened"},
      {RemoteCommand::openPoll(), false, "No prepared poll to open"},
      {RemoteCommand::question("gone", CompanionQuestionAction::pin), false, "That question is gone"},
      {RemoteCommand::question("q1", CompanionQuestionAction::answer), true, "Mark answered: Why Linux?"},
      {RemoteCommand::question("q1", CompanionQuestionAction::approve), false, "Already approved"},
      {RemoteCommand::reply("q1", "   "), false, "Empty reply"},
      {RemoteCommand::reply("q1", " Because. "), true, "Replied to: Why Linux?"},
      {RemoteCommand::checkIn("T-1"), false, "This talk isn't linked to a Hosted event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command.label()));
    // Counted before the command is sent, so that the waits below can't be met by messages from an
    // earlier case.
    const std::size_t acks = phone.all<HostMessage::Ack>().size();
    const std::size_t states = phone.all<HostMessage::State>().size();
    phone.say(PhoneMessage{PhoneMessage::Command{c.command}});
    ASSERT_TRUE(phone.waitFor<HostMessage::Ack>(acks + 1));
    ASSERT_TRUE(phone.waitFor<HostMessage::State>(states + 1));
    const auto ack = phone.all<HostMessage::Ack>().back();
    EXPECT_EQ(ack.command, c.command);
    EXPECT_EQ(ack.ok, c.ok);
    if (c.note == std::optional<std::string>("*")) {
      EXPECT_TRUE(ack.note);
    } else {
      // Compares optionals, so a missing note fails just as a wrong one does.
      EXPECT_EQ(ack.note, c.note);
    }
    // Builds the line the host should show, for example "Ana: Next slide → No deck loaded". A
    // refused command is recorded there too.
    std::string last = "Ana: " + std::string(c.command.label());
    if (ack.note) last += " \u2192 " + *ack.note;
    EXPECT_EQ(host.lastCommand(), last);
  }
  EXPECT_TRUE(model->timer().isRunning());
  // "Poll opened" is acknowledged before the poll is necessarily active, so this waits for it.
  EXPECT_TRUE(runUntil([&] { return model->polls().active().has_value(); }, std::chrono::seconds(15)));
}

TEST_F(CompanionHostTest, SlideStepsFromAPhoneMoveTheDeckAndMirrorToDisplayPhones) {
  auto model = live();
  SlideDeck deck;
  for (const char* title : {"Intro", "Results"}) {
    Slide slide;
    slide.title = title;
    slide.notes = std::string("Say ") + title;
    deck.slides.push_back(slide);
  }
  // The deck is set before the phone connects, so the slides message of its handshake already
  // carries a mirror.
  model->deck().set(deck, std::nullopt);
  TestPhone display(portOf(*model));
  display.hello("D", "Desk", {CompanionRole::display});
  ASSERT_TRUE(display.waitFor<HostMessage::Slides>());
  auto first = display.all<HostMessage::Slides>().at(0).mirror;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->label, "Slide 1/2");
  EXPECT_EQ(first->title, "Intro");
  EXPECT_EQ(first->notes, "Say Intro");
  EXPECT_EQ(first->nextLabel, "Slide 2 \u00B7 Results");

  TestPhone remote(portOf(*model));
  remote.hello("R", "Ana", {CompanionRole::remote});
  ASSERT_TRUE(remote.waitFor<HostMessage::State>());
  std::string out = logOf([&] {
    remote.say(PhoneMessage{PhoneMessage::Command{RemoteCommand::simple(RemoteCommand::Kind::nextSlide)}});
    EXPECT_TRUE(remote.waitFor<HostMessage::Ack>());
    EXPECT_TRUE(display.waitFor<HostMessage::Slides>(2));
    // Leaves time for several ticks after the step. If the ticker sent the same position again,
    // the display phone would have more than two slides messages.
    runFor(std::chrono::milliseconds(1200));
  });
  const auto ack = remote.all<HostMessage::Ack>().at(0);
  EXPECT_TRUE(ack.ok);
  EXPECT_EQ(ack.note, "Slide 2/2");
  EXPECT_EQ(remote.all<HostMessage::State>().back().state.slide, "Slide 2/2");
  EXPECT_TRUE(remote.all<HostMessage::Slides>().empty());  // not a display phone
  ASSERT_EQ(display.all<HostMessage::Slides>().size(), 2u);  // once per position
  const auto second = display.all<HostMessage::Slides>().at(1).mirror;
  ASSERT_TRUE(second);
  // The index counts from 0 while the label counts from 1, so index 1 goes with "Slide 2/2".
  EXPECT_EQ(second->slide, 1);
  EXPECT_FALSE(second->nextLabel);  // the end of the deck
  EXPECT_NE(out.find("companion: command from Ana: Next slide \u2192 Slide 2/2 [ok]"), std::string::npos) << out;
  EXPECT_NE(out.find("companion: slide mirror Slide 2/2 \u2192 1 display phone(s)"), std::string::npos) << out;
}

// The scripted phone program pairs from the panel's invitation over the local link and, with the
// room's join link, through the relay fallback.
TEST_F(CompanionHostTest, ScriptedPhonePairsOverTheLocalLinkAndThroughTheRelay) {
  auto model = live();
  CompanionHost& host = model->companions();
  ASSERT_TRUE(host.relayFallback());
  const std::string script = nextSlideScript("state");
  struct Case {
    QStringList args;
    std::string link;
  };
  // The second case writes the code with a space, which must pair just like "123456". It needs the
  // join link because that is how the phone finds the relay.
  const std::vector<Case> cases{
      {{"--invite", QString::fromStdString(host.invite()->url())}, "127.0.0.1"},
      {{"--via", "relay", "--join", QString::fromStdString(*model->joinURL()), "--code", "123 456"}, "relay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const PhoneToolRun run = runPhoneTool(c.args, script);
    const std::string& out = run.out;
    // The program ends with 0 although its command is refused for want of a deck: a refusal that
    // is acknowledged is still a complete exchange.
    EXPECT_EQ(run.exitCode, 0) << run.err << out;
    EXPECT_NE(out.find(R"({"welcome":{"hostName":"Stage laptop","protocolVersion":1}})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("note":"No deck loaded","ok":false)"), std::string::npos) << out;
    ASSERT_TRUE(host.phone("P"));
    // Both runs use the id "P", so they share one registry entry, and its link must follow the
    // latest run: first the address, then "relay".
    EXPECT_EQ(host.phone("P")->link, c.link);
  }
}

}  // namespace
}  // namespace qv::test
