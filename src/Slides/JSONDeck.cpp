/*
 * Turns deck JSON text into a JSONDeck, or refuses it with a list of what is wrong and where.
 * parse is the way in: it checks size, syntax and version, then reads the deck's texts and its
 * slides in order, with readString and readMedia adding to one shared problem list. Errors that
 * leave nothing to read stop it at once; the others are gathered, and a single one is enough to
 * throw at the end. Text and markup go through DeckSanitizer before they are stored, and what it
 * took out comes back as a warning beside the deck. Segments and total time are worked out from
 * the parsed slides on request, and the tables at the end define the stored form.
 */
#include "Slides/JSONDeck.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <re2/re2.h>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/EnumCoding.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/DeckPatterns.h"
#include "Slides/DeckSanitizer.h"

namespace qv {

namespace {

// One table serves both directions, toString and from_json, so a written name can be read back.
// Changing a name here changes the stored form.
constexpr json::EnumNames<JSONDeck::MediaKind, 3> mediaKinds{{"svg", "image", "video"}};

using Problems = std::vector<JSONDeck::Problem>;

// The C library's number reading in the "C" locale, whatever locale Qt installed.
std::optional<double> strtodC(const std::string& text) {
  // Made on first use and kept for the life of the process, so there is no matching freelocale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = strtod_l(text.c_str(), &end, c);
  // The whole text must be a number: "1.2.3" stops after "1.2" and is refused. strtod also skips
  // leading white space and reads words such as "inf" and "nan", so callers that mind have to
  // check for these, as minutes does.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

// Shortest plain decimal form (5 for 5.0, 2.5).
std::string plainNumber(double v) {
  // The longest fixed form of a double is some 330 characters, a tiny value with its leading
  // zeros, so 400 is enough and the result needs no error check.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string countText(std::size_t n) { return std::to_string(n); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The text at key, cut to max characters; a problem names the path of the key below `at`.
std::optional<std::string> readString(const json::Json& object, const std::string& at, const char* key,
                                      std::size_t max, Problems& problems) {
  // Gives paths such as "title" at the top level and "slides[2].title" within a slide.
  const std::string path = at.empty() ? std::string(key) : at + "." + key;
  const auto it = object.find(key);
  // A missing key and an explicit null both mean "not given" and are no problem.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problems.push_back({path, "must be a string"});
    return std::nullopt;
  }
  std::string text = it->get<std::string>();
  // Length is counted in graphemes, what a reader sees as characters, not in bytes. An emoji built
  // from several code points counts once.
  const std::size_t length = graphemeCount(text);
  if (length > max) {
    problems.push_back({path, "is " + countText(length) + " characters; the limit is " + countText(max)});
    // The cut text lets reading go on, but the problem just noted already means that parse will
    // throw, so a shortened text doesn't end up in a returned deck.
    text = firstGraphemes(text, max);
  }
  // JSON can carry a NUL as an escape, and it would end the text early wherever it is used as a C
  // string.
  std::erase(text, '\0');
  return text;
}

std::string orEmpty(std::optional<std::string> s) { return s ? std::move(*s) : std::string(); }

// A text a record takes as written: its key, its member and the most characters it keeps.
template <class R>
struct TextField {
  const char* key;
  std::string R::*member;
  std::size_t max;
};

constexpr TextField<JSONDeck> deckTexts[] = {
    {"title", &JSONDeck::title, 300},
    {"summary", &JSONDeck::summary, 4000},
};
// The body isn't in this table because its two forms, body and bodyHtml, depend on each other;
// parse reads them itself.
constexpr TextField<JSONDeck::Slide> slideTexts[] = {
    {"title", &JSONDeck::Slide::title, 300},
    {"segment", &JSONDeck::Slide::segment, 80},
    {"notes", &JSONDeck::Slide::notes, 20000},
};
constexpr TextField<JSONDeck::Media> mediaTexts[] = {
    {"caption", &JSONDeck::Media::caption, 600},
};

// Every text of the table, in its order; a missing one is empty.
template <class R, std::size_t N>
void readTexts(const json::Json& object, const std::string& at, const TextField<R> (&fields)[N], R& record,
               Problems& problems) {
  for (const TextField<R>& f : fields) record.*f.member = orEmpty(readString(object, at, f.key, f.max, problems));
}

// Returns nothing only after noting a problem, so a medium isn't dropped silently. The reverse
// doesn't hold: a caption that is too long is noted and the medium is still returned. removed goes
// up by one at most, however many things were taken out of the markup.
std::optional<JSONDeck::Media> readMedia(const json::Json& value, const std::string& m, int& removed,
                                         Problems& problems) {
  if (!value.is_object()) {
    problems.push_back({m, "must be an object with a \"type\""});
    return std::nullopt;
  }
  const auto type = value.find("type");
  if (type == value.end() || !type->is_string()) {
    problems.push_back({m + ".type", "is missing (svg, image or video)"});
    return std::nullopt;
  }
  const std::string written = type->get<std::string>();
  // The type is matched without regard to ASCII case, so "SVG" works, while the message quotes
  // what was written, cut to 20 characters.
  const std::string kind = asciiLowercased(written);
  if (kind != "svg" && kind != "image" && kind != "video") {
    problems.push_back(
        {m + ".type", "must be svg, image or video (got \"" + firstGraphemes(written, 20) + "\")"});
    return std::nullopt;
  }
  JSONDeck::Media media;
  readTexts(value, m, mediaTexts, media, problems);
  if (kind == "svg") {
    std::string markup;
    const auto inline_ = value.find("inlineSvg");
    const auto plain = value.find("svg");
    // inlineSvg wins over svg whenever it is a string, even an empty one, which is then reported
    // as missing. A value of another type is passed over in favour of svg.
    if (inline_ != value.end() && inline_->is_string()) {
      markup = inline_->get<std::string>();
    } else if (plain != value.end() && plain->is_string()) {
      markup = plain->get<std::string>();
    }
    if (markup.empty()) {
      problems.push_back({m + ".inlineSvg", "is missing (an svg medium needs the markup in \"inlineSvg\")"});
      return std::nullopt;
    }
    try {
      DeckSanitizer::CleanSVG clean = DeckSanitizer::svg(markup);
      if (clean.removed > 0) ++removed;
      media.kind = JSONDeck::MediaKind::svg;
      // The size is read from the cleaned markup, and before the move below empties it.
      const auto [w, h] = JSONDeck::svgSize(clean.markup);
      media.width = w;
      media.height = h;
      media.svg = std::move(clean.markup);
      return media;
    } catch (const DeckSanitizer::SVGError& e) {
      problems.push_back({m + ".inlineSvg", e.description()});
    } catch (const std::exception&) {
      problems.push_back({m + ".inlineSvg", "couldn't be read"});
    }
    return std::nullopt;
  }
  // src wins over url when both are there. A value that isn't a string becomes an empty text and
  // is reported like a missing source. The pointer refers into the parsed JSON, so it holds only
  // while value does.
  const json::Json* source = nullptr;
  if (const auto src = value.find("src"); src != value.end()) {
    source = &*src;
  } else if (const auto url = value.find("url"); url != value.end()) {
    source = &*url;
  }
  const std::string text = source && source->is_string() ? source->get<std::string>() : std::string();
  if (kind == "image") {
    if (text.empty()) {
      problems.push_back({m + ".src", "is missing (an https URL or a data:image/\u2026 URI)"});
      return std::nullopt;
    }
    // The prefix decides which rule applies: a data URI must match the embedded image pattern,
    // anything else must be an https address. substr stops at the end of the text, so one shorter
    // than five characters is fine here.
    if (asciiLowercased(text.substr(0, 5)) == "data:") {
      static const RE2 dataURI(deckpatterns::embeddedImage);
      if (!RE2::PartialMatch(text, dataURI)) {
        problems.push_back({m + ".src", "data URIs must be base64 PNG, JPEG, GIF or WebP"});
        return std::nullopt;
      }
    } else if (!DeckSanitizer::httpsURL(text)) {
      problems.push_back({m + ".src", "must be an https:// URL or a data:image/\u2026 URI"});
      return std::nullopt;
    }
    // An image keeps its address as written; a video, below, keeps the form that httpsURL
    // returned.
    media.kind = JSONDeck::MediaKind::image;
    media.src = text;
    return media;
  }
  const auto url = source && source->is_string() ? DeckSanitizer::httpsURL(text) : std::nullopt;
  if (!url) {
    problems.push_back({m + ".src", "must be an https:// URL to an MP4, MOV or M4V file"});
    return std::nullopt;
  }
  media.kind = JSONDeck::MediaKind::video;
  media.src = *url;
  return media;
}

// One match of the unit form at `at`: the minutes it adds and where it ends.
std::optional<std::pair<double, std::size_t>> unitPart(const std::string& t, std::size_t at) {
  // whiteAt gives the byte length of the white space at a position, or 0, so white space of
  // several bytes is stepped over whole.
  auto skipWhite = [&](std::size_t i) {
    while (std::size_t w = slidetext::whiteAt(t, i)) i += w;
    return i;
  };
  std::size_t i = skipWhite(at);
  const std::size_t numStart = i;
  while (i < t.size() && isAsciiDigit(t[i])) ++i;
  // A part must start with a digit, so signs and forms such as ".5" don't match.
  if (i == numStart) return std::nullopt;
  // The point is taken only with a digit after it. In "2. min" it stays behind, and then no unit
  // word matches.
  if (i + 1 < t.size() && t[i] == '.' && isAsciiDigit(t[i + 1])) {
    ++i;
    while (i < t.size() && isAsciiDigit(t[i])) ++i;
  }
  const auto number = strtodC(t.substr(numStart, i - numStart));
  if (!number) return std::nullopt;
  i = skipWhite(i);
  static const char* const words[] = {"hours", "hour",  "hrs", "hr",   "h",    "minutes", "minute", "mins",
                                      "min",   "m",     "seconds", "second", "secs", "sec", "s"};
  // A unit must not run on into a letter, digit or underscore. So "m" doesn't match the start of
  // "min", and "1h 30m" has two parts while "1h30m" has none. Looking at eight bytes avoids
  // splitting the whole rest of the text for one character.
  auto boundaryAt = [&](std::size_t k) {
    if (k >= t.size()) return true;
    const std::vector<std::string> next = slidetext::characters(t.substr(k, 8));
    if (next.empty()) return true;
    const std::string& c = next.front();
    return !(slidetext::isLetterChar(c) || slidetext::isNumberChar(c) || c == "_");
  };
  for (const char* word : words) {
    const std::string_view w(word);
    if (t.compare(i, w.size(), w) != 0 || !boundaryAt(i + w.size())) continue;
    double value = *number;
    // The first letter is enough to tell the units apart: hours are multiplied, seconds divided,
    // and minutes stay as they are. "90 s" gives 1.5.
    if (w.front() == 'h') {
      value *= 60;
    } else if (w.front() == 's') {
      value /= 60;
    }
    // One comma may stand between parts, with white space on either side, as in "1 h, 30 min". The
    // returned position is where the next part would start.
    std::size_t k = skipWhite(i + w.size());
    if (k < t.size() && t[k] == ',') ++k;
    k = skipWhite(k);
    return std::make_pair(value, k);
  }
  return std::nullopt;
}

}  // namespace

// The names are string literals, so data() points to a text that ends in a NUL.
const char* toString(JSONDeck::MediaKind kind) { return mediaKinds[kind].data(); }
void to_json(json::Json& j, JSONDeck::MediaKind v) { j = toString(v); }
void from_json(const json::Json& j, JSONDeck::MediaKind& v) {
  v = json::decodeName(j, mediaKinds, unknownDeckValue);
}

// The base class is initialised first, so the message is composed before the list is moved into
// problems_.
JSONDeck::ParseError::ParseError(std::vector<Problem> problems)
    : Err(describeProblems(problems)), problems_(std::move(problems)) {}

std::string describeProblems(const std::vector<JSONDeck::Problem>& problems) {
  std::string out = "This isn't a valid Quorvella deck JSON v1 file:";
  // Ten problems give eight lines and then "and 2 more", which keeps the message readable; the
  // full list stays in the error.
  for (std::size_t i = 0; i < problems.size() && i < 8; ++i) out += "\n\u2022 " + problems[i].description();
  if (problems.size() > 8) out += "\n\u2022 \u2026and " + std::to_string(problems.size() - 8) + " more";
  return out;
}

// Tries three forms in turn: a clock ("1:30"), a bare number of minutes ("2.5") and parts with
// units ("1 h 30 min"). Nothing is returned for text that fits none of them.
std::optional<double> JSONDeck::minutes(std::string_view input) {
  const std::string t = asciiLowercased(trimmedOf(input, " \t"));
  if (t.empty()) return std::nullopt;
  // Clock form: one to three digits, ":", two digits 00 to 59.
  if (const std::size_t colon = t.find(':'); colon != std::string::npos && colon >= 1 && colon <= 3 &&
                                            t.size() == colon + 3) {
    // For "1:30" the colon is at 1 and the length is 4, so this gives 1 + 30/60 = 1.5. "1:75"
    // fails on the 7, and as neither later form accepts a colon it is refused.
    bool ok = t[colon + 1] >= '0' && t[colon + 1] <= '5' && isAsciiDigit(t[colon + 2]);
    for (std::size_t k = 0; k < colon; ++k) ok = ok && isAsciiDigit(t[k]);
    if (ok) return std::stod(t.substr(0, colon)) + std::stod(t.substr(colon + 1)) / 60.0;
  }
  // strtod would skip white space that the trim left, such as a newline, so a text that starts
  // with it isn't taken as a bare number.
  if (!slidetext::whiteAt(t, 0)) {
    // The range also turns away "nan" and "inf". A number above 600 falls through to the unit
    // form, which refuses it for want of a unit.
    if (const auto v = strtodC(t); v && *v >= 0 && *v <= 600) return v;
  }
  double total = 0;
  bool any = false;
  std::size_t at = 0;
  while (const auto part = unitPart(t, at)) {
    // "1 h 30 min" adds 60 and then 30, giving 90.
    total += part->first;
    any = true;
    // Ends the loop if a part used up no text, so it can't go round for ever.
    if (part->second == at) break;
    at = part->second;
  }
  // Anything left over refuses the whole text, so "3 min talk" isn't read as 3. The limit applies
  // to the sum: "10 h" is exactly 600 and passes, "10 h 1 min" doesn't.
  if (!any || !trimmedOf(std::string_view(t).substr(at), " \t").empty() || !(total <= 600))
    return std::nullopt;
  return total;
}

// Takes the size from the first viewBox found, so viewBox="0 0 1920 1080" gives 1920 by 1080, and
// falls back to the width and height attributes. Either value may be missing, also when its digits
// don't form a number.
std::pair<std::optional<double>, std::optional<double>> JSONDeck::svgSize(std::string_view markup) {
  using deckpatterns::W;
  static const RE2 viewBox("viewBox" + W + "*=" + W + "*[\"']" + W + "*[-\\d.]+[" + deckpatterns::whiteClass +
                           ",]+[-\\d.]+[" + deckpatterns::whiteClass + ",]+([\\d.]+)[" + deckpatterns::whiteClass +
                           ",]+([\\d.]+)" + W + "*[\"']");
  // Only a bare number or one in px matches. "640px" gives 640, while "100%" says nothing about
  // the size and is left out.
  static const RE2 width(W + "width" + W + "*=" + W + "*[\"']([\\d.]+)(px)?[\"']");
  static const RE2 height(W + "height" + W + "*=" + W + "*[\"']([\\d.]+)(px)?[\"']");
  std::string a, b;
  const re2::StringPiece text(markup.data(), markup.size());
  if (RE2::PartialMatch(text, viewBox, &a, &b)) return {strtodC(a), strtodC(b)};
  std::optional<double> w, h;
  if (RE2::PartialMatch(text, width, &a)) w = strtodC(a);
  if (RE2::PartialMatch(text, height, &b)) h = strtodC(b);
  return {w, h};
}

// A cheap first look that parses nothing: is the first character, after a UTF-8 byte order mark
// and white space, an opening brace? True therefore doesn't mean that parse will accept the data.
bool JSONDeck::looksLikeDeck(std::string_view data) {
  data = data.substr(0, 4096);
  std::size_t i = 0;
  if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  return i < data.size() && data[i] == '{';
}

std::vector<JSONDeck::Segment> JSONDeck::segments() const {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string name = std::string(trimmedOf(slides[i].segment, " \t"));
    const double m = slides[i].minutes.value_or(0);
    // An unnamed slide belongs to the segment before it, and only neighbours are joined: a name
    // that comes back after another one starts a new segment. Slides "Intro" with 2 minutes,
    // unnamed with 3 and "Demo" with 5 give Intro, 5 minutes, slides 0 up to 2, and Demo, 5
    // minutes, slides 2 up to 3. The upper end is not included.
    if (!out.empty() && (name.empty() || name == out.back().name)) {
      out.back().minutes += m;
      out.back().upper = i + 1;
    } else {
      // The name is empty here only for the first slide, so "Talk" covers the slides before the
      // first named segment. A slide without a duration adds 0 minutes.
      out.push_back({name.empty() ? "Talk" : name, m, i, i + 1});
    }
  }
  return out;
}

double JSONDeck::totalMinutes() const {
  double total = 0;
  for (const Slide& s : slides) total += s.minutes.value_or(0);
  return total;
}

namespace {

// For errors of the file as a whole: one problem with an empty path.
JSONDeck::ParseError refusal(std::string message) {
  return JSONDeck::ParseError(std::vector<JSONDeck::Problem>{JSONDeck::Problem{"", std::move(message)}});
}

}  // namespace

JSONDeck::Parsed JSONDeck::parse(std::string_view data) {
  // Checked before parsing, so an oversized file costs no JSON tree in memory.
  if (data.size() > maxBytes)
    throw refusal("the file is " + std::to_string(data.size() / 1048576) + " MB; deck JSON is limited to 25 MB");
  json::Json root;
  try {
    root = json::Json::parse(data.begin(), data.end());
  } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number beyond a double (406)
    std::string why = e.what();
    // The library's messages start with a tag such as "[json.exception.parse_error.101] "; it is
    // cut off so that the reader sees just the reason.
    if (const std::size_t close = why.find("] "); why.rfind("[json.exception", 0) == 0 && close != std::string::npos)
      why = why.substr(close + 2);
    throw refusal(why.empty() ? "it isn't valid JSON" : "it isn't valid JSON (" + why + ")");
  }
  if (!root.is_object()) throw refusal("the top level must be an object with a \"slides\" array");

