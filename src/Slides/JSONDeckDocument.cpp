// The HTML document of a deck JSON render: sections, layouts, the style sheet and the fit script.

#include <charconv>
#include <cstdio>

#include <QByteArray>

#include <re2/re2.h>

#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/DeckPatterns.h"
#include "Slides/DeckSanitizer.h"
#include "Slides/JSONDeckRenderer.h"

namespace qv::JSONDeckRenderer {

namespace {

// Counts runs of non-white bytes. whiteAt gives the byte width of white space at i, or 0, so a
// wide space is skipped whole, while a multi-byte letter is stepped through byte by byte and still
// counts once. "a  b" gives 2, and empty or all-white text gives 0.
std::size_t wordCount(const std::string& text) {
  std::size_t words = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t w = slidetext::whiteAt(text, i);
    if (w) {
      inWord = false;
      i += w;
    } else {
      if (!inWord) ++words;
      inWord = true;
      ++i;
    }
  }
  return words;
}

std::string base64(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// Fixed notation with four decimals, for the data-aspect attribute that fitScript() reads back
// with parseFloat. to_chars ignores the locale, so the separator is a point everywhere; 1920 /
// 1080 becomes "1.7778".
std::string aspect4(double v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4).ptr;
  return std::string(buf, end);
}

// Pads to at least two digits and never cuts: 1 gives "01", 120 gives "120".
std::string two(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

// The label under the play symbol of a video. A missing source, one that httpsURL refuses, or an
// empty authority falls back to the word "video", so the label is never blank.
std::string host(const std::optional<std::string>& src) {
  if (!src) return "video";
  const auto url = DeckSanitizer::httpsURL(*src);
  if (!url) return "video";
  // "https://" then the authority up to the first "/", "?" or "#".
  const std::size_t start = url->find("://") + 3;
  // With no path, query or fragment, end is npos and the rest of the URL is the authority.
  std::size_t end = url->find_first_of("/?#", start);
  std::string authority = url->substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Cuts a port off at the last colon. An authority with "]" is left whole, because the colons
  // inside a bracketed IPv6 literal belong to the address.
  if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos && authority.find(']') == std::string::npos)
    authority = authority.substr(0, colon);
  return authority.empty() ? "video" : authority;
}

}  // namespace

// Shortest fixed form that reads back as the same double, with no exponent and no locale effect.
// 400 characters hold any finite double written this way. A whole number gets ".0", so 12 becomes
// "12.0".
std::string cssNumber(double value) {
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
  std::string s(buf, end);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Picks the class names that section(), css() and fitScript() all key on, so a name changed here
// must change in those too. Media is tested before the index: a first slide with a picture is laid
// out by its picture, and "cover" and "text" are returned only for slides without media.
std::string layout(const JSONDeck::Slide& slide, std::size_t index) {
  if (slide.media) {
    const auto& m = *slide.media;
    // Tall or squarish media gets the narrower column. 600 by 500 is 1.2 and goes here; 1000 by
    // 800 is exactly 1.25 and does not. Both sizes must be positive, which also keeps the division
    // away from zero.
    if (m.width && m.height && *m.width > 0 && *m.height > 0 && *m.width / *m.height < 1.25) return "split narrow";
    // A short text sits above full-width media; from 35 words on it moves beside it. fitScript()
    // may still turn "stack" into "split" once real heights are known.
    return wordCount(slide.bodyText) < 35 ? "stack" : "split";
  }
  if (index == 0) return "cover";
  // Counts the non-empty lines of the body. In "a\n\nb" the middle line has its line feed at its
  // own start and is skipped, so the result is 2. A trailing line feed leaves start equal to the
  // size, which adds nothing.
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start <= slide.bodyText.size()) {
    const std::size_t lf = slide.bodyText.find('\n', start);
    if (lf != start && start < slide.bodyText.size()) ++lines;
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // Lengths are in graphemes, not bytes, so accented letters and emoji do not push a slide into
  // "text" early. Any one of the three limits is enough.
  if (graphemeCount(slide.bodyText) >= 140 || lines >= 3 || graphemeCount(slide.title) >= 90) return "text";
  return "cover";
}

// Yields a data URI, since the page's policy admits no other image source. An embedded image in
// src is returned as written; otherwise the file at media.path inside folder is read and encoded.
// Each failure returns nullopt, which section() shows as "Image unavailable".
std::optional<std::string> imageURI(const JSONDeck::Media& media, const std::optional<std::filesystem::path>& folder) {
  static const RE2 dataURI(deckpatterns::embeddedImage);
  if (media.src && RE2::PartialMatch(*media.src, dataURI)) return media.src;
  if (!media.path || !folder) return std::nullopt;
  const auto file = DeckFolder::resolve(*folder, *media.path);
  if (!file) return std::nullopt;
  const auto bytes = DeckFolder::readFile(*file, 64u * 1024 * 1024);
  if (!bytes) return std::nullopt;
  const std::string& b = *bytes;
  // The type comes from the leading bytes, not from the file name, so a misnamed file still gets
  // the right media type. Bytes that match none of the four formats are refused.
  const char* type = nullptr;
  if (b.size() >= 4 && b.compare(0, 4, "\x89PNG") == 0) {
    type = "image/png";
  } else if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
    type = "image/jpeg";
  } else if (b.size() >= 4 && b.compare(0, 4, "GIF8") == 0) {
    // "GIF8" is the common start of both GIF signatures, 87a and 89a. WebP has its mark at offset
    // 8, after the RIFF tag and the length.
    type = "image/gif";
  } else if (b.size() >= 13 && b.compare(8, 4, "WEBP") == 0) {
    type = "image/webp";
  }
  if (!type) return std::nullopt;
  return std::string("data:") + type + ";base64," + base64(b);
}

