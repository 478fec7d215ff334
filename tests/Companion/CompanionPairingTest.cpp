/*
 * Takes a pairing code from typed text to sealed frames with no network between: normalizing and
 * drawing codes, writing the invitation, agreeing on a key, then sealing. The exchange helper
 * plays both sides in one process, and each takes the other's share before its key and
 * confirmation are read. The sealing tests start from a fixed key and nonces instead, so both
 * sessions match without an exchange.
 */
#include <gtest/gtest.h>

#include <set>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Companion/CompanionSeal.h"

namespace qv::companion {
namespace {

TEST(CompanionPairing, NormalizesToTheNumericCharacters) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"12 34-56", "123456"}, {"abc", ""}, {"", ""}, {"1234567", "1234567"},
      {"１２３４５６", "１２３４５６"},  // full-width digits stay as they are
      {"٤٥٦ x", "٤٥٦"},                // Arabic-Indic digits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(CompanionPairing::normalize(row.in), row.out);
  }
  // Codes are random, so a repeat is possible: the check below wants at least 16 distinct codes
  // out of 20, which allows four repeats but fails a generator that is stuck.
  std::set<std::string> codes;
  for (int i = 0; i < 20; ++i) {
    const std::string code = CompanionPairing::newCode();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(CompanionPairing::normalize(code), code);
    codes.insert(code);
  }
  EXPECT_GT(codes.size(), 15u);
}

TEST(CompanionPairing, InvitationUrlAndJson) {
  CompanionPairing::Invite invite{"192.168.1.20", 8790, "123456", "Ada's laptop & co", std::nullopt};
  // The name's ampersand has to be escaped, or it would end the n parameter after "laptop " and
  // begin another.
  EXPECT_EQ(invite.url(), "quorvella-companion://pair?h=192.168.1.20&p=8790&c=123456&n=Ada%27s%20laptop%20%26%20co");
  json::Json j;
  to_json(j, invite);
  EXPECT_FALSE(j.contains("joinURL"));
  auto withJoin = invite;
  withJoin.joinURL = "https://relay.example/m/talk?x=1";
  EXPECT_NE(withJoin, invite);
  EXPECT_NE(withJoin.url().find("&j=https%3A%2F%2Frelay.example%2Fm%2Ftalk%3Fx%3D1"), std::string::npos);
  to_json(j, withJoin);
  EXPECT_EQ(json::decodeAs<CompanionPairing::Invite>(j), withJoin);
  // 70000 does not fit a 16-bit port. Decoding has to throw, since a plain narrowing would quietly
  // give 4464.
  j["port"] = 70000;
  EXPECT_THROW(json::decodeAs<CompanionPairing::Invite>(j), json::DecodingError);
}

// Runs both sides of the exchange; returns whether each accepted the other's confirmation.
std::pair<bool, bool> exchange(std::string_view phoneCode, std::string_view hostCode, std::string* phoneKey = nullptr,
                               std::string* hostKey = nullptr) {
  CompanionPake phone(CompanionPake::Side::phone, phoneCode), host(CompanionPake::Side::host, hostCode);
  EXPECT_EQ(phone.share().size(), 65u);
  // Shares are accepted even when the codes differ, as the mismatched runs below show; a wrong
  // code comes to light only in the confirmations.
  EXPECT_TRUE(host.receiveShare(phone.share()));
  EXPECT_TRUE(phone.receiveShare(host.share()));
  if (phoneKey) *phoneKey = phone.key();
  if (hostKey) *hostKey = host.key();
  return {phone.confirms(host.confirmation()), host.confirms(phone.confirmation())};
}

TEST(CompanionPake, TypedAndScannedCodesPairAlikeAndOthersDoNot) {
  std::string a, b;
  EXPECT_EQ(exchange("123 456", "123456", &a, &b), std::make_pair(true, true));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(CompanionPairing::pskKey(a).size(), 32u);
  EXPECT_EQ(exchange("123457", "123456"), std::make_pair(false, false));
  EXPECT_EQ(exchange("１２３４５６", "123456"), std::make_pair(false, false));
  // Every run has its own key, so nothing recorded from one link opens another.
  std::string c, d;
  exchange("123456", "123456", &c, &d);
  EXPECT_NE(a, c);
}

TEST(CompanionSeal, PairIdFromTheRoom) {
  const std::string id = CompanionSeal::pairId("talk-1");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, CompanionSeal::pairId("talk-1"));
  EXPECT_NE(id, CompanionSeal::pairId("talk-2"));
}

