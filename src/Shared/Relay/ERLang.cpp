#include "Shared/Relay/ERLang.h"

#include <algorithm>

#include "Shared/Relay/ERJSCoercions.h"

namespace qv::relay {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases the whole piece as JavaScript's toLowerCase does for the ASCII range; other
// characters are kept as they are.
std::string lowerPiece(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

std::string normLang(std::string_view code) {
  if (code.empty()) code = "en";
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= code.size(); ++i) {
    if (i == code.size() || code[i] == '-' || code[i] == '_') {
      if (i > start) pieces.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.empty()) throw ERJSTypeError("normLang");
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
    codes.push_back(presenterLang);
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

}  // namespace qv::relay