// Builds one slide as an absolutely placed section. Segment, title, caption and video host are
// plain text and are escaped here; bodyHTML is markup already sanitised in the deck and goes in
// unchanged, so escaping it would show its tags.
std::string section(const JSONDeck::Slide& slide, std::size_t index, std::size_t count, const DeckRenderStyle& style,
                    const std::optional<std::filesystem::path>& folder) {
  (void)style;
  std::string top;
  if (!slide.segment.empty())
    top += "<span class=\"rule\"></span><span class=\"seg\">" + DeckSanitizer::escapeText(slide.segment) + "</span>";
  top += "<span class=\"num\">" + two(index + 1) + " / " + two(count) + "</span>";
  // An empty title or body leaves its element out altogether, so it takes no flex gap in main.
  // fitScript() allows for either being absent.
  const std::string title = slide.title.empty() ? "" : "<h1>" + DeckSanitizer::escapeText(slide.title) + "</h1>";
  const std::string body = slide.bodyHTML.empty() ? "" : "<div class=\"body\">" + slide.bodyHTML + "</div>";
  std::string figure;
  if (slide.media) {
    const JSONDeck::Media& m = *slide.media;
    std::string content;
    const char* kind = "image";
    if (m.kind == JSONDeck::MediaKind::svg) {
      kind = "svg";
      // As the source of an img element the SVG is an isolated image: its scripts do not run and
      // its styles and ids cannot touch the page. Base64 contains no quote, so the attribute needs
      // no escaping.
      if (m.svg) content = "<img class=\"svg\" alt=\"\" src=\"data:image/svg+xml;base64," + base64(*m.svg) + "\">";
    } else if (m.kind == JSONDeck::MediaKind::image) {
      const auto uri = imageURI(m, folder);
      content = uri ? "<img alt=\"\" src=\"" + DeckSanitizer::attributeEscape(*uri) + "\">" : std::string("<div class=\"missing\">Image unavailable</div>");
    } else {
      // A video is drawn as a black panel with a play symbol and its host; nothing is fetched from
      // src.
      kind = "video";
      content = "<div class=\"vid\" data-probe=\"video\"><div class=\"play\"></div><div class=\"vhost\">" +
                DeckSanitizer::escapeText(host(m.src)) + "</div></div>";
    }
    // The ratio lets fitScript() shrink the box to the shape of its content. Without known sizes a
    // video is taken as 16:9, while other media gets no attribute and its box keeps the size the
    // flex layout gives it.
    std::string aspect;
    if (m.width && m.height && *m.width > 0 && *m.height > 0) {
      aspect = " data-aspect=\"" + aspect4(*m.width / *m.height) + "\"";
    } else if (m.kind == JSONDeck::MediaKind::video) {
      aspect = " data-aspect=\"1.7778\"";
    }
    figure = std::string("<figure class=\"media ") + kind + (m.kind == JSONDeck::MediaKind::svg ? " plate" : "") +
             "\"><div class=\"box\"" + aspect + ">" + content + "</div>" +
             (m.caption.empty() ? "" : "<figcaption>" + DeckSanitizer::escapeText(m.caption) + "</figcaption>") +
             "</figure>";
  }
  const std::string name = layout(slide, index);
  std::string main;
  // These two names occur only without media, so figure is empty and may be left out. The last
  // branch serves both "split" and "split narrow"; its cols and left wrappers are the same
  // structure fitScript() builds when it converts a stack.
  if (name == "cover" || name == "text") {
    main = title + body;
  } else if (name == "stack") {
    main = title + body + figure;
  } else {
    main = title + "<div class=\"cols\"><div class=\"left\">" + body + "</div>" + figure + "</div>";
  }
  // Slides are stacked down one page at 1080 px steps: index 2 starts at 2160px. The step must
  // equal the .slide height in css(). The layout name may hold two words, which then become two
  // classes.
  return "<section class=\"slide " + name + "\" style=\"top:" + std::to_string(index * 1080) + "px\"><div class=\"top\">" +
         top + "</div><main>" + main + "</main></section>";
}

