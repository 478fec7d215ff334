#include "Shared/MiniMarkdown.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

#include "Shared/Foundation/Text.h"

namespace qv::MiniMarkdown {

namespace {

// The classes below are the Unicode ones: "." stops at every line terminator, \s is White_Space,
// \d is Nd, \w is letters, marks, decimal digits, connector punctuation and the two joiners.
#define QV_ANY "[^\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]"
#define QV_SPACE "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

const RE2& boldRule() {
  static const RE2 re("\\*\\*(" QV_ANY "+?)\\*\\*");
  return re;
}
const RE2& codeRule() {
  static const RE2 re("`(" QV_ANY "+?)`");
  return re;
}
const RE2& headingMarker() {
  static const RE2 re("^(#{1,4})" QV_SPACE "+");
  return re;
}
const RE2& listMarker() {
  static const RE2 re("^(?:([-*\\x{2022}])|(\\p{Nd}+)[.)])" QV_SPACE "+");
  return re;
}

bool isWordChar(UChar32 c) {
  static const icu::UnicodeSet* word = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(
        icu::UnicodeString(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]"), status);
    set->freeze();
    return set;
  }();
  return word->contains(c);
}

bool isLineTerminator(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Decodes UTF-8 into code points with the byte offset of each (and one past the end).
struct Decoded {
  std::vector<UChar32> cps;
  std::vector<std::size_t> at;
};

Decoded decode(std::string_view text) {
  Decoded d;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    d.at.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    U8_NEXT(s, i, length, c);
    d.cps.push_back(c);  // an invalid byte reads as a negative value: no class holds it
  }
  d.at.push_back(text.size());
  return d;
}

}  // namespace

// The italic rule replaced everywhere, as a scanner: RE2 has no look-around.
std::string detail::italics(std::string_view text) {
  const Decoded d = decode(text);
  const std::size_t n = d.cps.size();
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;  // code point index up to which text has been written
  std::size_t i = 0;
  while (i < n) {
    if (d.cps[i] != '*' || (i > 0 && (d.cps[i - 1] == '*' || isWordChar(d.cps[i - 1]))) || i + 1 >= n ||
        u_isUWhiteSpace(d.cps[i + 1])) {
      ++i;
      continue;
    }
    // The lazy group: the first closing "*" after at least one character, not followed by a word
    // character; no line terminator on the way.
    std::size_t close = 0;
    for (std::size_t k = i + 1; k < n; ++k) {
      if (isLineTerminator(d.cps[k])) break;
      if (k >= i + 2 && d.cps[k] == '*' && (k + 1 >= n || !isWordChar(d.cps[k + 1]))) {
        close = k;
        break;
      }
    }
    if (close == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(d.at[copied], d.at[i] - d.at[copied]));
    out += "<em>";
    out.append(text.substr(d.at[i + 1], d.at[close] - d.at[i + 1]));
    out += "</em>";
    copied = close + 1;
    i = close + 1;
  }
  out.append(text.substr(d.at[copied]));
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string inlineHTML(std::string_view line) {
  std::string s = escape(line);
  if (s.find('*') != std::string::npos) {
    RE2::GlobalReplace(&s, boldRule(), "<strong>\\1</strong>");
    s = detail::italics(s);
  }
  if (s.find('`') != std::string::npos) RE2::GlobalReplace(&s, codeRule(), "<code>\\1</code>");
  return s;
}

std::string html(std::string_view markdown, std::string_view block) {
  std::vector<std::string> pieces;
  std::vector<std::string> paragraph;
  std::string openList;
  auto flush = [&] {
    if (paragraph.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (i) joined += ' ';
      joined += paragraph[i];
    }
    pieces.push_back("<p" + std::string(block) + ">" + inlineHTML(joined) + "</p>");
    paragraph.clear();
  };
  auto closeList = [&] {
    if (openList.empty()) return;
    pieces.push_back("</" + openList + ">");
    openList.clear();
  };

  // Lines end at every single line-break character, so CR LF leaves an empty line between.
  std::vector<std::string_view> lines;
  {
    const Decoded d = decode(markdown);
    std::size_t start = 0;
    for (std::size_t i = 0; i < d.cps.size(); ++i) {
      if (isLineTerminator(d.cps[i])) {
        lines.push_back(markdown.substr(start, d.at[i] - start));
        start = d.at[i + 1];
      }
    }
    lines.push_back(markdown.substr(start));
  }

  for (std::string_view raw : lines) {
    const std::string_view line = trimHorizontalSpace(raw);
    if (line.empty()) {
      flush();
      closeList();
      continue;
    }
    const re2::StringPiece input(line.data(), line.size());
    re2::StringPiece groups[3];
    if (headingMarker().Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 2)) {
      flush();
      closeList();
      const std::string tag = groups[1].size() == 1 ? "h3" : "h4";
      pieces.push_back("<" + tag + std::string(block) + ">" + inlineHTML(line.substr(groups[0].size())) + "</" +
                       tag + ">");
      continue;
    }
    if (listMarker().Match(input, 0, input.size(), RE2::ANCHOR_START, groups, 3)) {
      flush();
      const std::string kind = groups[2].data() != nullptr ? "ol" : "ul";
      if (!openList.empty() && openList != kind) closeList();
      if (openList.empty()) {
        pieces.push_back("<" + kind + ">");
        openList = kind;
      }
      pieces.push_back("<li" + std::string(block) + ">" + inlineHTML(line.substr(groups[0].size())) + "</li>");
      continue;
    }
    closeList();
    paragraph.emplace_back(line);
  }
  flush();
  closeList();

  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += '\n';
    out += pieces[i];
  }
  return out;
}

}  // namespace qv::MiniMarkdown
