/*
 * Reduces language identifiers to short codes and derives names, flags, scripts and sorted lists
 * from them. Input is brought to one spelling by norm or base before it is compared or looked up,
 * so "pt_br" and "PT-BR" both meet as "pt-BR". ICU supplies case mapping, likely scripts and
 * names; lookupName answers with an empty string when ICU has no name, and displayName then falls
 * back to the code. The tables are constants built on first use. The last function,
 * pickLanAddress, works on network interface names and shares nothing with the rest.
 */
#include "Shared/Language/Lang.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>

namespace qv::Lang {
namespace {

using icu::UnicodeString;

UnicodeString u(std::string_view s) {
  return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Steps by whole code points, so a letter stored as a surrogate pair is tested once. An empty
// string passes, which is why norm checks the length first.
bool allLetters(const UnicodeString& s) {
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
    if (!u_isalpha(s.char32At(i))) return false;
  return true;
}

const std::map<std::string, std::string>& flagRegions() {
  // Keys are base codes, because flag looks them up through base; a key with a region or in upper
  // case would never be found.
  static const std::map<std::string, std::string> table = {
      {"en", "GB"}, {"de", "DE"},  {"fr", "FR"}, {"es", "ES"},  {"it", "IT"}, {"pt", "BR"}, {"nl", "NL"},
      {"pl", "PL"}, {"ru", "RU"},  {"uk", "UA"}, {"tr", "TR"},  {"ar", "SA"}, {"zh", "CN"}, {"ja", "JP"},
      {"ko", "KR"}, {"hi", "IN"},  {"id", "ID"}, {"th", "TH"},  {"vi", "VN"}, {"cs", "CZ"}, {"sk", "SK"},
      {"sv", "SE"}, {"da", "DK"},  {"nb", "NO"}, {"fi", "FI"},  {"el", "GR"}, {"he", "IL"}, {"hu", "HU"},
      {"ro", "RO"}, {"ms", "MY"},  {"ca", "ES"}, {"hr", "HR"},  {"yue", "HK"}, {"my", "MM"}, {"lo", "LA"},
      {"km", "KH"}, {"shn", "MM"}, {"bn", "BD"}, {"ur", "PK"},  {"fa", "IR"}, {"fil", "PH"}, {"ne", "NP"},
      {"si", "LK"}, {"sr", "RS"},  {"bg", "BG"}, {"sl", "SI"},  {"lt", "LT"}, {"lv", "LV"}, {"et", "EE"},
      {"sw", "KE"}, {"kk", "KZ"},  {"uz", "UZ"}, {"mn", "MN"},  {"hy", "AM"}, {"ka", "GE"}};
  return table;
}

std::string regionFlag(const UnicodeString& region) {
  UnicodeString out;
  for (int32_t i = 0; i < region.length(); i = region.moveIndex32(i, 1)) {
    // Shifts "A" to "Z" onto the regional indicator symbols, a pair of which is drawn as a flag:
    // "G" (0x47) becomes 0x1F1EC and "B" (0x42) becomes 0x1F1E7. The letters must be upper case,
    // as norm and the table give them.
    UChar32 scalar = region.char32At(i) + 0x1F1A5;
    if (scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF)) out.append(scalar);
  }
  return utf8(out);
}

icu::Locale displayLocaleOf(std::string_view displayLocale) {
  if (displayLocale.empty()) return icu::Locale::getDefault();
  return icu::Locale(std::string(displayLocale).c_str());
}

std::string capitalised(const UnicodeString& name, const icu::Locale& locale) {
  UnicodeString title = name;
  // toTitle changes the string in place, hence the copy; with a null iterator ICU finds the words
  // by the rules of the locale.
  title.toTitle(nullptr, locale);
  return utf8(title);
}

// The locale's name for the code, or empty when the locale data has none: ICU echoes
// unknown subtags back, so an answer that merely repeats the code counts as no name.
std::string lookupName(const std::string& code, const icu::Locale& in) {
  std::string id = norm(code);
  // ICU writes its locale ids with "_", while norm answers with "-".
  std::replace(id.begin(), id.end(), '-', '_');
  icu::Locale locale(id.c_str());
  if (locale.isBogus()) return {};
  UnicodeString full;
  locale.getDisplayName(in, full);
  UnicodeString language;
  locale.getDisplayLanguage(in, language);
  UnicodeString bareLanguage = UnicodeString::fromUTF8(locale.getLanguage());
  // The language is tested alone, because the full name of an unknown language with a known region
  // would differ from the code and pass for a real name.
  if (language.isEmpty() || language.caseCompare(bareLanguage, 0) == 0) {
    return {};  // not even the language has a name
  }
  return capitalised(full.isEmpty() ? language : full, in);
}

}  // namespace

std::string norm(std::string_view identifier) {
  std::string flat(identifier);
  std::replace(flat.begin(), flat.end(), '_', '-');
  auto pieces = piecesBetween(flat, "-");
  if (pieces.empty()) return "en";
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    UnicodeString piece = u(pieces[i]);
    if (i == 0) {
      // The root locale keeps the result independent of the user's settings: under Turkish rules
      // the "I" of "ID" would become a dotless letter and the code would match nothing.
      out = utf8(piece.toLower(icu::Locale::getRoot()));
      continue;
    }
    int32_t count = piece.countChar32();
    // Length and letters decide what a subtag is, not its position: "zh_hant_tw" gives
    // "zh-Hant-TW", while the "419" of "es-419" and the "1996" of "de-1996" match neither branch
    // and are dropped.
    if (count == 4 && allLetters(piece)) {
      UnicodeString head = qv::unicode::from(piece, 0, piece.moveIndex32(0, 1));
      UnicodeString rest = qv::unicode::from(piece, piece.moveIndex32(0, 1));
      out += '-';
      out += utf8(head.toUpper(icu::Locale::getRoot()));
      out += utf8(rest.toLower(icu::Locale::getRoot()));
    } else if (count == 2 && allLetters(piece)) {
      out += '-';
      out += utf8(piece.toUpper(icu::Locale::getRoot()));
    }
  }
  return out;
}

