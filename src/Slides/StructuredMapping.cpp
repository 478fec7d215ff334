/*
 * Walks the token stream of a slide's body HTML once and turns it into a flat list of blocks. Text
 * tokens gather as styled runs in a Mapper, and tags decide when those runs become a paragraph, a
 * list item or a code block. Unknown tags are passed over while their text is kept. slide() adds
 * the deck's own fields and any media to that result. isDarkArt() stands apart and judges SVG
 * markup by its text colours.
 */
#include "Slides/StructuredMapping.h"

#include <algorithm>

#include <re2/re2.h>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/DeckPatterns.h"
#include "Slides/DeckSanitizer.h"
#include "Slides/HTMLTokenizer.h"

namespace qv::StructuredMapping {

namespace {

using Token = HTMLTokenizer::Token;

// An unset flag counts as off just like false, so a run with no bold value still matches a bold
// count of zero.
bool on(const std::optional<bool>& flag) { return flag == true; }

// State between tokens: paragraph holds runs not yet placed, and items and levels grow in step
// until the outermost list closes. While codeBlock has a value, even an empty one, text goes there
// unstyled.
struct Mapper {
  std::vector<SlideBlock> blocks;
  std::vector<RichText::Run> paragraph;
  std::vector<RichText> items;
  std::vector<std::int64_t> levels;
  bool ordered = false;
  std::vector<bool> listStack;
  bool inItem = false;
  int bold = 0, italic = 0, code = 0;
  std::optional<std::string> link;
  std::optional<std::string> codeBlock;

