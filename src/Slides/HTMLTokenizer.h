#pragma once

// A forgiving HTML tokenizer: text, start tags, end tags and comments, names and values kept
// exactly as written. No tree, no raw-text elements: a "<" inside a script is read like
// anywhere else. Works on user-perceived characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class HTMLTokenizer {
 public:
  struct Token {
    enum class Kind { text, open, close, comment };
    Kind kind = Kind::text;
    std::string text;  // text: the run as written; open, close: the tag name as written
    std::vector<std::pair<std::string, std::string>> attributes;
    bool selfClosing = false;

    static Token makeText(std::string t) { return {Kind::text, std::move(t), {}, false}; }
    static Token makeOpen(std::string name, std::vector<std::pair<std::string, std::string>> attrs, bool selfClosing) {
      return {Kind::open, std::move(name), std::move(attrs), selfClosing};
    }
    static Token makeClose(std::string name) { return {Kind::close, std::move(name), {}, false}; }
    static Token makeComment() { return {Kind::comment, {}, {}, false}; }
    bool operator==(const Token&) const = default;
  };

  explicit HTMLTokenizer(std::string_view html);

  // The next token; none at the end of the input.
  std::optional<Token> next();
  // Every remaining token.
  std::vector<Token> all();

 private:
  std::optional<Token> readTag();
  bool is(std::size_t at, std::string_view ch) const { return at < s_.size() && s_[at] == ch; }
  bool white(std::size_t at) const;

  std::vector<std::string> s_;
  std::vector<unsigned char> white_;
  std::size_t i_ = 0;
};

}  // namespace qv
