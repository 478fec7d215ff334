/*
 * Runs both sides of a SPAKE2 exchange in one process and compares them with published vectors and
 * with each other. In each completed exchange the order is the same: build an A and a B from the
 * same pair of identities and a password scalar, hand each one's message to the other's receive,
 * and only then read keys and confirmations. The vector test pins the secrets to get reproducible
 * bytes, while the others let the class draw its own. The last test feeds malformed messages to a
 * single side and checks the scalar reduction at its boundary.
 */
#include <gtest/gtest.h>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Spake2.h"

using namespace qv::crypto;

namespace {

// The result of fromHex is dereferenced unchecked, so pass only well-formed hex, as the literals
// here are.
std::string hexSpake2Test(std::string_view h) { return *fromHex(h); }

// The first two fields are the identities as plain text; the rest is lower-case hex, compared as
// text with toHex output. Scalars have 64 digits (32 bytes). The messages pA and pB have 130: a 04
// byte, then 32 bytes each for X and Y.
struct Vector {
  const char *a, *b, *w, *x, *y, *pA, *pB, *ke, *kcA, *kcB, *cA, *cB;
};

// RFC 9382 appendix B (SPAKE2-P256-SHA256-HKDF-HMAC, no AAD).
const Vector vectors[] = {
    {"server", "client", "2ee57912099d31560b3a44b1184b9b4866e904c49d12ac5042c97dca461b1a5f",
     "43dd0fd7215bdcb482879fca3220c6a968e66d70b1356cac18bb26c84a78d729",
     "dcb60106f276b02606d8ef0a328c02e4b629f84f89786af5befb0bc75b6e66be",
     "04a56fa807caaa53a4d28dbb9853b9815c61a411118a6fe516a8798434751470f9010153ac33d0d5f2047ffdb1a3e42c9b4e6be662766e1eeb4116988ede5f912c",
     "0406557e482bd03097ad0cbaa5df82115460d951e3451962f1eaf4367a420676d09857ccbc522686c83d1852abfa8ed6e4a1155cf8f1543ceca528afb591a1e0b7",
     "0e0672dc86f8e45565d338b0540abe69", "00c12546835755c86d8c0db7851ae86f", "a9fa3406c3b781b93d804485430ca27a",
     "58ad4aa88e0b60d5061eb6b5dd93e80d9c4f00d127c65b3b35b1b5281fee38f0",
     "d3e2e547f1ae04f2dbdbf0fc4b79f8ecff2dff314b5d32fe9fcef2fb26dc459b"},
    {"", "client", "0548d8729f730589e579b0475a582c1608138ddf7054b73b5381c7e883e2efae",
     "403abbe3b1b4b9ba17e3032849759d723939a27a27b9d921c500edde18ed654b",
     "903023b6598908936ea7c929bd761af6039577a9c3f9581064187c3049d87065",
     "04a897b769e681c62ac1c2357319a3d363f610839c4477720d24cbe32f5fd85f44fb92ba966578c1b712be6962498834078262caa5b441ecfa9d4a9485720e918a",
     "04e0f816fd1c35e22065d5556215c097e799390d16661c386e0ecc84593974a61b881a8c82327687d0501862970c64565560cb5671f696048050ca66ca5f8cc7fc",
     "642f05c473c2cd79909f9a841e2f30a7", "c6be376fc7cd1301fd0a13adf3e7bffd", "b7243f4ae60440a49b3f8cab3c1fba07",
     "47d29e6666af1b7dd450d571233085d7a9866e4d49d2645e2df975489521232b",
     "3313c5cefc361d27fb16847a91c2a73b766ffa90a4839122a9b70a2f6bd1d6df"},
    {"server", "", "626e0cdc7b14c9db3e52a0b1b3a768c98e37852d5db30febe0497b14eae8c254",
     "07adb3db6bc623d3399726bfdbfd3d15a58ea776ab8a308b00392621291f9633",
     "b6a4fc8dbb629d4ba51d6f91ed1532cf87adec98f25dd153a75accafafedec16",
     "04f88fb71c99bfffaea370966b7eb99cd4be0ff1a7d335caac4211c4afd855e2e15a873b298503ad8ba1d9cbb9a392d2ba309b48bfd7879aefd0f2cea6009763b0",
     "040c269d6be017dccb15182ac6bfcd9e2a14de019dd587eaf4bdfd353f031101e7cca177f8eb362a6e83e7d5e729c0732e1b528879c086f39ba0f31a9661bd34db",
     "005184ff460da2ce59062c87733c299c", "f3da53604f0aeecea5a33be7bddf6edf", "9e3f86848736f159bd92b6e107ec6799",
     "bc9f9bbe99f26d0b2260e6456e05a86196a3307ec6663a18bf6ac825736533b2",
     "c2370e1bf813b086dff0d834e74425a06e6390f48f5411900276dcccc5a297ec"},
    {"", "", "7bf46c454b4c1b25799527d896508afd5fc62ef4ec59db1efb49113063d70cca",
     "8cef65df64bb2d0f83540c53632de911b5b24b3eab6cc74a97609fd659e95473",
     "d7a66f64074a84652d8d623a92e20c9675c61cb5b4f6a0063e4648a2fdc02d53",
     "04a65b367a3f613cf9f0654b1b28a1e3a8a40387956c8ba6063e8658563890f46ca1ef6a676598889fc28de2950ab8120b79a5ef1ea4c9f44bc98f585634b46d66",
     "04589f13218822710d98d8b2123a079041052d9941b9cf88c6617ddb2fcc0494662eea8ba6b64692dc318250030c6af045cb738bc81ba35b043c3dcb46adf6f58d",
     "fc6374762ba5cf11f4b2caa08b2cd1b9", "5dbd2f477166b7fb6d61febbd77a5563", "7689b4654407a5faeffdc8f18359d8a3",
     "dfb4db8d48ae5a675963ea5e6c19d98d4ea028d8e898dad96ea19a80ade95dca",
     "d0f0609d1613138d354f7e95f19fb556bf52d751947241e8c7118df5ef0ae175"},
};

}  // namespace

