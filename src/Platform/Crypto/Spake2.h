#pragma once

// SPAKE2 (RFC 9382) on P-256 with SHA-256, HKDF-SHA256 and HMAC-SHA256: two parties that share
// a low-entropy password derive a strong key without letting an eavesdropper or an active
// attacker test more than one password guess per run.
//
// Party A sends pA = x*P + w*M, party B pB = y*P + w*N (65-byte uncompressed points); each
// computes K, the transcript TT and from Hash(TT) the shared key Ke and the confirmation keys.
// A sends cA = HMAC(KcA, TT), B sends cB = HMAC(KcB, TT); neither uses Ke before checking the
// other's confirmation.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::crypto {

class Spake2 {
 public:
  enum class Role { A, B };

  // The password scalar w: the big-endian bytes reduced modulo the group order (pass 40 or more
  // bytes of KDF output for a negligible bias). 32 big-endian bytes.
  static std::string passwordScalar(std::string_view bytes);

  // A fresh run. random is the 32-byte secret scalar (x or y) for test vectors only; by default it
  // comes from the system's random source. Throws Err when w is not a 32-byte scalar.
  Spake2(Role role, std::string_view idA, std::string_view idB, std::string_view w,
         std::optional<std::string_view> random = std::nullopt, std::string_view aad = {});
  ~Spake2();
  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;

  // This party's message (pA or pB).
  const std::string& message() const { return message_; }

  // Takes the peer's message; false when it is not a valid point of the group (or yields the
  // identity), in which case the run cannot finish.
  bool receive(std::string_view peerMessage);

  // After receive(): this party's confirmation, and whether the peer's is right (constant time).
  std::string confirmation() const;
  bool confirms(std::string_view peerConfirmation) const;
  // The shared key Ke (16 bytes); use it only after confirms() returned true.
  const std::string& sharedKey() const { return ke_; }

  // Exposed for the test vectors.
  const std::string& transcript() const { return tt_; }
  const std::string& confirmationKeyA() const { return kcA_; }
  const std::string& confirmationKeyB() const { return kcB_; }

 private:
  struct Group;
  Role role_;
  std::string idA_, idB_, w_, aad_, secret_, message_;
  std::string tt_, ke_, kcA_, kcB_;
};

}  // namespace qv::crypto
