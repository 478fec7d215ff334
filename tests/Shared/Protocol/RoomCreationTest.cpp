/*
 * Checks the records exchanged when a room is created: the request, the relay's response and the
 * hello inside it. Each fixture call builds a fresh, complete answer, and the tests break one
 * member at a time with the shared helpers. Responses are checked in both directions, while the
 * failure table records the path at which a strict decode stops.
 */
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "Shared/RoomCreation.h"

using namespace qv;
using namespace qv::test;

namespace {

// The order and number of the capabilities matter to the response test, which expects 14 entries
// with "stage" at index 9. Adding or moving one here means updating that test.
Json relayHelloJson() {
  return parse(
      R"({"protocolVersion":2,"minProtocolVersion":1,"capabilities":["transcript","qa","qa.anonymous",
    "meet","icebreakers","polls","polls.meet","qa2","reactions","stage","chat","recap","recap.email","companion"],
    "impl":"quorvella-relay"})");
}

Json createdRoom() {
  Json j = Json::object();
  j["room"] = relayRoom();
  j["presenterToken"] = "t0k3n-0123456789abcdef0123456789ab";
  j["joinUrl"] = "http://192.168.1.20:8787/m/rust-meetup";
  j["relay"] = relayHelloJson();
  return j;
}

}  // namespace

// Optionals are set one after another on the same request, so the final round trip covers it with
// all of them present.
TEST(CreateRoomRequest, PresenterTokenIsLeftOutWhenAbsent) {
  CreateRoomRequest request{"rust-meetup", "Ownership, kindly", "Ada", "en", {"en", "de"},
                            false,         std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(Json(request), parse(R"({"slug":"rust-meetup","title":"Ownership, kindly","presenterName":"Ada",
    "presenterLang":"en","languages":["en","de"],"llmEnabled":false})"));
  request.presenterToken = "t0k3n";
  EXPECT_EQ(Json(request)["presenterToken"], "t0k3n");
  request.moderation = true;
  EXPECT_EQ(Json(request)["moderation"], true);
  request.untranslated = std::vector<std::string>{"th"};
  EXPECT_EQ(Json(request)["untranslated"], parse(R"(["th"])"));
  // Decoding the request's own JSON has to give an equal value, so a field that was written but
  // not read back would show up here.
  EXPECT_EQ(json::decodeAs<CreateRoomRequest>(Json(request)), request);
}

TEST(CreateRoomResponse, DecodesTheRelaysAnswer) {
  auto response = json::decodeAs<CreateRoomResponse>(createdRoom());
  EXPECT_EQ(response.room.slug, "rust-meetup");
  EXPECT_EQ(response.presenterToken, "t0k3n-0123456789abcdef0123456789ab");
  ASSERT_TRUE(response.relay.has_value());
  // The fixture spells its version out as 2, so raising relayProtocolVersion breaks this line
  // until the fixture follows.
  EXPECT_EQ(response.relay->protocolVersion, relayProtocolVersion);
  EXPECT_EQ(response.relay->minProtocolVersion, 1);
  EXPECT_EQ(response.relay->capabilities.size(), 14u);
  EXPECT_EQ(response.relay->capabilities[9], "stage");
  EXPECT_EQ(Json(response), createdRoom());

  auto noHello = json::decodeAs<CreateRoomResponse>(without(createdRoom(), "/relay"));
  auto nullHello = json::decodeAs<CreateRoomResponse>(with(createdRoom(), "/relay", nullptr));
  EXPECT_FALSE(noHello.relay.has_value());
  // An absent relay and a null one have to be indistinguishable after decoding.
  EXPECT_EQ(noHello, nullHello);
}

// The hello may be left out, but once present it has to be complete: a missing "impl" or a relay
// that is a plain string fails the entire response.
TEST(CreateRoomResponse, RefusesIncompleteAnswers) {
  expectFailurePaths<CreateRoomResponse>({
      {without(createdRoom(), "/room"), "room"},
      {without(createdRoom(), "/presenterToken"), "presenterToken"},
      {without(createdRoom(), "/joinUrl"), "joinUrl"},
      {without(createdRoom(), "/room/attendeeCount"), "room.attendeeCount"},
      {without(createdRoom(), "/relay/impl"), "relay.impl"},
      {without(createdRoom(), "/relay/capabilities"), "relay.capabilities"},
      {with(createdRoom(), "/relay/protocolVersion", 2.5), "relay.protocolVersion"},
      {with(createdRoom(), "/relay", "v2"), "relay"},
  });
}

// Decoding does not judge compatibility. A relay that demands version 3 still decodes, so whether
// to talk to it has to be decided by whoever reads the hello.
TEST(RelayHello, AnyVersionsAndCapabilitiesDecode) {
  auto empty = json::decodeAs<RelayHello>(with(relayHelloJson(), "/capabilities", Json::array()));
  EXPECT_TRUE(empty.capabilities.empty());
  auto future = json::decodeAs<RelayHello>(
      with(with(relayHelloJson(), "/protocolVersion", 3), "/minProtocolVersion", 3));
  EXPECT_EQ(future.protocolVersion, 3);
  EXPECT_EQ(future.minProtocolVersion, 3);
  EXPECT_NE(future, json::decodeAs<RelayHello>(relayHelloJson()));
}