TEST(Spake2, MatchesTheRfc9382Vectors) {
  for (const auto& v : vectors) {
    SCOPED_TRACE(std::string("A='") + v.a + "' B='" + v.b + "'");
    // Named strings keep the bytes behind the views passed below alive for the whole iteration,
    // not just for the constructor call.
    const std::string x = hexSpake2Test(v.x), y = hexSpake2Test(v.y);
    // Both sides get the identities in the same order, A's first, whatever their own role. The
    // fifth argument fixes the secret; without it the message would differ on each run and could
    // not match pA or pB.
    Spake2 a(Spake2::Role::A, v.a, v.b, hexSpake2Test(v.w), std::string_view(x));
    Spake2 b(Spake2::Role::B, v.a, v.b, hexSpake2Test(v.w), std::string_view(y));
    EXPECT_EQ(toHex(a.message()), v.pA);
    EXPECT_EQ(toHex(b.message()), v.pB);
    // These are assertions because everything read below depends on both messages having been
    // accepted.
    ASSERT_TRUE(a.receive(b.message()));
    ASSERT_TRUE(b.receive(a.message()));
    EXPECT_EQ(a.transcript(), b.transcript());
    EXPECT_EQ(toHex(a.sharedKey()), v.ke);
    EXPECT_EQ(toHex(b.sharedKey()), v.ke);
    EXPECT_EQ(toHex(a.confirmationKeyA()), v.kcA);
    EXPECT_EQ(toHex(a.confirmationKeyB()), v.kcB);
    EXPECT_EQ(toHex(a.confirmation()), v.cA);
    EXPECT_EQ(toHex(b.confirmation()), v.cB);
    EXPECT_TRUE(a.confirms(b.confirmation()));
    EXPECT_TRUE(b.confirms(a.confirmation()));
    // A side must refuse its own confirmation sent back to it. The two values differ because each
    // is made with its own key, kcA or kcB.
    EXPECT_FALSE(a.confirms(a.confirmation()));
  }
}

TEST(Spake2, DifferentPasswordsAgreeOnNothing) {
  // 40 bytes are 320 bits, 64 more than the group order has, so reducing them modulo the order
  // leaves next to no bias in the scalar.
  const std::string w1 = Spake2::passwordScalar(hkdfSha256("123456", "s", "w", 40));
  const std::string w2 = Spake2::passwordScalar(hkdfSha256("123457", "s", "w", 40));
  Spake2 a(Spake2::Role::A, "phone", "host", w1), b(Spake2::Role::B, "phone", "host", w2);
  // Receiving succeeds even though the passwords differ: each message is still a valid point. The
  // mismatch shows only in the keys and confirmations.
  ASSERT_TRUE(a.receive(b.message()));
  ASSERT_TRUE(b.receive(a.message()));
  EXPECT_NE(a.sharedKey(), b.sharedKey());
  EXPECT_FALSE(b.confirms(a.confirmation()));
  EXPECT_FALSE(a.confirms(b.confirmation()));

  // The counterpart with one password on both sides shows that the disagreement above comes from
  // the password, not from the identities or the random secrets.
  Spake2 c(Spake2::Role::A, "phone", "host", w1), d(Spake2::Role::B, "phone", "host", w1);
  EXPECT_NE(c.message(), a.message());  // fresh secrets each run
  ASSERT_TRUE(c.receive(d.message()));
  ASSERT_TRUE(d.receive(c.message()));
  EXPECT_EQ(c.sharedKey(), d.sharedKey());
  EXPECT_TRUE(d.confirms(c.confirmation()));
}

TEST(Spake2, RefusesMessagesThatAreNoPointOfTheGroup) {
  const std::string w = Spake2::passwordScalar(std::string(40, '\x07'));
  Spake2 a(Spake2::Role::A, "phone", "host", w);
  std::string offCurve = a.message();
  // Index 64 is the last of the 65 bytes, so this flips the lowest bit of Y and leaves the 04
  // prefix, X and the length intact. Only a check of the curve equation can catch it.
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  EXPECT_FALSE(a.receive(offCurve));
  // The length is right here, but the leading byte is 0 instead of 04.
  EXPECT_FALSE(a.receive(std::string(65, '\0')));
  // The first 33 bytes are the 04 prefix and X without Y. That is the length of a compressed
  // point, whose prefix would be 02 or 03.
  EXPECT_FALSE(a.receive(a.message().substr(0, 33)));
  EXPECT_FALSE(a.receive(""));
  // No message was accepted, so there is no agreed key to check against, and even a value of the
  // right length (32 bytes) must be refused.
  EXPECT_FALSE(a.confirms(std::string(32, '\0')));
  // Reduction modulo the group order: the order itself reduces to zero.
  EXPECT_EQ(toHex(Spake2::passwordScalar(hexSpake2Test("fff946e849d7b07fff0d1b54ae134330890625699d7d7f707184a1fde79dedb5"))),
            std::string(64, '0'));
}
