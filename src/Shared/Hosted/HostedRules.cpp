/*
 * Derives the portal's strings, lists and numbers from the arguments alone, with no state kept
 * between calls. Where languages are compared or merged, Lang::base reduces them first, so the
 * regional spellings of one language count as one. The link name rules rest on slugify, which
 * followedSlug runs on the title with and without its last character to tell a link name still in
 * step from one set by hand.
 */
#include "Shared/Hosted/HostedRules.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <set>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/UtcDateText.h"
#include "Shared/Language/Lang.h"

namespace qv::hosted {

std::string statsLine(const PortalStats& stats) {
  std::string parts;
  for (const auto& [code, count] : stats.byLanguage) {
    if (!parts.empty()) parts += ", ";
    parts += code + " " + std::to_string(count.checkedIn) + "/" + std::to_string(count.registered);
  }
  return "live stats " + std::to_string(stats.checkedIn) + "/" + std::to_string(stats.registered) +
         " checked in (" + parts + ")";
}

std::vector<std::string> registrantLanguages(const PortalStats& stats, const std::string& presenterLang) {
  const std::string own = Lang::base(presenterLang);
  std::vector<std::string> out;
  for (auto& code : languagesByDemand(stats)) {
    if (Lang::base(code) != own) out.push_back(std::move(code));
  }
  return out;
}

std::vector<std::map<std::string, std::string>> recapBatches(const std::map<std::string, std::string>& pages) {
  std::vector<std::map<std::string, std::string>> batches(1);
  std::int64_t total = 0;
  for (const auto& [code, html] : pages) {
    const auto cost = static_cast<std::int64_t>(html.size()) + 64;
    // The second test lets an oversized page into a batch that is still empty, so no empty batch
    // is left before it. Costs of 4,000,000, 3,000,000 and 1,000,000 give two batches: the first
    // page alone, then the other two.
    if (total + cost > recapBatchLimit && !batches.back().empty()) {
      batches.emplace_back();
      total = 0;
    }
    batches.back().emplace(code, html);
    total += cost;
  }
  if (batches.back().empty()) batches.pop_back();
  return batches;
}

int pollPeriodMs(const std::optional<std::string>& value) {
  constexpr int fallback = 10000;
  if (!value) return fallback;
  double ms = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  // from_chars ignores the locale and skips no blanks, so " 500" and "500ms" both end in the
  // fallback. It does read "inf" and "nan", hence the isfinite test.
  const auto [end, ec] = std::from_chars(first, last, ms);
  if (ec != std::errc() || end != last || !std::isfinite(ms) || ms <= 0) return fallback;
  // Both bounds come before the cast, which is undefined for a double outside int's range. 0.5
  // gives 250 and 1234.9 gives 1234.
  if (ms < 250) return 250;
  if (ms > 86'400'000.0) return 86'400'000;
  return static_cast<int>(ms);
}

std::string exportFileName(const std::string& slug) {
  std::string name;
  for (const char c : slug) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, which keeps UTF-8 names whole; without the unsigned cast a signed
    // char would put them below 0x20.
    name += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  // A name of dots alone would step out of the folder once joined.
  if (name.find_first_not_of('.') == std::string::npos) name = "event";
  return name + "-registrants.csv";
}

std::string utcStamp(Instant t) { return utcDateText(t, "%Y-%m-%d %H:%M:%S +0000"); }

// URL resolution treats "." and ".." as steps within the path, so either would lead to another
// route.
bool isUsableSlug(std::string_view slug) { return !slug.empty() && slug != "." && slug != ".."; }

std::string slugify(std::string_view title) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  text.foldCase();
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // Decomposing turns "é" into "e" and a mark, and dropping the mark leaves the letter: "Café
  // Zürich!" becomes "cafe-zurich". If ICU fails, the folded text is used with its marks.
  if (U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
      const UChar32 c = decomposed.char32At(i);
      i += U16_LENGTH(c);
      if (!(U_GET_GC_MASK(c) & U_GC_M_MASK)) bare.append(c);
    }
    if (U_SUCCESS(status)) text = nfc->normalize(bare, status);
  }
  text.toLower(icu::Locale::getRoot());
  std::string slug;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > 60) slug.resize(60);
  return slug;
}

namespace {

// The title without its last character (a whole code point).
std::string withoutLastCharacter(const std::string& text) {
  if (text.empty()) return text;
  std::size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string followedSlug(const std::string& slug, const std::string& newTitle) {
  // Typing "N" after "Gala " finds "gala" still matching and gives "gala-n".
  if (slug.empty() || slug == slugify(withoutLastCharacter(newTitle))) return slugify(newTitle);
  return slug;
}

std::string sheetLanguages(const std::string& presenterLocale, const std::vector<std::string>& targets) {
  std::vector<std::string> codes{Lang::base(Lang::fromSpeechLocale(presenterLocale))};
  for (const auto& t : targets) codes.push_back(Lang::base(t));
  std::set<std::string> seen;
  std::string joined;
  for (const auto& c : codes) {
    // The set only spots repeats; the order comes from codes, so the presenter's language leads.
    if (!seen.insert(c).second) continue;
    if (!joined.empty()) joined += ", ";
    joined += c;
  }
  return joined;
}

std::vector<std::string> parseLanguages(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) out.push_back(std::move(piece));
    // A moved-from string has no specified content, so it is cleared before the next piece.
    piece.clear();
  };
  for (const char c : asciiLowercased(text)) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  if (out.empty()) out.push_back("en");
  return out;
}

double roundedMs(double secondsSince1970) { return std::round(secondsSince1970 * 1000.0); }

bool hasTitle(std::string_view title) { return title.find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace qv::hosted
