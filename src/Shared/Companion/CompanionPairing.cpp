/*
 * Turns a short pairing code into the inputs of a SPAKE2 exchange and wraps one run of it. Each
 * code passes through normalize before it becomes the password scalar, so separators typed by a
 * person don't matter. A run goes share, receiveShare, confirmation and confirms, and then key
 * feeds the derivation of further keys.
 */
#include "Shared/Companion/CompanionPairing.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <unicode/uchar.h>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Spake2.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/QtText.h"

namespace qv::companion {

namespace {

}  // namespace

// Keeps or drops whole grapheme clusters, judged by their first code point: "12 34-56" becomes
// "123456". Kept characters stay in their own script, and text without any gives an empty string.
std::string CompanionPairing::normalize(std::string_view code) {
  const QString text = qs(code);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  QString kept;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when no boundary is left; taking the end of the text instead makes the
    // loop finish.
    if (end < 0) end = text.size();
    const char32_t first = text.mid(start, end - start).toUcs4().value(0);
    if (u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      kept += text.mid(start, end - start);
    start = end;
  }
  return kept.toStdString();
}

std::string CompanionPairing::newCode() {
  // Rejection sampling keeps every code equally likely.
  for (;;) {
    const std::string r = crypto::randomBytes(4);
    std::uint32_t v = 0;
    for (char c : r) v = (v << 8) | static_cast<unsigned char>(c);
    // 4'294'000'000 is the largest multiple of 1'000'000 within 32 bits. Keeping the 967'296
    // values above it would favour the low codes.
    if (v >= 4'294'000'000u) continue;
    const std::string digits = std::to_string(v % 1'000'000);
    // Restores leading zeros: v = 7'000'042 leaves "42", which becomes "000042".
    return std::string(6 - digits.size(), '0') + digits;
  }
}

std::string CompanionPairing::Invite::url() const {
  std::string out = "quorvella-companion://pair?";
  const auto add = [&](const char* key, std::string_view value) {
    // True for the first parameter alone: a question mark inside a value is percent-encoded and
    // can't end the string.
    if (out.back() != '?') out += '&';
    out += key;
    out += '=';
    out += QUrl::toPercentEncoding(qs(value)).toStdString();
  };
  add("h", host);
  add("p", std::to_string(port));
  add("c", code);
  add("n", name);
  if (joinURL) add("j", *joinURL);
  return out;
}

std::string CompanionPairing::pskKey(std::string_view exchangeKey) {
  return crypto::hkdfSha256(exchangeKey, constants::pskSalt, constants::pskLabel, 32);
}

QV_JSON_CODING(CompanionPairing::Invite,
    req("host", &R::host),
    req("port", &R::port),
    req("code", &R::code),
    req("name", &R::name),
    opt("joinURL", &R::joinURL))

CompanionPake::CompanionPake(Side side, std::string_view code) {
  const std::string normalized = CompanionPairing::normalize(code);
  const std::string w = crypto::Spake2::passwordScalar(
      crypto::hkdfSha256(normalized, constants::spakeSalt, constants::spakeInfo, 40));
  // Both ends pass the two identities in the same order; just the role differs.
  spake_ = std::make_unique<crypto::Spake2>(side == Side::phone ? crypto::Spake2::Role::A : crypto::Spake2::Role::B,
                                            constants::spakePhone, constants::spakeHost, w);
}

CompanionPake::~CompanionPake() = default;

const std::string& CompanionPake::share() const { return spake_->message(); }
bool CompanionPake::receiveShare(std::string_view peerShare) { return spake_->receive(peerShare); }
std::string CompanionPake::confirmation() const { return spake_->confirmation(); }
bool CompanionPake::confirms(std::string_view peerConfirmation) const { return spake_->confirms(peerConfirmation); }
const std::string& CompanionPake::key() const { return spake_->sharedKey(); }

}  // namespace qv::companion