TEST(CompanionSeal, SealsOpensAndRefusesReplaysAndChanges) {
  const std::string key(16, 'k'), phoneNonce(16, 'p'), hostNonce(16, 'h');
  auto host = CompanionSeal::Session::host(key, phoneNonce, hostNonce);
  auto phone = CompanionSeal::Session::phone(key, phoneNonce, hostNonce);

  // An empty text still seals to 25 bytes: a type byte of 3, an 8-byte big-endian sequence number
  // starting at 1, and 16 more bytes. The expected header is given its length because it contains
  // zero bytes.
  const std::string confirmation = host.seal("");
  EXPECT_EQ(confirmation.size(), 25u);
  EXPECT_EQ(confirmation.substr(0, 9), std::string("\x03\0\0\0\0\0\0\0\x01", 9));
  EXPECT_EQ(phone.open(confirmation), "");
  const auto failure = [](CompanionSeal::Session& s, std::string_view frame) -> std::optional<CompanionSeal::Failure> {
    try {
      s.open(frame);
    } catch (CompanionSeal::Failure f) {
      return f;
    }
    return std::nullopt;
  };
  EXPECT_EQ(failure(phone, confirmation), CompanionSeal::Failure::replayed);
  // 24 bytes is one short of the smallest frame; the next case is long enough but starts with the
  // wrong type byte.
  EXPECT_EQ(failure(phone, std::string(24, '\x03')), CompanionSeal::Failure::malformed);
  EXPECT_EQ(failure(phone, std::string(40, '\x04')), CompanionSeal::Failure::malformed);

  std::vector<std::string> frames;
  for (int i = 2; i <= 9; ++i) frames.push_back(host.seal("frame " + std::to_string(i)));
  EXPECT_EQ(phone.open(frames[5]), "frame 7");
  EXPECT_EQ(failure(phone, frames[3]), CompanionSeal::Failure::replayed);  // 5 after 7
  // One bit is flipped in the sealed text, in the last byte and in the sequence number. The last
  // case turns 9 into 8, which is still above 7, so the replay check lets it through and only
  // authentication can refuse it. recvSeq must stay at 7 each time, or the genuine frame 9 would
  // then count as a replay.
  for (std::size_t at : {std::size_t{10}, frames[7].size() - 1, std::size_t{8}}) {
    std::string changed = frames[7];
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_EQ(failure(phone, changed), CompanionSeal::Failure::authentication) << at;
    EXPECT_EQ(phone.recvSeq, 7u);
  }
  EXPECT_EQ(phone.open(frames[7]), "frame 9");
  EXPECT_EQ(phone.recvSeq, 9u);
  // Each direction has its own key: a frame never opens for its own sender.
  auto other = CompanionSeal::Session::host(key, phoneNonce, hostNonce);
  EXPECT_EQ(failure(other, host.seal("x")), CompanionSeal::Failure::authentication);
  // Other nonces (a later handshake) give other keys.
  auto later = CompanionSeal::Session::phone(key, phoneNonce, std::string(16, 'H'));
  EXPECT_EQ(failure(later, frames[0]), CompanionSeal::Failure::authentication);
}

TEST(CompanionSeal, Unframe) {
  using R = std::optional<std::pair<std::uint8_t, std::string>>;
  EXPECT_EQ(CompanionSeal::unframe(std::string("\x01\0\0\0\0", 5)), R(std::make_pair(std::uint8_t{1}, std::string())));
  // Announces two payload bytes but carries one. The length must match exactly, so the surplus
  // byte in the "AB" case with length 1 is refused too. The literal is split because A is a hex
  // digit and would otherwise be read as part of the \x02 escape.
  EXPECT_EQ(CompanionSeal::unframe(std::string("\x01\0\0\0\x02" "A", 6)), std::nullopt);
  EXPECT_EQ(CompanionSeal::unframe(std::string("\x01\0\0\0", 4)), std::nullopt);
  EXPECT_EQ(CompanionSeal::unframe(std::string("\x02\0\0\0\x01" "AB", 7)), std::nullopt);
  EXPECT_EQ(CompanionSeal::unframe(std::string("\x02\0\0\0\x02" "AB", 7)), R(std::make_pair(std::uint8_t{2}, std::string("AB"))));
}

}  // namespace
}  // namespace qv::companion
