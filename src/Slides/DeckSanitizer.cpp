/*
 * Rebuilds untrusted body HTML from its tokens instead of editing it: only allow-listed tags are
 * written, text is escaped and the only attribute taken from the input is an https href. html
 * tracks open elements on a stack and closes them itself, so its output is balanced whatever the
 * input, and a last pass marks multi-line code. plainText reads such HTML back into lines, and
 * htmlFromPlain goes the other way from plain text. entityEnd decides what counts as a character
 * reference for both escaping and decoding, so the two agree.
 */
#include "Slides/DeckSanitizer.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <vector>

#include "Shared/Foundation/UrlParse.h"
#include <boost/url/url_view.hpp>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/HTMLTokenizer.h"

namespace qv::DeckSanitizer {

namespace {

using Token = HTMLTokenizer::Token;

// A name added here is let through by html as a bare tag with a matching close. One that takes no
// end tag would need the same special handling as br.
const std::set<std::string, std::less<>>& htmlTags() {
  static const std::set<std::string, std::less<>> t = {"p",  "br", "b",    "strong", "i",  "em", "code",
                                                       "div", "span", "ul", "ol",    "li", "a"};
  return t;
}

// Elements removed together with what they hold. A tag in neither this set nor htmlTags loses only
// its markup, and its text stays.
const std::set<std::string, std::less<>>& dropWithContent() {
  static const std::set<std::string, std::less<>> t = {
      "script", "style", "iframe", "object",   "embed", "template", "textarea", "title", "noscript",
      "svg",    "math",  "select", "frameset", "frame", "noembed",  "xmp",      "head"};
  return t;
}

// These take no end tag, so html must not start dropping at one: after "embed", which is also in
// dropWithContent, no close would come and the rest of the body would vanish.
const std::set<std::string, std::less<>>& voidTags() {
  static const std::set<std::string, std::less<>> t = {"br",   "hr",  "img", "input", "meta",  "link",  "area",
                                                       "base", "col", "wbr", "source", "track", "param", "embed"};
  return t;
}

// Looked up with the name exactly as written, so case matters: "&amp;" decodes but "&AMP;" is left
// alone, as is a name not listed.
const std::unordered_map<std::string, char32_t>& namedEntities() {
  static const std::unordered_map<std::string, char32_t> t = {
      {"amp", U'&'},         {"lt", U'<'},          {"gt", U'>'},          {"quot", U'"'},       {"apos", U'\''},
      {"nbsp", U'\u00A0'},   {"mdash", U'\u2014'},  {"ndash", U'\u2013'},  {"hellip", U'\u2026'},
      {"rsquo", U'\u2019'},  {"lsquo", U'\u2018'},  {"rdquo", U'\u201D'},  {"ldquo", U'\u201C'},
      {"middot", U'\u00B7'}, {"bull", U'\u2022'},   {"minus", U'\u2212'},  {"copy", U'\u00A9'},
      {"reg", U'\u00AE'},    {"trade", U'\u2122'},  {"euro", U'\u20AC'},   {"pound", U'\u00A3'},
      {"times", U'\u00D7'},  {"divide", U'\u00F7'}, {"rarr", U'\u2192'},   {"larr", U'\u2190'},
      {"ne", U'\u2260'},     {"le", U'\u2264'},     {"ge", U'\u2265'},     {"asymp", U'\u2248'},
      {"deg", U'\u00B0'},    {"plusmn", U'\u00B1'}, {"thinsp", U'\u2009'}};
  return t;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiHex(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A code element whose content holds a line feed becomes a block code element.
std::string markCodeBlocks(const std::string& html) {
  // Matching the bare tag is enough because html writes code elements without attributes.
  static constexpr std::string_view open = "<code>";
  static constexpr std::string_view close = "</code>";
  std::string out;
  std::size_t copied = 0;
  std::size_t at = html.find(open);
  while (at != std::string::npos) {
    const std::size_t end = html.find(close, at + open.size());
    if (end == std::string::npos) break;
    // With no line feed left, find gives npos, the largest value, so the test is false.
    if (html.find('\n', at + open.size()) < end) {
      out.append(html, copied, at - copied);
      out += "<code class=\"block\">";
      out.append(html, at + open.size(), end - at - open.size());
      out += close;
      copied = end + close.size();
      at = html.find(open, copied);
    } else {
      // `copied` stays where it was, so a single-line element is carried over unchanged by the
      // next append.
      at = html.find(open, at + 1);
    }
  }
  out.append(html, copied, std::string::npos);
  return out;
}

}  // namespace

// Expects "&" at `at` and does not check it. For "&#x41;" at 0 the form is hex, the body runs from
// 3 to 5 and the result is 6. Names are checked for form only, not against the table.
std::optional<std::size_t> entityEnd(std::string_view text, std::size_t at) {
  std::size_t j = at + 1;
  enum { named, decimal, hex } form = named;
  if (j < text.size() && text[j] == '#') {
    if (j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
      form = hex;
      j += 2;
    } else {
      form = decimal;
      j += 1;
    }
  }
  const std::size_t bodyStart = j;
  while (j < text.size()) {
    const char c = text[j];
    const bool ok = form == named ? isAsciiAlnum(c) : form == decimal ? isAsciiDigit(c) : isAsciiHex(c);
    if (!ok) break;
    ++j;
  }
  const std::size_t length = j - bodyStart;
  // The ";" is required and the body is 1 to 31 characters, so a bare "&" or "&;" is not a
  // reference.
  if (length < 1 || length > 31 || j >= text.size() || text[j] != ';') return std::nullopt;
  return j + 1;
}

std::string attributeEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// References already present are copied whole, so they are not escaped twice: "a &lt; b & c"
// becomes "a &lt; b &amp; c".
std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '<') {
      out += "&lt;";
      ++i;
    } else if (c == '>') {
      out += "&gt;";
      ++i;
    } else if (c == '&') {
      if (auto end = entityEnd(text, i)) {
        out.append(text.substr(i, *end - i));
        i = *end;
      } else {
        out += "&amp;";
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Makes a single pass and never rereads its output: "&amp;lt;" gives "&lt;", not "<".
std::string decodeEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const auto end = entityEnd(text, i);
    if (end) {
      // Drops the "&" and ";": for "&#65;" the end is 5, so three characters from 1 give "#65".
      const std::string_view body = text.substr(i + 1, *end - i - 2);
      std::optional<char32_t> replacement;
      if (body.size() >= 1 && body[0] == '#') {
        const bool hexForm = body.size() >= 2 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hexForm ? 2 : 1);
        std::uint64_t value = 0;
        bool fits = true;
        for (char d : digits) {
          const int v = isAsciiDigit(d) ? d - '0' : (d >= 'a' ? d - 'a' + 10 : d - 'A' + 10);
          value = value * (hexForm ? 16 : 10) + static_cast<std::uint64_t>(v);
          // Stops long before 64 bits could wrap, which up to 30 digits otherwise might, turning a
          // huge number into a valid character.
          if (value > 0xFFFFFFFFull) {
            fits = false;
            break;
          }
        }
        // Surrogates and values past U+10FFFF have no UTF-8 form; they get no replacement and the
        // reference stays as written.
        if (fits && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
          // NUL is never let through: like browsers, it reads as the replacement character.
          replacement = value == 0 ? U'\uFFFD' : static_cast<char32_t>(value);
      } else {
        const auto& table = namedEntities();
        const auto it = table.find(std::string(body));
        if (it != table.end()) replacement = it->second;
      }
      if (replacement) {
        appendUtf8(out, *replacement);
        i = *end;
        continue;
      }
    }
    // Only the "&" is written here; the rest of an undecoded reference follows as ordinary
    // characters.
    out += '&';
    ++i;
  }
  return out;
}

std::optional<std::string> httpsURL(std::string_view text) {
  const std::string trimmed = trimmedWhitespaceAndNewlines(text);
  if (!uriCharactersOnly(trimmed)) return std::nullopt;
  auto parsed = urlparse::parseUri(trimmed);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& u = *parsed;
  if (asciiLowercased(u.scheme()) != "https") return std::nullopt;
  if (!u.has_authority() || u.encoded_host().empty()) return std::nullopt;
  if (u.has_userinfo()) return std::nullopt;
  // The scheme written back in lower case, whatever case it was typed in.
  return "https" + std::string(u.buffer().substr(u.scheme().size()));
}

std::string html(std::string_view body) {
  std::string out;
  std::vector<std::string> stack;
  // While set, nothing is written until the matching close brings dropDepth to 0. If that close
  // never comes, the rest of the body is dropped.
  std::optional<std::string> dropName;
  int dropDepth = 0;
  HTMLTokenizer tokens(body);
  while (auto t = tokens.next()) {
    switch (t->kind) {
      case Token::Kind::comment: break;
      case Token::Kind::text:
        if (!dropName) out += escapeText(t->text);
        break;
      case Token::Kind::open: {
        const std::string n = asciiLowercased(t->text);
        if (dropName) {
          // Nested elements of the same name are counted, so in "<svg><svg></svg>x</svg>" the
          // depth goes 1, 2, 1, 0 and the "x" is dropped too.
          if (n == *dropName && !t->selfClosing) ++dropDepth;
          break;
        }
        if (dropWithContent().count(n)) {
          if (!t->selfClosing && !voidTags().count(n)) {
            dropName = n;
            dropDepth = 1;
          }
          break;
        }
        // Only the tag is skipped; text inside it still passes through the text case.
        if (!htmlTags().count(n)) break;
        if (n == "br") {
          out += "<br>";
          break;
        }
        if (n == "a") {
          std::optional<std::string> target;
          for (const auto& [name, value] : t->attributes) {
            if (asciiLowercased(name) == "href") {
              // Decoded before the check, so a scheme spelled with references is judged as the
              // characters it stands for, then escaped again on writing. The first href decides,
              // and if it is refused the link stays as a bare "a" with its text.
              target = httpsURL(decodeEntities(value));
              break;
            }
          }
          out += target ? "<a href=\"" + attributeEscape(*target) + "\">" : std::string("<a>");
        } else {
          out += "<" + n + ">";
        }
        if (t->selfClosing) {
          out += "</" + n + ">";
        } else {
          stack.push_back(n);
        }
        break;
      }
      case Token::Kind::close: {
        const std::string n = asciiLowercased(t->text);
        if (dropName) {
          if (n == *dropName && --dropDepth == 0) dropName.reset();
          break;
        }
        if (!htmlTags().count(n) || n == "br") break;
        const auto it = std::find(stack.rbegin(), stack.rend(), n);
        // A close with no matching open is ignored, since writing it would unbalance the output.
        if (it == stack.rend()) break;
        // Counts the elements below the match. With p, b, i open, "</b>" gives keep = 1, so
        // "</i></b>" is written and p stays open. The inner i is not reopened.
        const std::size_t keep = static_cast<std::size_t>(stack.rend() - it) - 1;
        while (stack.size() > keep) {
          out += "</" + stack.back() + ">";
          stack.pop_back();
        }
        break;
      }
    }
  }
  while (!stack.empty()) {
    out += "</" + stack.back() + ">";
    stack.pop_back();
  }
  // Runs after the stack is emptied, so every code element has its close by now.
  return markCodeBlocks(out);
}

std::string plainText(std::string_view sanitizedHTML) {
  std::string out;
  std::optional<std::string> dropName;
  // Adds a break only where text precedes it, so "</p><p>" yields one line feed, not two, and none
  // comes at the very start.
  auto endLine = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  HTMLTokenizer tokens(sanitizedHTML);
  while (auto t = tokens.next()) {
    switch (t->kind) {
      case Token::Kind::comment: break;
      case Token::Kind::text: {
        if (dropName) break;
        std::string text = slidetext::collapseWhite(decodeEntities(t->text));
        // At the start of a line leading spaces are dropped, so white space between block tags
        // leaves no indent.
        if (out.empty() || out.back() == '\n') {
          std::size_t k = 0;
          while (k < text.size() && text[k] == ' ') ++k;
          text.erase(0, k);
        }
        out += text;
        break;
      }
      case Token::Kind::open: {
        if (dropName) break;
        const std::string n = asciiLowercased(t->text);
        if (dropWithContent().count(n)) {
          // No nesting count here, unlike in html: the first close of this name ends the drop.
          dropName = n;
        } else if (n == "br" || n == "p" || n == "div" || n == "ul" || n == "ol") {
          endLine();
        } else if (n == "li") {
          endLine();
          out += "\u2022 ";
        }
        break;
      }
      case Token::Kind::close: {
        const std::string n = asciiLowercased(t->text);
        if (dropName) {
          if (n == *dropName) dropName.reset();
          break;
        }
        if (n == "p" || n == "div" || n == "li" || n == "ul" || n == "ol") endLine();
        break;
      }
    }
  }
  // Trim every line, fold runs of blank lines, trim the whole.
  std::string joined;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = out.find('\n', start);
    // Past the last line break, lf - start reaches beyond the end: substr stops at the end.
    const std::string line = trimmedWhitespaceAndNewlines(std::string_view(out).substr(start, lf - start));
    joined += line;
    if (lf == std::string::npos) break;
    joined += '\n';
    start = lf + 1;
  }
  std::string folded;
  std::size_t run = 0;
  for (char c : joined) {
    if (c == '\n') {
      // Two line feeds in a row make one blank line, the most that is kept: "a", four line feeds,
      // "b" comes out with two.
      if (++run <= 2) folded += c;
    } else {
      run = 0;
      folded += c;
    }
  }
  return trimmedWhitespaceAndNewlines(folded);
}

std::string htmlFromPlain(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CRLF, so a blank line in such text also shows up as two adjacent line
    // feeds for the search below.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    t += text[i];
  }
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t gap = t.find("\n\n", start);
    // With no gap left, gap - start is larger than the remaining text and substr stops at its end.
    const std::string para = trimmedWhitespaceAndNewlines(std::string_view(t).substr(start, gap - start));
    // Extra blank lines give empty pieces or stray line feeds; trimming and this test keep them
    // from becoming empty paragraphs or leading breaks.
    if (!para.empty()) {
      // Escaping comes first; done after the line feeds are replaced, it would turn each "<br>"
      // into visible text.
      std::string escaped = escapeText(para);
      std::string withBreaks;
      for (char c : escaped) withBreaks += c == '\n' ? std::string("<br>") : std::string(1, c);
      out += "<p>" + withBreaks + "</p>";
    }
    if (gap == std::string::npos) break;
    start = gap + 2;
  }
  return out;
}

}  // namespace qv::DeckSanitizer