// Writes the style sheet for a page of count slides, each 1920 by 1080. Strings from the style are
// inserted verbatim, so each must be a valid value for the property it lands in.
std::string css(const DeckRenderStyle& s, std::size_t count) {
  const std::string slideBackground =
      s.light ? "background:" + s.background + ";"
              : "background:radial-gradient(120% 90% at 18% 0%, " + s.backgroundTop + " 0%, " + s.background + " 62%);";
  const std::string glow = s.glow ? "box-shadow:0 0 18px " + s.accent + ";" : "";
  const std::string titleSpacing = s.titleWeight < 700 ? "-0.01em" : "-0.018em";
  const std::string codeShading = s.light ? "rgba(0,0,0,.06)" : "rgba(255,255,255,.08)";
  // Inner corners are rounded less than the box around them, and stop at 0 because CSS drops a
  // negative radius. A radius of 12 gives 8.0 for code, 8.0 for images and 6.0 for videos; a
  // radius of 5 gives 5.0, 1.0 and 0.0.
  const std::string smallRadius = cssNumber(std::min(s.radius, 8.0));
  const std::string imageRadius = cssNumber(s.radius - 4 > 0 ? s.radius - 4 : 0.0);
  const std::string videoRadius = cssNumber(s.radius - 6 > 0 ? s.radius - 6 : 0.0);
  const std::string weight = std::to_string(s.titleWeight);
  // An ordered list, because between selectors of equal weight the later rule wins. The layout
  // rules near the end rely on extra classes to override the general ones, as .slide.narrow does
  // when it widens the left column from 36% to 52%. The font sizes here are the starting points of
  // fitScript().
  const std::vector<std::pair<std::string, std::string>> rules = {
      {"*", "box-sizing:border-box"},
      {"html,body", "margin:0;padding:0;background:" + s.background + ";width:1920px;height:" +
                        std::to_string(1080 * count) + "px"},
      {".slide", "position:absolute;left:0;width:1920px;height:1080px;overflow:hidden;" + slideBackground + "color:" +
                     s.text + ";font-family:" + s.bodyFont +
                     ";\n  -webkit-font-smoothing:antialiased;text-rendering:geometricPrecision"},
      {".top", "position:absolute;left:112px;right:112px;top:72px;height:40px;display:flex;align-items:center;gap:22px;"
               "\n  font:600 22px/1 " +
                   s.bodyFont + ";letter-spacing:.16em;text-transform:uppercase;color:" + s.accent},
      {".top .rule", "width:56px;height:3px;border-radius:2px;background:" + s.accent + ";" + glow},
      {".top .seg", "white-space:nowrap;overflow:hidden;text-overflow:ellipsis;max-width:1300px"},
      {".top .num", "margin-left:auto;color:" + s.muted + ";font-family:" + s.monoFont +
                        ";font-weight:500;letter-spacing:.06em"},
      {"main", "position:absolute;left:112px;right:112px;top:150px;bottom:84px;display:flex;flex-direction:column;"
               "gap:36px;min-height:0"},
      {"h1", "margin:0;font-family:" + s.displayFont + ";font-weight:" + weight +
                 ";font-size:66px;line-height:1.08;letter-spacing:" + titleSpacing + ";\n  text-wrap:balance;color:" +
                 s.text + ";flex:none"},
      {".body", "font-size:36px;line-height:1.42;color:" + s.text + ";opacity:.94;text-wrap:pretty;overflow:hidden;min-height:0"},
      {".body p,.body div", "margin:0 0 .55em"},
      {".body p:last-child,.body div:last-child", "margin-bottom:0"},
      {".body b,.body strong", "font-weight:700;color:" + s.text},
      {".body i,.body em", "font-style:italic"},
      {".body code", "font-family:" + s.monoFont + ";font-size:.86em;padding:.08em .32em;border-radius:" + smallRadius +
                         "px;background:" + codeShading + ";white-space:pre-wrap"},
      {".body code.block", "display:block;font-size:.66em;line-height:1.5;padding:.7em .9em;margin-top:.3em;border:1px solid " +
                               s.stroke + ";overflow-wrap:anywhere"},
      {".body a", "color:" + s.accent + ";text-decoration:underline;text-decoration-thickness:2px;text-underline-offset:4px"},
      {".body ul,.body ol", "margin:0 0 .55em;padding-left:1.25em"},
      {".body li", "margin:.18em 0;padding-left:.2em"},
      {".body ul li::marker", "color:" + s.accent},
      {".body ol li::marker", "color:" + s.accent + ";font-family:" + s.monoFont + ";font-size:.8em"},
      {".media", "margin:0;display:flex;flex-direction:column;justify-content:center;gap:14px;min-height:0;min-width:0"},
      {".media .box", "flex:1;min-height:0;display:flex;align-items:center;justify-content:center;border-radius:" +
                          cssNumber(s.radius) + "px;overflow:hidden"},
      {".media.plate .box,.media.video .box", "background:" + s.plate + ";border:" + cssNumber(s.strokeWidth) +
                                                  "px solid " + s.stroke + ";padding:28px"},
      {".media img", "max-width:100%;max-height:100%;width:auto;height:auto;object-fit:contain;display:block"},
      {".media.image img", "border-radius:" + imageRadius + "px"},
      {".media img.svg", "width:100%;height:100%"},
      {".media figcaption", "flex:none;font-size:21px;line-height:1.35;color:" + s.muted + ";max-height:3.2em;overflow:hidden"},
      {".media .missing", "color:" + s.muted + ";font-size:24px"},
      {".media.video .box", "position:relative"},
      {".vid", "position:absolute;left:28px;top:28px;right:28px;bottom:28px;display:flex;flex-direction:column;"
               "align-items:center;justify-content:center;gap:18px;background:#000;border-radius:" +
                   videoRadius + "px"},
      {".vid .play", "width:120px;height:120px;border-radius:50%;background:rgba(255,255,255,.14);position:relative"},
      {".vid .play::after", "content:'';position:absolute;left:46px;top:34px;border-style:solid;border-width:26px 0 26px "
                            "42px;border-color:transparent transparent transparent rgba(255,255,255,.9)"},
      {".vid .vhost", "font-size:20px;color:rgba(255,255,255,.6);font-family:" + s.monoFont},
      {".slide.cover main", "justify-content:center;gap:34px;padding-bottom:60px"},
      {".slide.cover h1", "font-size:96px;line-height:1.04;max-width:1560px"},
      {".slide.cover .body", "font-size:40px;color:" + s.muted + ";opacity:1;max-width:1400px"},
      {".slide.text h1", "max-width:1600px"},
      {".slide.text .body", "font-size:40px;max-width:1500px;flex:1"},
      {".slide.stack .body", "flex:none;max-width:1600px"},
      {".slide.stack .media", "flex:1"},
      {".cols", "flex:1;display:flex;gap:64px;min-height:0"},
      {".cols .left", "flex:0 0 36%;min-width:0;display:flex;flex-direction:column;min-height:0"},
      {".cols .left .body", "flex:1"},
      {".cols .media", "flex:1"},
      {".slide.narrow .cols .left", "flex-basis:52%"},
  };
  std::string out;
  // One rule per line, with no line feed after the last.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i) out += '\n';
    out += rules[i].first + "{" + rules[i].second + "}";
  }
  return out;
}

