/*
 * Checks Ed25519 signatures, X25519 key agreement and HPKE in base mode against the vectors of
 * their RFCs, then with fresh keys. The parts build on each other: HPKE agrees on a secret through
 * X25519, derives a key and a base nonce from it, and seals each message under a nonce made from a
 * counter. Sender and recipient contexts count on their own, so messages must be opened in the
 * order they were sealed.
 */
#include <gtest/gtest.h>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Curve25519.h"
#include "Platform/Crypto/Hpke.h"

using namespace qv::crypto;

namespace {
// Throws on malformed hex, so a mistyped vector fails its test instead of giving wrong bytes.
std::string hex(std::string_view h) { return fromHex(h).value(); }
}  // namespace

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char *seed, *pub, *msg, *sig;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
       "5141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
       "b00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    const std::string seed = hex(c.seed), msg = hex(c.msg);
    EXPECT_EQ(toHex(ed25519PublicKey(seed).value()), c.pub);
    // Ed25519 signing is deterministic, so the signature can be compared byte for byte with the
    // published one.
    EXPECT_EQ(toHex(ed25519Sign(seed, msg)), c.sig);
    EXPECT_TRUE(ed25519Verify(hex(c.pub), msg, hex(c.sig)));
    // One added byte in the message must be enough to make the signature invalid.
    EXPECT_FALSE(ed25519Verify(hex(c.pub), msg + "x", hex(c.sig)));
    EXPECT_TRUE(ed25519ValidPublicKey(hex(c.pub)));
  }
  EXPECT_FALSE(ed25519PublicKey("short").has_value());
  // A key of 31 bytes gives false, not an exception.
  EXPECT_FALSE(ed25519Verify(std::string(31, 'a'), "", std::string(64, '\0')));
}