std::string base(std::string_view code) {
  // Works on the raw code without norm, so both separators have to be split here.
  std::string lower = utf8(u(code).toLower(icu::Locale::getRoot()));
  auto pieces = piecesBetween(lower, "-_");
  return pieces.empty() ? "en" : pieces.front();
}

std::string script(std::string_view code) {
  const std::string n = norm(code);
  UErrorCode status = U_ZERO_ERROR;
  char likely[ULOC_FULLNAME_CAPACITY] = {};
  // Fills in the missing subtags: "zh-TW" expands to "zh_Hant_TW", from which "Hant" is read
  // below. A script already present in the code is kept.
  uloc_addLikelySubtags(n.c_str(), likely, sizeof likely, &status);
  if (U_FAILURE(status)) return {};
  char out[ULOC_SCRIPT_CAPACITY] = {};
  // Clears any warning left by the first call, so the last check speaks of uloc_getScript alone.
  status = U_ZERO_ERROR;
  uloc_getScript(likely, out, sizeof out, &status);
  return U_FAILURE(status) ? std::string() : std::string(out);
}

std::string fromSpeechLocale(std::string_view identifier) {
  std::string n = norm(identifier);
  // Compared after norm, so "zh_tw" is kept as "zh-TW", while "de_AT" falls through to "de".
  if (n == "zh-TW" || n == "zh-HK" || n == "yue-HK" || n == "pt-PT") return n;
  return base(n);
}

std::string displayName(std::string_view code, std::string_view displayLocale) {
  std::string name = lookupName(std::string(code), displayLocaleOf(displayLocale));
  return name.empty() ? std::string(code) : name;
}

std::string name(std::string_view code, std::string_view displayLocale) {
  std::string d = displayName(code, displayLocale);
  std::string id = norm(code);
  std::replace(id.begin(), id.end(), '-', '_');
  // Looks the code up in its own language: "de" shown in English gives "German · Deutsch", but
  // shown in German both names are "Deutsch" and one is enough.
  std::string own = lookupName(std::string(code), icu::Locale(id.c_str()));
  if (!own.empty() && own != d) return d + " \u00B7 " + own;
  return d;
}

std::string flag(std::string_view code) {
  auto pieces = piecesBetween(norm(code), "-");
  // Starts after the language, which often has two letters itself and would be taken for a region.
  // A script has four and is passed over, so "zh-Hant-TW" reaches "TW".
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    UnicodeString piece = u(pieces[i]);
    if (piece.countChar32() == 2) return regionFlag(piece);
  }
  // Without a region the table decides: "pt" gets the flag of "BR", while "pt-PT" has already
  // returned above.
  auto row = flagRegions().find(base(code));
  if (row != flagRegions().end()) return regionFlag(u(row->second));
  return "\U0001F310";
}

const std::vector<std::string>& nllbLanguages() {
  static const std::vector<std::string> list = {
      "af", "am", "ar", "az", "be", "bg", "bn", "bs", "ca", "cs",    "cy", "da",    "de",    "el",  "en", "es",
      "et", "eu", "fa", "fi", "fil", "fr", "ga", "gl", "gu", "he",   "hi", "hr",    "hu",    "hy",  "id", "is",
      "it", "ja", "ka", "kk", "km", "kn", "ko", "lo", "lt", "lv",    "mk", "ml",    "mn",    "mr",  "ms", "my",
      "nb", "ne", "nl", "pa", "pl", "pt", "pt-PT", "ro", "ru", "shn", "si", "sk",   "sl",    "sq",  "sr", "sv",
      "sw", "ta", "te", "th", "tr", "uk", "ur", "uz", "vi", "zh",    "zh-TW", "zh-HK", "yue"};
  return list;
}

std::vector<std::string> supportedList(const std::vector<std::string>& identifiers, std::string_view displayLocale) {
  std::set<std::string> all;
  // Must be complete before the next loop, since a base may be listed after its variants.
  for (const auto& id : identifiers) all.insert(norm(id));
  std::vector<std::string> codes;
  std::set<std::string> seen;
  for (const auto& id : identifiers) {
    std::string c = norm(id);
    std::string b = base(c);
    // With "pt-BR" and "pt-PT" but no "pt", both become "pt" and the second is dropped as a
    // duplicate; with "pt" listed too, all three stay.
    std::string kept = (b == c || all.count(b)) ? c : b;
    if (seen.insert(kept).second) codes.push_back(kept);
  }
  std::vector<std::pair<std::string, std::string>> named;
  for (auto& c : codes) named.emplace_back(displayName(c, displayLocale), c);
  // Compares the UTF-8 bytes of the names; codes with equal names keep the order in which they
  // were listed.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [n, c] : named) out.push_back(c);
  return out;
}

std::optional<std::string> pickLanAddress(const std::vector<std::pair<std::string, std::string>>& addresses) {
  auto qualifies = [](const std::string& name) {
    // rfind with position 0 can match at the start alone, so this is a prefix test: "eth0" and
    // "wlan0" pass, "lo" and "tun0" do not.
    return name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0 || name.rfind("wl", 0) == 0;
  };
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& a : addresses)
    if (qualifies(a.first)) kept.push_back(a);
  // Stable, so several addresses of one interface stay in system order. Names sort as text: "eth0"
  // comes before "wlan0", and "eth10" before "eth2".
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept.empty()) return std::nullopt;
  return kept.front().second;
}

}  // namespace qv::Lang
