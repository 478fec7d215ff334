/*
 * Cuts HTML into tokens by moving one cursor, i_, over a list of characters. At a "<", next() lets
 * readTag() try first and falls back to text when it declines. This works because readTag() scans
 * with its own index and moves i_ only when it returns a token. Each token uses up at least one
 * character, so all() comes to an end.
 */
#include "Slides/HTMLTokenizer.h"

#include "Shared/Slides/SlideText.h"

namespace qv {

HTMLTokenizer::HTMLTokenizer(std::string_view html) : s_(slidetext::characters(html)) {
  white_.reserve(s_.size());
  // Kept parallel to s_, so that white() is a lookup by the same index.
  for (const std::string& c : s_) white_.push_back(slidetext::isWhiteChar(c) ? 1 : 0);
}

bool HTMLTokenizer::white(std::size_t at) const { return at < s_.size() && white_[at]; }

std::vector<HTMLTokenizer::Token> HTMLTokenizer::all() {
  std::vector<Token> out;
  while (auto t = next()) out.push_back(std::move(*t));
  return out;
}

std::optional<HTMLTokenizer::Token> HTMLTokenizer::next() {
  if (i_ >= s_.size()) return std::nullopt;
  if (s_[i_] == "<") {
    if (auto tag = readTag()) return tag;
  }
  std::string text;
  // A "<" that starts no tag is taken as text without a further test, which guarantees progress:
  // "a < b" gives "a " and "< b".
  if (s_[i_] == "<") text += s_[i_++];
  while (i_ < s_.size() && s_[i_] != "<") text += s_[i_++];
  return Token::makeText(std::move(text));
}

std::optional<HTMLTokenizer::Token> HTMLTokenizer::readTag() {
  const std::size_t n = s_.size();
  std::size_t j = i_ + 1;
  if (j >= n) return std::nullopt;
  if (is(j, "!") && is(j + 1, "-") && is(j + 2, "-")) {
    std::size_t k = j + 3;
    while (k < n && !(s_[k] == "-" && is(k + 1, "-") && is(k + 2, ">"))) ++k;
    // An unclosed comment swallows the rest of the input.
    i_ = k < n ? k + 3 : n;
    return Token::makeComment();
  }
  if (is(j, "!") || is(j, "?")) {
    std::size_t k = j + 1;
    while (k < n && s_[k] != ">") ++k;
    i_ = k < n ? k + 1 : n;
    return Token::makeComment();
  }
  bool end = false;
  if (is(j, "/")) {
    end = true;
    ++j;
    if (j >= n) return std::nullopt;
  }
  if (!slidetext::isLetterChar(s_[j])) return std::nullopt;
  std::string name;
  while (j < n && (slidetext::isLetterChar(s_[j]) || slidetext::isNumberChar(s_[j]) || s_[j] == "-" || s_[j] == ":"))
    name += s_[j++];
  // Input that ends inside a tag is no tag: "<p" comes out as text.
  if (j >= n) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> attrs;
  bool selfClosing = false;
  for (;;) {
    while (white(j)) ++j;
    if (j >= n) return std::nullopt;
    if (s_[j] == ">") {
      i_ = j + 1;
      // Attributes and slashes in an end tag are read past and dropped.
      if (end) return Token::makeClose(std::move(name));
      return Token::makeOpen(std::move(name), std::move(attrs), selfClosing);
    }
    if (s_[j] == "/") {
      selfClosing = true;
      ++j;
      continue;
    }
    std::string attr;
    while (j < n && !white(j) && s_[j] != "=" && s_[j] != ">" && s_[j] != "/") attr += s_[j++];
    while (white(j)) ++j;
    std::string value;
    if (is(j, "=")) {
      ++j;
      while (white(j)) ++j;
      // Quotes let a value hold spaces, ">" and "/". An unquoted value stops at white space or ">"
      // only, so in <a href=x/> the value is "x/" and the tag is not self-closing.
      if (is(j, "\"") || is(j, "'")) {
        const std::string quote = s_[j++];
        while (j < n && s_[j] != quote) value += s_[j++];
        if (j < n) ++j;
      } else {
        while (j < n && !white(j) && s_[j] != ">") value += s_[j++];
      }
    }
    if (attr.empty()) {
      if (j < n && s_[j] != ">") ++j;
    } else {
      attrs.emplace_back(std::move(attr), std::move(value));
    }
    if (j >= n) return std::nullopt;
  }
}

}  // namespace qv
