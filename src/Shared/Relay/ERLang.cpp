/*
 * Turns language codes and language-keyed texts into one canonical form, so that two spellings of
 * a code compare equal as plain strings. The list and map functions pass the codes they read from
 * JSON through the string form of normLang, which splits, recases and rejoins the pieces. Nothing
 * here keeps state between calls, and a code without pieces ends the whole call with an exception.
 */
#include "Shared/Relay/ERLang.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "Shared/Relay/ERJSCoercions.h"

namespace qv::relay {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases the whole piece as JavaScript's toLowerCase does: the full Unicode mapping,
// independent of any locale.
std::string lowerPiece(std::string_view s) {
  std::string out(s);
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  if (std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : out) c = lower(c);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than the UTF-8 text has bytes, so this fits with one unit for
  // the terminator.
  std::u16string wide(s.size() + 1, u'\0');
  int32_t wideLen = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return out;
  // Lower-casing can lengthen text: U+0130 becomes two units, "i" and a combining dot.
  std::u16string lowered(static_cast<std::size_t>(wideLen) * 3 + 1, u'\0');
  const int32_t lowLen = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), wideLen, "", &status);
  if (U_FAILURE(status)) return out;
  std::string utf8(static_cast<std::size_t>(lowLen) * 3 + 1, '\0');
  int32_t utf8Len = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8Len, lowered.data(), lowLen, &status);
  if (U_FAILURE(status)) return out;
  utf8.resize(static_cast<std::size_t>(utf8Len));
  return utf8;
}

}  // namespace

std::string normLang(std::string_view code) {
  if (code.empty()) code = "en";
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed too; empty pieces are skipped, so
  // "pt--br" gives "pt" and "br".
  for (std::size_t i = 0; i <= code.size(); ++i) {
    if (i == code.size() || code[i] == '-' || code[i] == '_') {
      if (i > start) pieces.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.empty()) throw ERJSTypeError("normLang");
  // The first piece is kept whatever its length or characters; only later ones are judged by
  // shape.
  std::string out = lowerPiece(pieces[0]);
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    const std::string_view piece = pieces[p];
    std::string kept;
    if (piece.size() == 2 && std::all_of(piece.begin(), piece.end(), isAlpha)) {
      kept = {upper(piece[0]), upper(piece[1])};
    } else if (piece.size() == 3 && std::all_of(piece.begin(), piece.end(), isDigit)) {
      kept = std::string(piece);
    } else if (piece.size() == 4 && std::all_of(piece.begin(), piece.end(), isAlpha)) {
      kept = {upper(piece[0]), lower(piece[1]), lower(piece[2]), lower(piece[3])};
    } else {
      // For example "zh_hant_tw" becomes "zh-Hant-TW", while "de-DE-1996" loses its four digits
      // and becomes "de-DE".
      continue;
    }
    out += '-';
    out += kept;
  }
  return out;
}

std::string normLang(const ERJ* value) {
  if (!ERJ::truthy(value)) return normLang(std::string_view("en"));
  if (const std::string* s = value->str()) return normLang(std::string_view(*s));
  throw ERJSTypeError("normLang");
}

std::vector<std::string> normalizeLangs(const ERJ* value, const std::string& presenterLang) {
  std::vector<std::string> codes;
  if (value && !value->isNull()) {
    const ERJ::Array* list = value->arr();
    if (!list) throw ERJSTypeError("languages.map");
    codes.reserve(list->size() + 1);
    // Taken as given, so the caller must pass it already normalised or a duplicate can slip
    // through.
    codes.push_back(presenterLang);
    // Every element is normalised before the cap applies, so a bad code throws even far down the
    // list.
    for (const ERJ& element : *list) codes.push_back(normLang(&element));
  } else {
    codes.push_back(presenterLang);
  }
  std::vector<std::string> out;
  for (auto& code : codes) {
    if (std::find(out.begin(), out.end(), code) != out.end()) continue;
    out.push_back(std::move(code));
    if (out.size() == 48) break;
  }
  return out;
}

std::optional<std::vector<std::string>> untranslatedLangs(const ERJ* value) {
  // No value differs from an empty array, which gives an empty list.
  if (!value || !value->arr()) return std::nullopt;
  std::vector<std::string> out;
  for (const ERJ& element : *value->arr()) {
    std::string code = normLang(&element);
    if (std::find(out.begin(), out.end(), code) != out.end()) continue;
    out.push_back(std::move(code));
    // Stops reading here, so elements after the 48th distinct code are never checked.
    if (out.size() == 48) break;
  }
  return out;
}

ERObj erLangTexts(const ERJ* value, std::size_t max) {
  ERObj out;
  if (value == nullptr || !value->isObj()) return out;
  for (const auto& [key, text] : value->obj()->entries()) {
    const std::string* s = text.str();
    if (s == nullptr) continue;
    const std::string_view cleaned = erSlice(erTrim(*s), max);
    // Skipped before the key is looked at, so a blank text under a bad key does not throw.
    if (cleaned.empty()) continue;
    out.set(normLang(std::string_view(key)), ERJ(cleaned));
  }
  return out;
}

}  // namespace qv::relay
