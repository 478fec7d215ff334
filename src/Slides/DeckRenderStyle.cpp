/*
 * Turns a stage look and its theme values into the CSS strings and numbers that slides are drawn
 * with, and derives a short key from the result. Theme colours go through css, which scales each
 * channel to a byte, while the deck's own theme is written out as fixed values. One shared style
 * sits behind a mutex and is built on first use as glass with default branding; current and
 * setCurrent copy it out and replace it whole.
 */
#include "Slides/DeckRenderStyle.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <openssl/sha.h>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Slides/SlideDeck.h"

namespace qv {

const char* const DeckRenderStyle::sansStack =
    "-apple-system, 'SF Pro Display', 'Helvetica Neue', Helvetica, Arial, 'Sukhumvit Set', 'PingFang SC', "
    "'Hiragino Sans', sans-serif";
const char* const DeckRenderStyle::serifStack = "ui-serif, 'New York', Georgia, 'Times New Roman', serif";
const char* const DeckRenderStyle::monoStack = "ui-monospace, 'SF Mono', Menlo, monospace";

namespace {

// The negated test sends NaN to 0 along with zero and negative values; values over 1 are capped.
// For example 0.5 gives lround(127.5) = 128, written as "80" in hex.
int channelDeckRenderStyle(double v) {
  if (!(v > 0)) return 0;
  return static_cast<int>(std::lround(std::min(v, 1.0) * 255.0));
}

std::mutex& currentLock() {
  static std::mutex m;
  return m;
}

DeckRenderStyle& currentStorage() {
  static DeckRenderStyle style = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  return style;
}

}  // namespace

std::string DeckRenderStyle::css(const DeckThemeValues::Color& c) {
  char buf[16];
  if (c.a >= 0.999) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channelDeckRenderStyle(c.r), channelDeckRenderStyle(c.g), channelDeckRenderStyle(c.b));
    return buf;
  }
  // to_chars, not printf: the C library's decimal mark follows the locale Qt installed.
  char alpha[64];
  // Three fixed decimals, so an alpha of 0.5 is written "0.500".
  const auto end = std::to_chars(alpha, alpha + sizeof alpha, c.a, std::chars_format::fixed, 3).ptr;
  return "rgba(" + std::to_string(channelDeckRenderStyle(c.r)) + "," + std::to_string(channelDeckRenderStyle(c.g)) + "," +
         std::to_string(channelDeckRenderStyle(c.b)) + "," + std::string(alpha, end) + ")";
}

DeckRenderStyle DeckRenderStyle::fromTheme(StageLook look, const DeckThemeValues& t) {
  DeckRenderStyle s;
  s.look = std::string(rawText(look));
  s.background = css(t.background);
  s.backgroundTop = css(t.backgroundTop);
  s.text = css(t.text);
  s.muted = css(t.secondaryText);
  s.accent = css(look == StageLook::signal ? t.warm : t.accent);
  const std::string surface = t.surface ? css(*t.surface) : std::string("rgba(255,255,255,0.06)");
  s.surface = surface;
  s.stroke = t.strokeWidth > 0 ? css(t.stroke) : std::string("rgba(255,255,255,0.12)");
  // At least 1 even when the theme has no stroke, so the faint white fallback colour above still
  // draws a line.
  s.strokeWidth = std::max(t.strokeWidth, 1.0);
  // The fraction is scaled to a slide 1080 high: 0.02 gives 21.6, the same as the fallback.
  s.radius = t.radius ? *t.radius * 1080 : 21.6;
  s.plate = t.light ? std::string("#16181d") : surface;
  s.displayFont = t.serifDisplay ? serifStack : sansStack;
  s.bodyFont = sansStack;
  s.monoFont = monoStack;
  s.titleWeight = look == StageLook::signal ? 800 : look == StageLook::aurora ? 300 : look == StageLook::paper ? 500 : 700;
  s.light = t.light;
  s.glow = look == StageLook::aurora;
  return s;
}

DeckRenderStyle DeckRenderStyle::deckTheme() {
  DeckRenderStyle s;
  s.look = "deck";
  s.background = "#101011";
  s.backgroundTop = "#18181a";
  s.text = "#f3f1eb";
  s.muted = "#9a988f";
  s.accent = "#f4ff43";
  s.surface = "rgba(255,255,255,0.035)";
  s.stroke = "rgba(243,241,235,0.12)";
  s.strokeWidth = 1.5;
  s.radius = 18;
  s.plate = "#141415";
  s.displayFont = sansStack;
  s.bodyFont = sansStack;
  s.monoFont = monoStack;
  s.titleWeight = 700;
  s.light = false;
  s.glow = false;
  return s;
}

// Hashes the encoded fields, so a change in any encoded value gives, in practice, another key. If
// encoding throws, the digest covers no bytes and the key varies with the look alone.
std::string DeckRenderStyle::key() const {
  std::string bytes;
  try {
    json::Json j;
    to_json(j, *this);
    bytes = encodeSlidesDocument(j);
  } catch (const std::exception&) {
    bytes.clear();
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Eight hex digits from four digest bytes, plus the terminating NUL.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return look + "-" + hex;
}

// Returns a copy made under the lock, so a caller's style stays whole when setCurrent replaces the
// shared one.
DeckRenderStyle DeckRenderStyle::current() {
  std::lock_guard lock(currentLock());
  return currentStorage();
}

void DeckRenderStyle::setCurrent(DeckRenderStyle style) {
  std::lock_guard lock(currentLock());
  currentStorage() = std::move(style);
}

// These names and values are what key hashes: a field left out would not affect the key, and
// renaming one changes the key of every style.
QV_JSON_CODING(DeckRenderStyle,
    req("look", &R::look),
    req("background", &R::background),
    req("backgroundTop", &R::backgroundTop),
    req("text", &R::text),
    req("muted", &R::muted),
    req("accent", &R::accent),
    req("surface", &R::surface),
    req("stroke", &R::stroke),
    req("strokeWidth", &R::strokeWidth),
    req("radius", &R::radius),
    req("plate", &R::plate),
    req("displayFont", &R::displayFont),
    req("bodyFont", &R::bodyFont),
    req("monoFont", &R::monoFont),
    req("titleWeight", &R::titleWeight),
    req("light", &R::light),
    req("glow", &R::glow))

}  // namespace qv