// Joins everything into one self-contained page. The policy blocks every load except data: images
// and fonts, which is why pictures are inlined; inline styles must stay allowed for both the style
// element and the top offset on each section. The slide count goes to css() as well, so the page
// height matches the last section.
std::string document(const JSONDeck& deck, const DeckRenderStyle& style,
                     const std::optional<std::filesystem::path>& folder) {
  std::string sections;
  for (std::size_t i = 0; i < deck.slides.size(); ++i)
    sections += section(deck.slides[i], i, deck.slides.size(), style, folder);
  return "<!doctype html><html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
         "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\">\n<style>" +
         css(style, deck.slides.size()) + "</style></head><body>" + sections + "</body></html>";
}

// Adjusts the laid-out page to its real measurements. document() does not embed it, and the page's
// policy would block an inline script. It ends in a top-level return, so it has to be run as a
// function body, after layout.
const std::string& fitScript() {
  // Per slide: a stack whose media box is under 360 px becomes a split; the body grows by 2 px up
  // to its ceiling while all fits; then, on overflow, the body shrinks to 26 px before the title
  // shrinks to 46. The shrink loop also takes back a last growth step that went too far. A cover
  // at 40 and 96 px needs at most 7 + 25 = 32 rounds, within the limit of 60. The box is shaped
  // last, since font sizes change its room: ratio 1.6 in 1000 by 500 keeps the height and narrows
  // to 800, plus padding and border.
  static const std::string script = R"(const over = e => !!e && e.scrollHeight - e.clientHeight > 1;
for (const s of document.querySelectorAll('section.slide')) {
  const main = s.querySelector('main');
  let box = s.querySelector('.media .box');
  const fits = () => !over(main) && !over(s.querySelector('.body')) && (!box || box.getBoundingClientRect().height >= 260);
  if (s.classList.contains('stack') && box && box.getBoundingClientRect().height < 360) {
    s.classList.replace('stack', 'split');
    const cols = document.createElement('div'); cols.className = 'cols';
    const left = document.createElement('div'); left.className = 'left'; cols.appendChild(left);
    const b = main.querySelector('.body'); if (b) left.appendChild(b);
    const f = main.querySelector('figure'); if (f) cols.appendChild(f);
    main.appendChild(cols);
    box = s.querySelector('.media .box');
  }
  const body = s.querySelector('.body');
  const title = s.querySelector('h1');
  const px = e => e ? parseFloat(getComputedStyle(e).fontSize) || 0 : 0;
  let bs = px(body), ts = px(title);
  const ceiling = s.classList.contains('text') ? 48 : s.classList.contains('stack') ? 40 : 36;
  while (body && bs < ceiling && fits()) { bs += 2; body.style.fontSize = bs + 'px'; }
  for (let round = 0; round < 60 && !fits(); round++) {
    if (body && bs > 26) { bs -= 2; body.style.fontSize = bs + 'px'; }
    else if (title && ts > 46) { ts -= 2; title.style.fontSize = ts + 'px'; }
    else break;
  }
  if (box && box.hasAttribute('data-aspect')) {
    const a = parseFloat(box.getAttribute('data-aspect'));
    const cs = getComputedStyle(box);
    const pxx = parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) + 2 * parseFloat(cs.borderLeftWidth);
    const pyy = parseFloat(cs.paddingTop) + parseFloat(cs.paddingBottom) + 2 * parseFloat(cs.borderTopWidth);
    const r = box.getBoundingClientRect();
    const w = r.width - pxx, h = r.height - pyy;
    if (a > 0 && w > 0 && h > 0) {
      box.style.flex = 'none';
      if (w / a < h) {
        box.style.height = (w / a + pyy) + 'px';
      } else {
        box.style.height = r.height + 'px';
        box.style.width = (h * a + pxx) + 'px';
        box.style.alignSelf = 'center';
        const cap = box.parentElement.querySelector('figcaption');
        if (cap) { cap.style.width = box.style.width; cap.style.alignSelf = 'center'; }
      }
    }
  }
}
return true;)";
  return script;
}

}  // namespace qv::JSONDeckRenderer