  Problems problems;
  // A missing version is accepted as version 1. One that is present must come to 1 by the rules
  // below, which also take true, "1" and "+01"; null doesn't count as missing here.
  if (const auto v = root.find("version"); v != root.end()) {
    long long count = 0;
    std::string shown;
    if (v->is_boolean()) {
      count = v->get<bool>() ? 1 : 0;
      shown = v->get<bool>() ? "true" : "false";
    } else if (v->is_number()) {
      const double d = v->get<double>();
      // The fraction is dropped, so 1.0 and 1.9 both count as 1. The range is tested first because
      // casting a double that doesn't fit a long long is undefined behaviour.
      count = std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<long long>(std::trunc(d)) : 0;
      shown = v->is_number_float() ? plainNumber(d) : v->dump();
    } else if (v->is_string()) {
      shown = v->get<std::string>();
      std::string digits = shown;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits = digits.substr(1);
      bool ok = !digits.empty();
      for (char c : digits) ok = ok && isAsciiDigit(c);
      if (ok) {
        // Only 1 counts; anything longer than a few digits is not 1 either.
        const std::string trimmed = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
        // Leading zeros are already gone, so "+01" leaves "1" and passes. "000" leaves nothing and
        // "-1" fails on its sign.
        count = trimmed == "1" && shown[0] != '-' ? 1 : 0;
      }
    } else {
      shown = v->dump();
    }
    if (count != 1) problems.push_back({"version", "only version 1 is supported (got " + shown + ")"});
  }
  JSONDeck deck;
  readTexts(root, "", deckTexts, deck, problems);