TEST(Ed25519, PointsOffTheCurveAreNotKeys) {
  // y = 2 has no x on edwards25519; p itself (y not reduced) is not canonical.
  std::string two(32, '\0');
  // The encoding is little-endian, so setting the first byte to 2 gives y = 2.
  two[0] = 2;
  EXPECT_FALSE(ed25519ValidPublicKey(two));
  EXPECT_FALSE(ed25519ValidPublicKey(hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
  // One byte too long; a key must have exactly 32.
  EXPECT_FALSE(ed25519ValidPublicKey(std::string(33, '\x01')));
}

// RFC 7748 section 6.1.
TEST(X25519, Rfc7748Agreement) {
  const std::string a = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const std::string b = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(toHex(x25519PublicKey(a).value()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(toHex(x25519PublicKey(b).value()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each side combines its own private key with the other's public key, and both must reach the
  // same secret.
  EXPECT_EQ(toHex(x25519(a, x25519PublicKey(b).value()).value()), shared);
  EXPECT_EQ(toHex(x25519(b, x25519PublicKey(a).value()).value()), shared);
  // A small-order peer key gives the all-zero secret, which is refused.
  EXPECT_FALSE(x25519(a, std::string(32, '\0')).has_value());
}

TEST(X25519, MontgomeryFormOfAnEd25519KeyMatchesItsScalar) {
  for (int i = 0; i < 8; ++i) {
    const std::string seed = ed25519Generate();
    // An Ed25519 seed is not the scalar itself: the scalar is the first half of the seed's
    // SHA-512, with some bits then fixed.
    std::string scalar = sha512(seed).substr(0, 32);
    // Clears the low three bits, so ff becomes f8 and the scalar is a multiple of 8, the curve's
    // cofactor.
    scalar[0] = static_cast<char>(static_cast<unsigned char>(scalar[0]) & 248);
    // Clears the top bit and sets the one below it, so ff becomes 7f.
    scalar[31] = static_cast<char>((static_cast<unsigned char>(scalar[31]) & 63) | 64);
    // Both ways must give the same public key: converting the Edwards point, or multiplying the
    // X25519 base point by the scalar.
    EXPECT_EQ(x25519FromEd25519Public(ed25519PublicKey(seed).value()), x25519PublicKey(scalar));
  }
}

// RFC 9180 appendix A.2.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20Poly1305, base mode.
TEST(Hpke, Rfc9180BaseVectorsA21) {
  const std::string info = hex("4f6465206f6e2061204772656369616e2055726e");
  const std::string ikmE = hex("909a9b35d3dc4713a5e72a4da274b55d3d3821a37e5d099e74a647db583a904b");
  const std::string skEm = hex("f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600");
  const std::string ikmR = hex("1ac01f181fdf9f352797655161c58b75c656a6cc2716dcb66372da835542e1df");
  const std::string pkRm = hex("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");
  const std::string skRm = hex("8057991eef8f1f1af18f4a9491d16a1ce333f695d4db8e38da75975c4478e0fb");
  EXPECT_EQ(hpke::deriveKeyPair(ikmE), skEm);
  EXPECT_EQ(hpke::deriveKeyPair(ikmR), skRm);
  EXPECT_EQ(x25519PublicKey(skRm), pkRm);

  // The ephemeral private key is passed in here to make the result repeatable. The two-argument
  // call in the next test leaves it out.
  hpke::SenderSetup sender = hpke::setupBaseSender(pkRm, info, skEm);
  EXPECT_EQ(toHex(sender.enc), "1afa08d3dec047a643885163f1180476fa7ddb54c6a8029ea33f95796bf2ac4a");
  EXPECT_EQ(toHex(sender.sharedSecret), "0bb6202e9deea7bd6d04b1f90d84b28bfff86969887a6487502c23681ad6ccda");
  EXPECT_EQ(toHex(sender.context.key()), "ad2744de8e17f4ebba575b3f5f5a8fa1f69c2a07f6e7500bc60ca6e3e3ec1c91");
  EXPECT_EQ(toHex(sender.context.baseNonce()), "5c4d98150661b848853b547f");

  const std::string pt = hex("4265617574792069732074727574682c20747275746820626561757479");
  // One message of the RFC's sequence: its number, associated data, expected nonce and expected
  // ciphertext with the tag at its end.
  struct Enc {
    std::uint64_t seq;
    const char *aad, *nonce, *ct;
  } encs[] = {
      {0, "436f756e742d30", "5c4d98150661b848853b547f",
       "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a28"},
      {1, "436f756e742d31", "5c4d98150661b848853b547e",
       "6b53c051e4199c518de79594e1c4ab18b96f081549d45ce015be002090bb119e85285337cc95ba5f59992dc98c"},
      {2, "436f756e742d32", "5c4d98150661b848853b547d",
       "71146bd6795ccc9c49ce25dda112a48f202ad220559502cef1f34271e0cb4b02b4f10ecac6f48c32f878fae86b"},
      {4, "436f756e742d34", "5c4d98150661b848853b547b",
       "63357a2aa291f5a4e5f27db6baa2af8cf77427c7c1a909e0b37214dd47db122bb153495ff0b02e9e54a50dbe16"},
      {255, "436f756e742d323535", "5c4d98150661b848853b5480",
       "18ab939d63ddec9f6ac2b60d61d36a7375d2070c9b683861110757062c52b8880a5f6b3936da9cd6c23ef2a95c"},
      {256, "436f756e742d323536", "5c4d98150661b848853b557f",
       "7a4a13e9ef23978e2c520fd4d2e757514ae160cd0cd05e556ef692370ca53076214c0c40d4c728d6ed9e727a5b"},
  };
  for (const Enc& e : encs) {
    // The nonce is the base nonce XORed with the number, big-endian and aligned to the right. The
    // base ends in 54 7f: number 1 gives 54 7e, 255 gives 54 80, and 256 reaches the next byte and
    // gives 55 7f.
    EXPECT_EQ(toHex(sender.context.nonceFor(e.seq)), e.nonce);
    // Sealing directly with the key and a computed nonce leaves the context's counter at 0, which
    // the seal after the loop relies on. It also allows jumps to 255 and 256.
    EXPECT_EQ(toHex(chachaPolySeal(sender.context.key(), sender.context.nonceFor(e.seq), hex(e.aad), pt)), e.ct);
  }
  // The context's own counter: the first two messages in order.
  EXPECT_EQ(toHex(sender.context.seal(hex(encs[0].aad), pt)), encs[0].ct);
  hpke::Context recipient = hpke::setupBaseRecipient(sender.enc, skRm, info);
  EXPECT_EQ(recipient.open(hex(encs[0].aad), hex(encs[0].ct)), pt);
  // Opens only because the first open moved the recipient's counter to 1; in the reverse order the
  // nonces would not match.
  EXPECT_EQ(recipient.open(hex(encs[1].aad), hex(encs[1].ct)), pt);
}

TEST(Hpke, WrongInfoOrAlteredBytesDoNotOpen) {
  // Any 32 bytes can serve as an X25519 private key, since the function fixes the required bits
  // itself, so a random Ed25519 seed will do.
  const std::string skR = ed25519Generate();
  const std::string pkR = x25519PublicKey(skR).value();
  hpke::SenderSetup sender = hpke::setupBaseSender(pkR, "info");
  const std::string ct = sender.context.seal("", "secret");
  // Every attempt sets up a new recipient, whose counter starts at 0 like that of the message. A
  // reused one would go on to nonce 1 and fail for that reason alone.
  EXPECT_EQ(hpke::setupBaseRecipient(sender.enc, skR, "info").open("", ct), "secret");
  // The info string goes into the key derivation, so one different letter gives another key and
  // the tag no longer matches.
  EXPECT_THROW(hpke::setupBaseRecipient(sender.enc, skR, "infp").open("", ct), hpke::HpkeError);
  std::string altered = ct;
  altered[0] = static_cast<char>(altered[0] ^ 1);
  EXPECT_THROW(hpke::setupBaseRecipient(sender.enc, skR, "info").open("", altered), hpke::HpkeError);
  EXPECT_THROW(hpke::setupBaseRecipient(std::string(32, '\0'), skR, "info"), hpke::HpkeError);
}
