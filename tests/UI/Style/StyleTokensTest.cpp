/*
 * Pins the values of the style tokens and the rules for the stored appearance choice, calling them
 * directly with no window or widget. Most tests walk a table of rows and name the current row in a
 * trace, so a failure tells which style, code or case broke. The style tests read the shared style
 * objects through forID or their named accessors, while the record tests follow a choice from
 * stored text through decoding and start-up resolution to the light or dark scheme. No test
 * depends on another having run before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UI/Style/AppStyle.h"
#include "UI/Style/AppearanceRecord.h"

using namespace qv::style;

namespace {

// The hex text leaves out alpha: native's surface gives #FFFFFF in both schemes although its dark
// alpha is 0.06. A test that cares about opacity has to compare the alpha of the resolved colour
// as well.
std::string hexOf(const ColorToken& t, ColorScheme s) { return t.resolve(s).hexText(); }

}  // namespace

// Parsing is case-sensitive and does not migrate: "editorial" still parses to its own id, and
// becomes native only when passed through migrated(). Unknown text gives nullopt, not a default
// style.
TEST(AppStyleID, RawValuesParseExactlyAndMigrate) {
  EXPECT_EQ(styleIDFromRaw("editorial"), AppStyleID::editorial);
  EXPECT_EQ(migrated(AppStyleID::editorial), AppStyleID::native);
  EXPECT_EQ(migrated(AppStyleID::aurora), AppStyleID::aurora);
  EXPECT_EQ(styleIDFromRaw("Signal"), std::nullopt);
  EXPECT_EQ(styleIDFromRaw(""), std::nullopt);
  // The order of allStyleIDs is checked along with the names, so inserting or moving a style has
  // to be matched here.
  std::vector<std::string> order;
  for (auto id : allStyleIDs) order.emplace_back(rawValue(id));
  EXPECT_EQ(order, (std::vector<std::string>{"signal", "native", "studio", "aurora", "editorial"}));
  // The stage look is a name of its own: it equals the raw value for signal, but native gives
  // "glass" and editorial "paper".
  EXPECT_EQ(stageLook(AppStyleID::native), "glass");
  EXPECT_EQ(stageLook(AppStyleID::editorial), "paper");
  EXPECT_EQ(stageLook(AppStyleID::signal), "signal");
}

// Two styles with the same id are equal even when their tokens differ, so comparing whole styles
// can't catch a wrong token. That is why the token tests compare field by field.
TEST(AppStyle, EqualityComparesIdentityOnly) {
  AppStyle copy = AppStyle::signal();
  copy.canvas = ColorToken::hex(0x123456);
  copy.radiusCard = 99;
  EXPECT_EQ(copy, AppStyle::signal());
  EXPECT_FALSE(AppStyle::signal() == AppStyle::native());
  // The addresses are compared because equality by id would also accept a copy. forID has to hand
  // out the shared object itself.
  EXPECT_EQ(&AppStyle::forID(AppStyleID::studio), &AppStyle::studio());
}

TEST(AppStyle, TokenTablePerStyle) {
  // The twelve doubles are filled by position, so swapping two of them in a row still compiles and
  // shows up only as a failed check. A scheme of nullopt marks a style that can be drawn light or
  // dark; a value ties the style to that scheme.
  struct Row {
    AppStyleID id;
    std::optional<ColorScheme> scheme;
    double rs, rc, rcard, row, gap, page, card, label, body, title, display, tracking;
    ControlShape shape;
    SurfaceKind surface;
    ControlSize size;
    bool glass, shadow, upper;
  };
  const std::vector<Row> rows = {
      {AppStyleID::signal, std::nullopt, 0, 2, 2, 30, 14, 22, 14, 9.5, 13, 13, 30, 0.95, ControlShape::squared,
       SurfaceKind::ruled, ControlSize::regular, false, false, true},
      {AppStyleID::native, std::nullopt, 7, 10, 14, 34, 18, 26, 16, 12, 13, 14, 26, 0, ControlShape::capsule,
       SurfaceKind::filled, ControlSize::regular, true, true, false},
      {AppStyleID::studio, ColorScheme::dark, 3, 5, 6, 28, 12, 18, 12, 10, 12, 12, 20, 1.2, ControlShape::squared,
       SurfaceKind::filled, ControlSize::small, false, false, true},
      {AppStyleID::aurora, ColorScheme::dark, 8, 9, 16, 32, 12, 20, 14, 9.5, 13, 15, 28, 1.33, ControlShape::capsule,
       SurfaceKind::filled, ControlSize::regular, false, true, true},
      {AppStyleID::editorial, ColorScheme::light, 2, 2, 2, 44, 30, 40, 22, 10.5, 13.5, 19, 38, 1.6,
       ControlShape::hairline, SurfaceKind::ruled, ControlSize::regular, false, false, true},
  };
  for (const Row& r : rows) {
    const AppStyle& s = AppStyle::forID(r.id);
    SCOPED_TRACE(std::string(rawValue(r.id)));
    EXPECT_EQ(s.id, r.id);
    EXPECT_EQ(s.scheme, r.scheme);
    // These are exact comparisons of doubles. A token written as the same literal passes, but one
    // worked out by arithmetic could differ in its last bit and fail.
    EXPECT_EQ(s.radiusSmall, r.rs);
    EXPECT_EQ(s.radiusControl, r.rc);
    EXPECT_EQ(s.radiusCard, r.rcard);
    EXPECT_EQ(s.rowHeight, r.row);
    EXPECT_EQ(s.gap, r.gap);
    EXPECT_EQ(s.pagePadding, r.page);
    EXPECT_EQ(s.cardPadding, r.card);
    EXPECT_EQ(s.labelSize, r.label);
    EXPECT_EQ(s.bodySize, r.body);
    EXPECT_EQ(s.titleSize, r.title);
    EXPECT_EQ(s.displaySize, r.display);
    EXPECT_EQ(s.labelTracking, r.tracking);
    EXPECT_EQ(s.controlShape, r.shape);
    EXPECT_EQ(s.surfaceKind, r.surface);
    EXPECT_EQ(s.controlSize, r.size);
    EXPECT_EQ(s.usesGlass, r.glass);
    EXPECT_EQ(s.cardShadow, r.shadow);
    EXPECT_EQ(s.uppercaseLabels, r.upper);
  }
}

TEST(AppStyle, ColoursResolvePerScheme) {
  // The row points at the token instead of copying it, which works because the styles are shared
  // objects that outlive the table.
  struct Row {
    const ColorToken* token;
    const char* light;
    const char* dark;
    double lightAlpha, darkAlpha;
  };
  const AppStyle& sig = AppStyle::signal();
  const AppStyle& nat = AppStyle::native();
  // The rows for Signal's two text overrides dereference optionals, so the table relies on both
  // being set.
  const std::vector<Row> rows = {
      {&sig.canvas, "#F5F5F2", "#0B0B0C", 1, 1},
      {&sig.hairline, "#0B0B0C", "#F5F5F2", 0.14, 0.16},
      {&sig.inkSecondary, "#58585C", "#F5F5F2", 1, 0.62},
      {&sig.live, "#FA4B3E", "#FA4B3E", 1, 1},
      {&*sig.liveTextOverride, "#C8281C", "#FF6A5E", 1, 1},
      {&*sig.warningTextOverride, "#7A5C00", "#F5C400", 1, 1},
      {&nat.canvas, "#F4F4F6", "#1D1E20", 1, 1},
      {&nat.accent, "#002060", "#45C2F9", 1, 1},
      {&nat.onAccent, "#FFFFFF", "#002060", 1, 1},
      {&nat.surface, "#FFFFFF", "#FFFFFF", 1, 0.06},
      {&nat.sunken, "#000000", "#000000", 0.045, 0.22},
      {&nat.alert, "#F9606C", "#F9606C", 1, 1},
      {&AppStyle::aurora().hairline, "#A0B9FF", "#A0B9FF", 0.12, 0.12},
      {&AppStyle::aurora().canvas, "#081233", "#081233", 1, 1},
      {&AppStyle::editorial().hairline, "#1B1A17", "#1B1A17", 0.14, 0.14},
      {&AppStyle::studio().live, "#F2384A", "#F2384A", 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.light);
    // Colour and opacity are checked apart. Native's sunken token is #000000 in both schemes and
    // differs only in alpha, 0.045 light against 0.22 dark, so the hex checks alone would miss a
    // mix-up.
    EXPECT_EQ(hexOf(*r.token, ColorScheme::light), r.light);
    EXPECT_EQ(hexOf(*r.token, ColorScheme::dark), r.dark);
    EXPECT_NEAR(r.token->resolve(ColorScheme::light).a, r.lightAlpha, 1e-9);
    EXPECT_NEAR(r.token->resolve(ColorScheme::dark).a, r.darkAlpha, 1e-9);
  }
  // Native leaves these optional tokens unset, and code that reads them needs a fallback, as the
  // ground table in the contrast test has for the sidebar.
  EXPECT_FALSE(nat.sidebar.has_value());
  EXPECT_FALSE(nat.liveTextOverride.has_value());
  EXPECT_EQ(sig.canvas.name(), "qvSigCanvas");
  // Opacity multiplies.
  EXPECT_NEAR(sig.hairline.opacity(0.5).resolve(ColorScheme::light).a, 0.07, 1e-9);
  EXPECT_EQ(AppStyle::signalYellow.hexText(), "#F5C400");
}

// The three inks read at 4.5:1 on every ground a style sets text on (the canvas, the sidebar, a
// card's surface, a sunken well on the canvas or on a card), light and dark: the tertiary ink of
// four styles was near 3:1 and the native secondary one under 4.
TEST(AppStyle, EveryInkReadsAsTextOnEveryGround) {
  // Lays a translucent colour on an opaque one and returns an opaque result, so calls can be
  // stacked. Native's dark surface, white at 0.06 over the canvas #1D1E20, gets a red of 0.06 * 1
  // + 0.114 * 0.94, about 0.167.
  const auto over = [](const Rgba& top, const Rgba& below) {
    const auto mix = [&](double t, double b) { return t * top.a + b * (1 - top.a); };
    return Rgba{mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 1};
  };
  // Relative luminance from sRGB channels in the range 0 to 1. The channels must be made linear
  // before they are weighted, or the ratios for mid tones come out wrong. Alpha is ignored, so a
  // translucent colour has to be blended first.
  const auto luminance = [](const Rgba& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  };
  // Taking the larger luminance as the numerator makes the order of the arguments irrelevant.
  // Equal colours give 1, and black with white gives 1.05 / 0.05 = 21.
  const auto ratio = [&](const Rgba& a, const Rgba& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (AppStyleID id : allStyleIDs) {
    const AppStyle& s = AppStyle::forID(id);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      // The order matters: the canvas is made opaque first, since the surface may be translucent
      // and takes part of its colour from the canvas. The default colour underneath has no effect
      // on a canvas whose alpha is 1.
      const Rgba canvas = over(s.canvas.resolve(scheme), Rgba{});
      const Rgba surface = over(s.surface.resolve(scheme), canvas);
      // A style without a sidebar token is measured on its canvas instead. The sunken token is
      // tried at two depths because it is translucent in some styles and so ends up a different
      // colour on a card.
      const std::vector<std::pair<const char*, Rgba>> grounds = {
          {"canvas", canvas},
          {"sidebar", s.sidebar ? over(s.sidebar->resolve(scheme), canvas) : canvas},
          {"surface", surface},
          {"sunken", over(s.sunken.resolve(scheme), canvas)},
          {"sunken on a card", over(s.sunken.resolve(scheme), surface)},
      };
      // Five styles, two schemes, five grounds and three inks make 150 checks. Styles tied to one
      // scheme are resolved in both as well.
      for (const auto& [ground, g] : grounds)
        for (const auto& [ink, token] : std::vector<std::pair<const char*, const ColorToken*>>{
                 {"ink", &s.ink}, {"secondary", &s.inkSecondary}, {"tertiary", &s.inkTertiary}}) {
          SCOPED_TRACE(std::string(rawValue(id)) + (scheme == ColorScheme::dark ? " dark " : " light ") + ink +
                       " on " + ground);
          // The ink is blended onto the ground before it is measured. Signal's dark secondary ink
          // is #F5F5F2 at 0.62, and measuring it unblended would overstate its contrast.
          EXPECT_GE(ratio(over(token->resolve(scheme), g), g), 4.5);
        }
    }
  }
}

TEST(AppStyle, Fonts) {
  // Without an argument, display() takes the style's own displaySize, 38 for Editorial. An
  // argument replaces the size and leaves design and weight alone.
  EXPECT_EQ(AppStyle::editorial().display(), (FontSpec{FontDesign::serif, FontWeight::medium, 38}));
  EXPECT_EQ(AppStyle::editorial().display(12), (FontSpec{FontDesign::serif, FontWeight::medium, 12}));
  EXPECT_EQ(AppStyle::signal().label(), (FontSpec{FontDesign::monospaced, FontWeight::medium, 9.5}));
  EXPECT_EQ(AppStyle::aurora().title(), (FontSpec{FontDesign::standard, FontWeight::regular, 15}));
  EXPECT_EQ(AppStyle::studio().label().weight, FontWeight::bold);

  struct Row {
    AppStyleID id;
    double size;
    FontWeight asked;
    FontDesign design;
    FontWeight got;
  };
  // The weight asked for is a request that the style may change. Aurora goes by size: bold becomes
  // light at 24 and regular at 19.5. Signal narrows the range, heavy to semibold and light to
  // medium, while Studio lowers heavy to bold but keeps light. Editorial turns heavy into semibold
  // and bold into regular, and native's bold passes unchanged.
  const std::vector<Row> rows = {
      {AppStyleID::aurora, 24, FontWeight::bold, FontDesign::monospaced, FontWeight::light},
      {AppStyleID::aurora, 19.5, FontWeight::bold, FontDesign::monospaced, FontWeight::regular},
      {AppStyleID::signal, 26, FontWeight::heavy, FontDesign::monospaced, FontWeight::semibold},
      {AppStyleID::signal, 26, FontWeight::light, FontDesign::monospaced, FontWeight::medium},
      {AppStyleID::native, 26, FontWeight::bold, FontDesign::rounded, FontWeight::bold},
      {AppStyleID::studio, 22, FontWeight::heavy, FontDesign::monospaced, FontWeight::bold},
      {AppStyleID::studio, 22, FontWeight::light, FontDesign::monospaced, FontWeight::light},
      {AppStyleID::editorial, 40, FontWeight::heavy, FontDesign::serif, FontWeight::semibold},
      {AppStyleID::editorial, 40, FontWeight::bold, FontDesign::serif, FontWeight::regular},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(rawValue(r.id)) + " " + std::to_string(r.size));
    FontSpec f = AppStyle::forID(r.id).numeral(r.size, r.asked);
    EXPECT_EQ(f.design, r.design);
    EXPECT_EQ(f.weight, r.got);
    // Tabular digits share one width, so a running number doesn't shift sideways as its digits
    // change.
    EXPECT_TRUE(f.tabularDigits);
  }
  EXPECT_TRUE(AppStyle::studio().monoData());
  EXPECT_FALSE(AppStyle::editorial().monoData());
}

// The second argument is a minimum width that Signal fills with zeros and native ignores. It does
// not shorten: 1234 at width 2 stays whole. A negative number gets no zeros, so -3 at width 3
// stays "-3".
TEST(AppStyle, Count) {
  EXPECT_EQ(AppStyle::signal().count(7, 3), "007");
  EXPECT_EQ(AppStyle::native().count(7, 3), "7");
  EXPECT_EQ(AppStyle::signal().count(-3, 3), "-3");
  EXPECT_EQ(AppStyle::signal().count(1234, 2), "1234");
}

TEST(AppStyle, LanguageHues) {
  struct Row {
    const char* code;
    const char* hex;
  };
  // The lookup ignores case and whatever follows the language part, so "EN" and "en-GB" get the
  // hue of "en". An unknown code and an empty one fall back to #5EE0B5, which vi, ja and pt show
  // too.
  const std::vector<Row> rows = {{"en", "#45C2F9"}, {"EN", "#45C2F9"}, {"en-GB", "#45C2F9"}, {"vi", "#5EE0B5"},
                                 {"ja", "#5EE0B5"}, {"zh-Hant", "#A48BFF"}, {"pt", "#5EE0B5"}, {"x", "#5EE0B5"},
                                 {"", "#5EE0B5"},   {"it", "#FF8FD1"},      {"nl", "#C9E265"}, {"ru", "#7FA8FF"},
                                 {"th", "#F9606C"}, {"es", "#FFB547"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(AppStyle::hue(r.code).hexText(), r.hex);
  }
}

TEST(AppStyle, SplitTail) {
  struct Row {
    std::string text, head, tail;
  };
  // With three or more words the tail is the last two, and a run of spaces before them stays in
  // the head, as in "a  " and "b c". With fewer words the cut falls by character count and may
  // land inside a word: 1 of 2, 3 of 11, 6 of 20, 8 of 40.
  const std::vector<Row> rows = {
      {"Good morning everyone", "Good ", "morning everyone"},
      {"Hello world", "Hello wo", "rld"},
      {"Hi", "H", "i"},
      {"", "", ""},
      {"a  b c", "a  ", "b c"},
      {std::string(40, 'x'), std::string(32, 'x'), std::string(8, 'x')},
      {std::string(20, 'y'), std::string(14, 'y'), std::string(6, 'y')},
      // User-perceived characters, not bytes: three flags split one from the end.
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
       "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto [head, tail] = AppStyle::splitTail(r.text);
    EXPECT_EQ(head, r.head);
    EXPECT_EQ(tail, r.tail);
    // Joining the parts must give back the exact text, so the split may not trim or drop spaces.
    EXPECT_EQ(head + tail, r.text);
  }
}

// One character from U+0E00 upwards makes the whole string fail, as in "Talk 日". Greek, Cyrillic,
// Hebrew and Arabic lie below that limit and pass, as does an empty string. The last two checks
// sit on either side of the limit.
TEST(AppStyle, TightSafe) {
  EXPECT_TRUE(AppStyle::isTightSafe(""));
  EXPECT_TRUE(AppStyle::isTightSafe("Control room"));
  EXPECT_TRUE(AppStyle::isTightSafe("Ελληνικά Русский עברית العربية"));
  EXPECT_FALSE(AppStyle::isTightSafe("Talk 日"));
  EXPECT_FALSE(AppStyle::isTightSafe("ภาษาไทย"));
  EXPECT_FALSE(AppStyle::isTightSafe("Launch \xF0\x9F\x9A\x80"));
  EXPECT_TRUE(AppStyle::isTightSafe("\xE0\xB7\xBF"));   // U+0DFF
  EXPECT_FALSE(AppStyle::isTightSafe("\xE0\xB8\x80"));  // U+0E00
}

TEST(AppStyle, OklabMixTowardsWhite) {
  // The amount is the share of the other colour: 0 gives back the start and 1 the target, exact to
  // the hex digit even after conversion. At 0.6 only the direction is checked, on red and green;
  // blue starts at F9 and has little room to rise.
  Rgba aqua = AppStyle::auroraAqua;
  Rgba mid = aqua.mixed(Rgba::hex(0xFFFFFF), 0.6);
  EXPECT_GT(mid.r, aqua.r);
  EXPECT_GT(mid.g, aqua.g);
  EXPECT_EQ(aqua.mixed(Rgba::hex(0xFFFFFF), 0).hexText(), "#45C2F9");
  EXPECT_EQ(aqua.mixed(Rgba::hex(0xFFFFFF), 1).hexText(), "#FFFFFF");
}

// ---- appearance record ---------------------------------------------------------------------

TEST(AppearanceRecord, DecodesRequiredKeysAndOptionalColourMode) {
  // A missing colour mode is valid and decodes to nullopt, which is different from an unknown
  // mode.
  EXPECT_EQ(decodeAppearance(R"({"style":"signal","onboarded":true,"colorMode":"dark"})"),
            (AppearanceStored{AppStyleID::signal, true, ColorMode::dark}));
  EXPECT_EQ(decodeAppearance(R"({"style":"native","onboarded":false})"),
            (AppearanceStored{AppStyleID::native, false, std::nullopt}));
  // One bad part rejects the whole record instead of being replaced by a default: a missing key,
  // an unknown style or mode, a string where a boolean belongs, or JSON that isn't an object.
  for (const char* bad : {R"({"onboarded":true})", R"({"style":"signal"})", R"({"style":"neon","onboarded":true})",
                          R"({"style":"signal","onboarded":true,"colorMode":"sepia"})", "not json", "[]",
                          R"({"style":"signal","onboarded":"yes"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decodeAppearance(bad), std::nullopt);
  }
}

TEST(AppearanceRecord, EncodesColourModeOnlyWhenSet) {
  // The text is compared literally, so the alphabetical key order and the lack of spaces count. An
  // unset mode is left out, not written as null.
  EXPECT_EQ(encodeAppearance({AppStyleID::native, false, std::nullopt}), R"({"onboarded":false,"style":"native"})");
  EXPECT_EQ(encodeAppearance({AppStyleID::signal, true, ColorMode::dark}),
            R"({"colorMode":"dark","onboarded":true,"style":"signal"})");
}

TEST(AppearanceRecord, StartResolution) {
  using Env = std::map<std::string, std::string>;
  // The inputs are handed in as values, so a row can describe a launch without changing the
  // process's real environment. The save flag tells the caller to write the result back at once.
  struct Row {
    const char* name;
    std::optional<std::string> data;
    bool config;
    Env env;
    std::vector<std::string> args;
    AppearanceStored expect;
    bool save;
  };
  // Missing and undecodable data both start from native, with onboarded taken from whether a
  // config exists. An override from the environment replaces the style for this launch without
  // asking for a save, so the stored choice survives; only migrating a stored editorial asks for
  // one. For the slug, being set is enough, even to an empty string. The flag has to match a whole
  // argument, so "--autolive=1" does nothing.
  const std::vector<Row> rows = {
      {"first launch", std::nullopt, false, {}, {}, {AppStyleID::native, false, std::nullopt}, false},
      {"config present", std::nullopt, true, {}, {}, {AppStyleID::native, true, std::nullopt}, false},
      {"undecodable data", std::string("{bad"), true, {}, {}, {AppStyleID::native, true, std::nullopt}, false},
      {"stored editorial migrates", std::string(R"({"style":"editorial","onboarded":true})"), false, {}, {},
       {AppStyleID::native, true, std::nullopt}, true},
      {"stored colour mode kept", std::string(R"({"style":"studio","onboarded":false,"colorMode":"light"})"), false,
       {}, {}, {AppStyleID::studio, false, ColorMode::light}, false},
      {"env aurora overrides", std::string(R"({"style":"signal","onboarded":true})"), false,
       {{"QUORVELLA_STYLE", "aurora"}}, {}, {AppStyleID::aurora, true, std::nullopt}, false},
      {"env editorial gives native", std::string(R"({"style":"signal","onboarded":true})"), false,
       {{"QUORVELLA_STYLE", "editorial"}}, {}, {AppStyleID::native, true, std::nullopt}, false},
      {"env unknown ignored", std::string(R"({"style":"signal","onboarded":true})"), false,
       {{"QUORVELLA_STYLE", "neon"}}, {}, {AppStyleID::signal, true, std::nullopt}, false},
      {"empty slug onboards", std::nullopt, false, {{"QUORVELLA_SLUG", ""}}, {},
       {AppStyleID::native, true, std::nullopt}, false},
      {"relay onboards", std::string(R"({"style":"signal","onboarded":false})"), false, {{"QUORVELLA_RELAY", "x"}},
       {}, {AppStyleID::signal, true, std::nullopt}, false},
      {"autolive onboards", std::nullopt, false, {}, {"quorvella", "--autolive"},
       {AppStyleID::native, true, std::nullopt}, false},
      {"autolive is matched whole", std::nullopt, false, {}, {"--autolive=1"},
       {AppStyleID::native, false, std::nullopt}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AppearanceStart s = resolveAppearance(r.data, r.config, r.env, r.args);
    EXPECT_EQ(s.stored, r.expect);
    EXPECT_EQ(s.saveNow, r.save);
  }
}

TEST(AppearanceRecord, SchemeFollowsStyleThenColourMode) {
  // A style tied to one scheme wins over the user's mode: Studio stays dark when light is asked
  // for, and Editorial stays light when dark is.
  EXPECT_EQ(schemeFor(AppStyle::studio(), ColorMode::light), ColorScheme::dark);
  EXPECT_EQ(schemeFor(AppStyle::editorial(), ColorMode::dark), ColorScheme::light);
  EXPECT_EQ(schemeFor(AppStyle::native(), ColorMode::dark), ColorScheme::dark);
  EXPECT_EQ(schemeFor(AppStyle::signal(), ColorMode::light), ColorScheme::light);
  // With neither a tied scheme nor a chosen mode the answer is nullopt, which leaves the decision
  // to the caller.
  EXPECT_EQ(schemeFor(AppStyle::native(), std::nullopt), std::nullopt);
  // No migration happens here: asking for editorial returns Editorial itself, where migrated()
  // would give native.
  EXPECT_EQ(&rootStyleFor(AppStyleID::editorial), &AppStyle::editorial());
}