  const auto slides = root.find("slides");
  if (slides == root.end()) {
    problems.push_back({"slides", "is missing (a deck needs a \"slides\" array)"});
    // Without a list of slides there is nothing more to check, so this throws now, together with
    // the problems found so far.
    throw ParseError(std::move(problems));
  }
  if (!slides->is_array()) {
    problems.push_back({"slides", "must be an array of slide objects"});
    throw ParseError(std::move(problems));
  }
  if (slides->empty()) problems.push_back({"slides", "is empty"});
  if (slides->size() > 300)
    problems.push_back({"slides", "has " + std::to_string(slides->size()) + " slides; the limit is 300"});

  std::vector<std::string> warnings;
  int removed = 0;
  // A longer list is already refused by the problem above; the bound just limits the work spent on
  // finding further ones.
  const std::size_t count = std::min<std::size_t>(slides->size(), 300);
  for (std::size_t i = 0; i < count; ++i) {
    const json::Json& element = (*slides)[i];
    // Paths count from 0, as JSON arrays do, while the warnings below count slides from 1.
    const std::string p = "slides[" + std::to_string(i) + "]";
    if (!element.is_object()) {
      problems.push_back({p, "must be an object"});
      continue;
    }
    Slide slide;
    readTexts(element, p, slideTexts, slide, problems);
    // Unlike the texts, a duration of null is a problem, since it is neither a number nor a
    // string.
    if (const auto d = element.find("duration"); d != element.end()) {
      if (d->is_number()) {
        // A bare number means minutes and gets a text to match: 2.5 is stored with "2.5 min".
        const double v = d->get<double>();
        if (v >= 0 && v <= 600) {
          slide.minutes = v;
          slide.duration = plainNumber(v) + " min";
        } else {
          problems.push_back({p + ".duration", "must be 0\u2013600 minutes"});
        }
      } else if (d->is_string()) {
        const std::string text = d->get<std::string>();
        if (const auto m = minutes(text)) {
          // The writer's own text is kept for display beside the value: "90 s" stays as it is,
          // with 1.5 minutes.
          slide.minutes = m;
          slide.duration = text;
        } else {
          problems.push_back(
              {p + ".duration", "\"" + firstGraphemes(text, 40) +
                                    "\" isn't a duration (use \"3 min\", \"90 s\" or \"1:30\")"});
        }
      } else {
        problems.push_back({p + ".duration", "must be a string like \"3 min\" or a number of minutes"});
      }
    }
    // Both forms are read whichever is used, so problems in either are reported. A bodyHtml that
    // isn't empty wins; an empty one falls back to body.
    const auto body = readString(element, p, "body", 8000, problems);
    const auto bodyHtml = readString(element, p, "bodyHtml", 16000, problems);
    if (bodyHtml && !bodyHtml->empty()) {
      slide.bodyHTML = DeckSanitizer::html(*bodyHtml);
      // Taken from the cleaned markup, so the plain text can't contain anything that the cleaning
      // removed.
      slide.bodyText = DeckSanitizer::plainText(slide.bodyHTML);
      static const RE2 risky("(?i)<" + deckpatterns::W + "*(script|iframe|object|embed|style)|" + deckpatterns::W +
                             "on" + deckpatterns::wordChar + "+" + deckpatterns::W + "*=");
      // Cleaning may also shorten harmless markup. The slide counts for the warning only if the
      // text got shorter and the original had one of the listed tags or an event handler
      // attribute.
      if (graphemeCount(slide.bodyHTML) < graphemeCount(*bodyHtml) && RE2::PartialMatch(*bodyHtml, risky))
        ++removed;
      if (body && !body->empty())
        warnings.push_back("Slide " + std::to_string(i + 1) + " has both body and bodyHtml; bodyHtml was used.");
    } else if (body) {
      slide.bodyHTML = DeckSanitizer::htmlFromPlain(*body);
      slide.bodyText = trimmedWhitespaceAndNewlines(*body);
    }
    if (const auto m = element.find("media"); m != element.end() && !m->is_null())
      slide.media = readMedia(*m, p + ".media", removed, problems);
    // Runs after the body and medium are read. A medium that was refused counts as none, so a
    // slide with nothing else gets this problem as well as the medium's own.
    if (slide.title.empty() && slide.bodyText.empty() && !slide.media)
      problems.push_back({p, "has no title, body or media"});
    deck.slides.push_back(std::move(slide));
  }
  // From here on the deck has no problems. Warnings reach the caller only on this path; a refused
  // file reports its problems alone.
  if (!problems.empty()) throw ParseError(std::move(problems));
  if (removed > 0)
    warnings.push_back("Scripts, event handlers or external references were removed from " + std::to_string(removed) +
                       " slide" + (removed == 1 ? "" : "s") + ".");
  return {std::move(deck), std::move(warnings)};
}

// ---- stored form --------------------------------------------------------------------------

QV_JSON_CODING(JSONDeck::Media,
    req("kind", &R::kind),
    req("caption", &R::caption),
    opt("svg", &R::svg),
    opt("src", &R::src),
    opt("path", &R::path),
    opt("width", &R::width),
    opt("height", &R::height))

QV_JSON_CODING(JSONDeck::Slide,
    req("segment", &R::segment),
    req("duration", &R::duration),
    opt("minutes", &R::minutes),
    req("title", &R::title),
    req("bodyHTML", &R::bodyHTML),
    req("bodyText", &R::bodyText),
    req("notes", &R::notes),
    opt("media", &R::media))

QV_JSON_CODING(JSONDeck,
    req("title", &R::title),
    req("summary", &R::summary),
    req("slides", &R::slides))

}  // namespace qv