  void endItem() {
    RichText t = trim(RichText{std::move(paragraph)});
    // A moved-from vector has unspecified contents, so it is cleared before the next runs are
    // added.
    paragraph.clear();
    if (t.runs.empty()) return;
    items.push_back(std::move(t));
    // The level is the nesting depth minus one: with two lists open an item gets 1, and an item
    // outside any list gets 0.
    levels.push_back(listStack.empty() ? 0 : static_cast<std::int64_t>(listStack.size()) - 1);
  }
  void flushPara() {
    RichText t = trim(RichText{std::move(paragraph)});
    paragraph.clear();
    if (t.runs.empty()) return;
    // Successive paragraphs share one text block. A list or code block in between, or a last block
    // with a build other than 0, starts a new one.
    if (!blocks.empty() && blocks.back().kind == SlideBlock::Kind::text && blocks.back().build == 0) {
      blocks.back().paragraphs.push_back(std::move(t));
    } else {
      SlideBlock b;
      b.kind = SlideBlock::Kind::text;
      b.paragraphs.push_back(std::move(t));
      blocks.push_back(std::move(b));
    }
  }
  void flushList() {
    if (!items.empty()) {
      SlideBlock b;
      b.kind = SlideBlock::Kind::list;
      b.paragraphs = std::move(items);
      // Levels are set only when some item is nested: 0, 1, 0 is stored, while a flat 0, 0 leaves
      // the block's default.
      if (std::any_of(levels.begin(), levels.end(), [](std::int64_t l) { return l > 0; })) b.levels = levels;
      b.ordered = ordered;
      blocks.push_back(std::move(b));
    }
    items.clear();
    levels.clear();
  }
  void endParagraph() {
    if (inItem) {
      endItem();
    } else {
      flushPara();
    }
  }
  void text(const std::string& raw) {
    const std::string decoded = DeckSanitizer::decodeEntities(raw);
    if (decoded.empty()) return;
    if (codeBlock) {
      *codeBlock += decoded;
      return;
    }
    const std::string t = slidetext::collapseWhite(decoded);
    const bool b = bold > 0, i = italic > 0, c = code > 0;
    if (!paragraph.empty()) {
      RichText::Run& last = paragraph.back();
      // Text joins the previous run only if all styles and the link agree. After a br, whose run
      // has none, plain text extends that run to "\nnext", but bold text starts a new one.
      if (on(last.bold) == b && on(last.italic) == i && on(last.code) == c && last.link == link) {
        last.text += t;
        return;
      }
    }
    RichText::Run run;
    run.text = t;
    if (b) run.bold = true;
    if (i) run.italic = true;
    if (c) run.code = true;
    run.link = link;
    paragraph.push_back(std::move(run));
  }
};

}  // namespace

RichText trim(RichText t) {
  std::erase_if(t.runs, [](const RichText::Run& r) { return r.text.empty(); });
  // Blank runs go only from the two ends; one between words stays, as it may be the space
  // separating two styles. Runs " ", "Hi ", "\n" end up as "Hi".
  while (!t.runs.empty() && trimmedWhitespaceAndNewlines(t.runs.front().text).empty())
    t.runs.erase(t.runs.begin());
  while (!t.runs.empty() && trimmedWhitespaceAndNewlines(t.runs.back().text).empty()) t.runs.pop_back();
  if (!t.runs.empty()) {
    std::string& first = t.runs.front().text;
    std::size_t a = 0;
    while (a < first.size() && (first[a] == ' ' || first[a] == '\n' || first[a] == '\r')) ++a;
    first.erase(0, a);
    std::string& last = t.runs.back().text;
    while (!last.empty() && (last.back() == ' ' || last.back() == '\n' || last.back() == '\r')) last.pop_back();
  }
  return t;
}

std::vector<SlideBlock> blocks(std::string_view html) {
  Mapper m;
  HTMLTokenizer tokens(html);
  while (auto t = tokens.next()) {
    if (t->kind == Token::Kind::comment) continue;
    if (t->kind == Token::Kind::text) {
      m.text(t->text);
      continue;
    }
    const std::string n = asciiLowercased(t->text);
    if (t->kind == Token::Kind::open) {
      if (n == "b" || n == "strong") {
        ++m.bold;
      } else if (n == "i" || n == "em") {
        ++m.italic;
      } else if (n == "a") {
        // Links don't nest: each opening tag replaces the current link, and one without an href
        // leaves none.
        m.link.reset();
        for (const auto& [name, value] : t->attributes)
          if (asciiLowercased(name) == "href") {
            m.link = DeckSanitizer::decodeEntities(value);
            break;
          }
      } else if (n == "code") {
        bool block = false;
        for (const auto& [name, value] : t->attributes) block = block || (name == "class" && value == "block");
        if (block) {
          // Text gathered so far is closed first, so it isn't mixed with what follows the code.
          m.endParagraph();
          m.codeBlock = std::string();
        } else {
          ++m.code;
        }
      } else if (n == "br") {
        if (m.codeBlock) {
          *m.codeBlock += '\n';
        } else {
          // A line break starts a run of its own; text after it joins that run.
          RichText::Run run;
          run.text = "\n";
          m.paragraph.push_back(std::move(run));
        }
      } else if (n == "p" || n == "div") {
        if (m.inItem) {
          m.endItem();
        } else {
          m.flushPara();
        }
      } else if (n == "ul" || n == "ol") {
        // The item's text must be closed before the push, or the parent item would take the nested
        // list's level.
        m.endParagraph();
        // Only the outermost list decides the numbering, because nested items end up in the same
        // block.
        if (m.listStack.empty()) m.ordered = n == "ol";
        m.listStack.push_back(n == "ol");
      } else if (n == "li") {
        // An li left open ends where the next one begins.
        if (m.inItem) m.endItem();
        m.inItem = true;
      }
      continue;
    }
    // End tags.
    if (n == "b" || n == "strong") {
      // Clamping keeps a stray end tag from making the count -1, after which the next opening tag
      // would reach only 0 and its text wouldn't be bold.
      m.bold = std::max(0, m.bold - 1);
    } else if (n == "i" || n == "em") {
      m.italic = std::max(0, m.italic - 1);
    } else if (n == "a") {
      m.link.reset();
    } else if (n == "code") {
      if (m.codeBlock) {
        // Only line breaks at the edges are dropped; the indentation of the first code line stays.
        std::string text = *m.codeBlock;
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        SlideBlock b;
        b.kind = SlideBlock::Kind::code;
        b.code = text;
        m.blocks.push_back(std::move(b));
        m.codeBlock.reset();
      } else {
        m.code = std::max(0, m.code - 1);
      }
    } else if (n == "p" || n == "div") {
      if (m.inItem) {
        m.endItem();
      } else {
        m.flushPara();
        m.inItem = false;
      }
    } else if (n == "li") {
      m.endItem();
      m.inItem = false;
    } else if (n == "ul" || n == "ol") {
      // The last item is closed before the pop so that it keeps its own depth. Closing an inner
      // list only pops, and the block is made when the stack is empty.
      if (m.inItem) m.endItem();
      if (!m.listStack.empty()) {
        m.listStack.pop_back();
        if (m.listStack.empty()) m.flushList();
      } else {
        m.flushList();
      }
      m.inItem = false;
    }
  }
  // Input may end with tags still open: the item must reach items before the list is flushed, and
  // leftover text outside items follows.
  if (m.inItem) m.endItem();
  if (!m.listStack.empty() || !m.items.empty()) m.flushList();
  m.flushPara();
  // A member of a local isn't moved implicitly on return, so std::move avoids a copy.
  return std::move(m.blocks);
}

StructuredSlide slide(const JSONDeck::Slide& s, std::size_t index, const std::optional<SlideMediaRef>& media) {
  StructuredSlide out;
  out.kicker = s.segment;
  out.title = s.title;
  out.blocks = blocks(s.bodyHTML);
  if (media) {
    SlideBlock b;
    b.kind = SlideBlock::Kind::media;
    b.media = media;
    out.blocks.push_back(std::move(b));
  }
  out.cover = index == 0 && !media;
  return out;
}

// Mostly light lettering implies a dark background. A tie, or markup with no matching fill, gives
// false; named colours such as "white" aren't counted.
bool isDarkArt(std::string_view markup) {
  using deckpatterns::W;
  static const RE2 fill("<text[^>]*" + W + "fill" + W + "*=" + W + "*[\"']#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})[\"']");
  re2::StringPiece input(markup.data(), markup.size());
  std::string hex;
  int light = 0, dark = 0;
  while (RE2::FindAndConsume(&input, fill, &hex)) {
    // Short colours double each digit: "fa0" becomes "ffaa00".
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    const int r = std::stoi(hex.substr(0, 2), nullptr, 16);
    const int g = std::stoi(hex.substr(2, 2), nullptr, 16);
    const int b = std::stoi(hex.substr(4, 2), nullptr, 16);
    // Green weighs most and blue least: ff8000 gives about 0.57 and counts as dark, ffff00 about
    // 0.93 and counts as light.
    const double brightness = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
    (brightness > 0.6 ? light : dark) += 1;
  }
  return light > dark;
}

}  // namespace qv::StructuredMapping
