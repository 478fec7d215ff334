/*
 * Paints one stage frame with Cairo and Pango: the backdrop, the visible zones in layout order,
 * then the lower third and the tally on top. CairoPeer::paint builds a short-lived Painter per
 * frame, whose methods branch on the theme's look and measure in the unit u. Text layouts, copied
 * pictures, shadows and pre-rendered layers are costly to make, so the peer keeps them in maps and
 * the Painter borrows them. Gradients and outlines hand their colour on through the context's
 * current source, so source, path and clip have to be set in the order shown.
 */
#include "CanvasCairoPeer.h"

#include <pango/pangocairo.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Shared/PollMath.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageShadow.h"
#include "Stage/StageTheme.h"

namespace qv::bench {

namespace {

namespace R = StageCanvasRules;
using Color = StageTheme::Color;
using L = StageLook;

Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
Color of(const style::Rgba& c) { return {c.r, c.g, c.b, c.a}; }

// The factor f scales the colour's own alpha, so 0.62 drawn at 0.35 comes out at 0.217; the
// product is clamped to 0..1.
void source(cairo_t* cr, const Color& c, double f = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, std::clamp(c.a * f, 0.0, 1.0));
}

void roundRect(cairo_t* cr, const StageRect& r, double radius) {
  // Capped at half the shorter side, so a radius of 100 on a 40 by 20 plate becomes 10 and the
  // ends turn into half circles instead of arcs that cross.
  const double rr = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  cairo_new_path(cr);
  if (rr <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    return;
  }
  cairo_new_sub_path(cr);
  // With y pointing down, the angles run clockwise from the top right corner. cairo_arc joins its
  // start to the current point with a straight line, which is how the sides between the corners
  // get drawn.
  cairo_arc(cr, r.x + r.width - rr, r.y + rr, rr, -M_PI / 2, 0);
  cairo_arc(cr, r.x + r.width - rr, r.y + r.height - rr, rr, 0, M_PI / 2);
  cairo_arc(cr, r.x + rr, r.y + r.height - rr, rr, M_PI / 2, M_PI);
  cairo_arc(cr, r.x + rr, r.y + rr, rr, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void fillRound(cairo_t* cr, const StageRect& r, double radius, const Color& c, double f = 1) {
  roundRect(cr, r, radius);
  source(cr, c, f);
  cairo_fill(cr);
}

// Adds to the current path without starting a new one, so a shape left over there would be filled
// too. The fill, stroke or clip that ends the drawing before it empties the path, and the lone
// point left after drawing text has no area.
void fillRect(cairo_t* cr, const StageRect& r, const Color& c, double f = 1) {
  cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  source(cr, c, f);
  cairo_fill(cr);
}

// A stroke inside the shape's edge, with the current source.
void strokeIn(cairo_t* cr, const StageRect& r, double radius, double w) {
  if (!(w > 0)) return;
  // Cairo centres a stroke on its path, so the path moves in by half the width and the radius
  // shrinks with it. A 100 by 40 plate with radius 10 and a stroke of 4 gets a 96 by 36 path with
  // radius 8, and the outer edge of the stroke falls on the plate's edge.
  roundRect(cr, {r.x + w / 2, r.y + w / 2, r.width - w, r.height - w}, std::max(0.0, radius - w / 2));
  cairo_set_line_width(cr, w);
  cairo_stroke(cr);
}

StageRect inset(const StageRect& r, double d) { return {r.x + d, r.y + d, r.width - 2 * d, r.height - 2 * d}; }

enum class Face { sans, rounded, mono };

// Pango tries a comma list in order where a font lacks a glyph, so CJK text falls through to the
// second family whichever face was asked for.
const char* family(Face f) {
  switch (f) {
    case Face::rounded: return "Quicksand, Noto Sans CJK JP, DejaVu Sans";
    case Face::mono: return "DejaVu Sans Mono, Noto Sans CJK JP";
    default: return "Noto Sans, Noto Sans CJK JP, DejaVu Sans";
  }
}

Face faceOf(style::FontDesign d) {
  return d == style::FontDesign::rounded ? Face::rounded : d == style::FontDesign::monospaced ? Face::mono : Face::sans;
}

// Size and tracking are in the units of the cairo context, not points. Tabular asks for digits of
// equal width, so a changing number does not shift its neighbours.
struct Type {
  double size = 16;
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
  Face face = Face::sans;
  double tracking = 0;
  bool tabular = false;
};

// A Pango layout, kept across frames by the peer as the canvas keeps its text layouts.
class Text {
 public:
  // A width of zero or less leaves the layout on its natural width, with no wrapping, ellipsis or
  // alignment. With a width, text wraps up to the given number of lines and is then cut according
  // to ellipsize.
  Text(cairo_t* cr, const std::string& s, const Type& t, double width = -1, int lines = 1,
       PangoAlignment align = PANGO_ALIGN_LEFT, PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_END)
      : layout_(pango_cairo_create_layout(cr)), attrs_(pango_attr_list_new()) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family(t.face));
    pango_font_description_set_weight(d, t.weight);
    // An absolute size bypasses the font resolution, so sizes follow the canvas. The floor of 1
    // keeps very small zones from asking for a zero size.
    pango_font_description_set_absolute_size(d, std::max(1.0, t.size) * PANGO_SCALE);
    pango_layout_set_font_description(layout_, d);
    pango_font_description_free(d);
    if (t.tracking != 0) pango_attr_list_insert(attrs_, pango_attr_letter_spacing_new(int(t.tracking * PANGO_SCALE)));
    if (t.tabular) pango_attr_list_insert(attrs_, pango_attr_font_features_new("tnum"));
    if (width > 0) {
      // Pango counts in 1/1024 units, so a width of 300 is passed as 307200.
      pango_layout_set_width(layout_, int(width * PANGO_SCALE));
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      // A negative height means a number of lines per paragraph, not a length. Passing 0 lines
      // allows 1000, in practice no limit; join uses that for its title.
      pango_layout_set_height(layout_, lines > 0 ? -lines : -1000);
      pango_layout_set_ellipsize(layout_, ellipsize);
      pango_layout_set_alignment(layout_, align);
    }
    pango_layout_set_text(layout_, s.data(), int(s.size()));
    pango_layout_set_attributes(layout_, attrs_);
  }
  ~Text() {
    pango_attr_list_unref(attrs_);
    g_object_unref(layout_);
  }
  // The object owns one reference to the layout and one to the attribute list, and a copy would
  // release both twice.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // Colours the bytes [start, end) apart from the text's own colour.
  void colour(int start, int end, const Color& c, double f = 1) {
    // Pango colours are 16-bit channels, so 0.5 becomes 32767. Alpha needs an attribute of its
    // own, and both are given the same byte range.
    PangoAttribute* fg = pango_attr_foreground_new(guint16(c.r * 65535), guint16(c.g * 65535), guint16(c.b * 65535));
    PangoAttribute* al = pango_attr_foreground_alpha_new(guint16(std::clamp(c.a * f, 0.0, 1.0) * 65535));
    fg->start_index = al->start_index = guint(start);
    fg->end_index = al->end_index = guint(end);
    pango_attr_list_insert(attrs_, fg);
    pango_attr_list_insert(attrs_, al);
    // The list was changed in place, so it is set again to make the layout drop its computed lines
    // and take up the new attributes.
    pango_layout_set_attributes(layout_, attrs_);
  }
  double width() const { return extents().width; }
  double height() const { return extents().height; }
  double baseline() const { return pango_layout_get_baseline(layout_) / double(PANGO_SCALE); }
  double draw(cairo_t* cr, double x, double y, const Color& c, double f = 1) const {
    // A cached layout may have been made for an earlier context, so it is matched to the one being
    // drawn on before it is shown. Bytes coloured through colour() keep that colour and alpha; c
    // and f reach the rest of the text. The height is returned so that callers can step down the
    // page.
    pango_cairo_update_layout(cr, layout_);
    source(cr, c, f);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
    return height();
  }

 private:
  PangoRectangle extents() const {
    PangoRectangle logical;
    // Takes the logical rectangle, not the ink, so line height counts ascent and descent whatever
    // letters are shown. Width and height are whole pixels here, while baseline() keeps its
    // fraction.
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    return logical;
  }
  PangoLayout* layout_;
  PangoAttrList* attrs_;
};

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of UTF-8 text can be. Working byte by byte, this changes ASCII letters under the
  // default C locale and leaves other characters as they are.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lineText(const StageCaption& c, const std::string& lang, const std::string& presenterLang) {
  if (lang == presenterLang) return c.text;
  auto it = c.translations.find(lang);
  // A missing or empty translation falls back to the spoken text, so the main paragraph has no
  // gaps while translations arrive.
  return it != c.translations.end() && !it->second.empty() ? it->second : c.text;
}

using TextCache = std::unordered_map<std::string, std::unique_ptr<Text>>;

// Holds borrowed references for one paint call, plus the scale u and the canvas size W by H.
// backdrop() makes further Painters on other contexts that share the same peer, text cache and
// frame.
struct Painter {
  cairo_t* cr;
  CairoPeer& peer;
  TextCache& texts;
  const StageFrame& f;
  StageTheme th;
  double u, W, H;

  // A text keyed by everything its layout depends on; `tail` colours the bytes from there on.
  Text& text(const std::string& str, const Type& t, double width = -1, int lines = 1,
             PangoAlignment align = PANGO_ALIGN_LEFT, PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_END,
             int tail = -1, const Color& tailColour = {}) {
    // The settings are appended to the string as a key, so the same words in another size, width
    // or tail colour get their own layout. The colour passed to draw is left out because it does
    // not affect layout, and one Text can serve several colours.
    char buf[256];
    std::snprintf(buf, sizeof buf, "|%g|%d|%d|%g|%d|%g|%d|%d|%d|%d|%g,%g,%g,%g", t.size, int(t.weight), int(t.face),
                  t.tracking, int(t.tabular), width, lines, int(align), int(ellipsize), tail, tailColour.r, tailColour.g,
                  tailColour.b, tailColour.a);
    std::string key = str + buf;
    auto& slot = texts[key];
    if (!slot) {
      if (texts.size() > 4096) {
        texts.clear();
        return text(str, t, width, lines, align, ellipsize, tail, tailColour);
      }
      slot = std::make_unique<Text>(cr, str, t, width, lines, align, ellipsize);
      // The tail is a byte offset and runs to the end of the string; -1 means there is none.
      if (tail >= 0) slot->colour(tail, int(str.size()), tailColour);
    }
    return *slot;
  }

  // Corner radii are fractions of the canvas height, and the theme's value wins over the element's
  // own. At a height of 1080, 0.02 gives 21.6.
  double panelRadius(const ElementStyle& st) const { return H * th.radius.value_or(st.cornerRadius); }

  // Paints a blurred shadow for r, moved down by y. It has to be drawn before the plate it belongs
  // to. Zero opacity, the signal look and a missing shadow picture draw nothing.
  void shadow(const StageRect& r, double opacity, double radius, double y, double corner) {
    if (!(opacity > 0) || th.look == L::signal) return;
    double pad = 0;
    cairo_surface_t* s = peer.shadowOf(r.width, r.height, corner, radius, opacity, pad);
    if (!s) return;
    // The shadow picture reaches pad beyond the rectangle on all four sides: 200 by 100 with a pad
    // of 30 covers 260 by 160.
    const double tw = r.width + 2 * pad, thh = r.height + 2 * pad;
    const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    if (std::abs(tw - sw) < 1 && std::abs(thh - sh) < 1) {  // as the canvas: whole pixels, unscaled
      cairo_set_source_surface(cr, s, std::round(r.x - pad), std::round(r.y + y - pad));
      cairo_paint(cr);
      return;
    }
    // When the picture's size differs by a pixel or more it is stretched to the wanted size, which
    // is also why its position is not rounded here.
    cairo_save(cr);
    cairo_translate(cr, r.x - pad, r.y + y - pad);
    cairo_scale(cr, tw / sw, thh / sh);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // Leaves the gradient as the current source without painting; the caller then paints, fills or
  // strokes with it. Beyond the end points the outermost colours continue.
  void linear(double x0, double y0, double x1, double y1, std::initializer_list<std::pair<double, Color>> stops) {
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (const auto& [at, c] : stops) cairo_pattern_add_color_stop_rgba(g, at, c.r, c.g, c.b, c.a);
    cairo_set_source(cr, g);
    // The context holds its own reference to the pattern, so it stays usable as the source after
    // this.
    cairo_pattern_destroy(g);
  }

  // Covers the whole surface with a radial gradient whose two stops share one colour and differ in
  // alpha. Normally it fades from op at r0 to nothing at r1; with outward it is clear inside r0
  // and reaches op at r1 and beyond, which darkens the edges.
  void glow(const Color& c, double op, double cx, double cy, double r0, double r1, bool outward = false) {
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r1);
    // Stops are given as a share of the outer radius: r0 of 0.45 H and r1 of 1.15 H put the first
    // stop at about 0.39.
    const double at = std::clamp(r0 / r1, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(g, at, c.r, c.g, c.b, outward ? 0 : op);
    cairo_pattern_add_color_stop_rgba(g, 1, c.r, c.g, c.b, outward ? op : 0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
  }

  // Drawn once per look and size into an opaque surface, as the canvas keeps its still
  // backdrops; the aurora at a quarter size per eighth of a second, as the canvas draws it.
  void backdrop() {
    const bool aurora = th.look == L::aurora;
    // Time is cut down to eighths of a second and becomes part of the key. Second 1000.30 gives
    // step 8002, drawn as 1000.25, so frames within the same eighth share one layer. Still looks
    // keep step 0.
    const long long step = aurora ? std::llround(std::floor(secondsSince1970(f.time) * 8)) : 0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d|%gx%g|%lld", int(th.look), W, H, step);
    cairo_surface_t* s = peer.backdropOf(buf, [&](cairo_t* bc) {
      // The layer has a context of its own, so drawing goes through a second Painter bound to it
      // and not through this one's cr.
      Painter q{bc, peer, texts, f, th, u, W, H};
      if (!aurora) {
        q.drawBackdrop();
        return;
      }
      // A 1920 by 1080 canvas is drawn at 480 by 270, a sixteenth of the pixels. The glows are
      // soft, so bilinear enlarging costs little detail.
      cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(W / 4)), int(std::ceil(H / 4)));
      cairo_t* sc = cairo_create(small);
      // The unit u is quartered together with W and H so that proportions hold at the small size.
      Painter g{sc, peer, texts, f, th, u / 4, std::ceil(W / 4), std::ceil(H / 4)};
      g.drawBackdrop(double(step) / 8);
      cairo_destroy(sc);
      cairo_scale(bc, W / cairo_image_surface_get_width(small), H / cairo_image_surface_get_height(small));
      cairo_set_source_surface(bc, small, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(bc), CAIRO_FILTER_BILINEAR);
      cairo_paint(bc);
      cairo_surface_destroy(small);
    }, int(W), int(H));
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
  }

  // Paints the whole of this Painter's surface. Seconds replaces the frame time for the moving
  // look, so that the picture matches the step in its cache key.
  void drawBackdrop(std::optional<double> seconds = std::nullopt) {
    auto topDown = [&] {
      linear(0, 0, 0, H, {{0, th.backgroundTop}, {1, th.background}});
      cairo_paint(cr);
    };
    switch (th.look) {
      case L::studio:
        topDown();
        cairo_set_source_rgba(cr, 1, 1, 1, 0.025);
        cairo_set_line_width(cr, std::max(0.5, u));
        // Grid lines lie 120 u apart, so both loops need a positive u to end. They are gathered in
        // one path and stroked once, which keeps the crossings from being blended twice and
        // showing brighter.
        for (double x = 0; x < W; x += 120 * u) cairo_move_to(cr, x, 0), cairo_line_to(cr, x, H);
        for (double y = 0; y < H; y += 120 * u) cairo_move_to(cr, 0, y), cairo_line_to(cr, W, y);
        cairo_stroke(cr);
        glow(th.accent, 0.08, 0, H, 0, H);
        break;
      case L::glass:
        linear(0, 0, W, H, {{0, th.backgroundTop}, {1, th.background}});
        cairo_paint(cr);
        glow(th.accent, 0.30, 0.85 * W, 0.1 * H, 0, 0.9 * H);
        glow(th.warm, 0.20, 0.08 * W, 0.95 * H, 0, 0.85 * H);
        glow(rgba(0.45, 0.35, 0.95), 0.18, 0.4 * W, 0.45 * H, 0, 0.7 * H);
        break;
      case L::paper:
        source(cr, th.background);
        cairo_paint(cr);
        glow(rgba(0.45, 0.36, 0.22), 0.10, W / 2, H / 2, 0.45 * H, 1.15 * H, true);
        break;
      case L::signal:
        source(cr, th.background);
        cairo_paint(cr);
        break;
      case L::aurora: {
        const double s = seconds.value_or(secondsSince1970(f.time)) - 978307200.0;
        // The two drifts take 38 and 46 seconds, so the combined movement repeats after 874
        // seconds.
        const double a = std::sin(2 * M_PI * s / 38), b = std::cos(2 * M_PI * s / 46);
        topDown();
        // With a between -1 and 1 the centre moves from 0.04 W to 0.16 W. The tint follows the
        // presenter's language.
        glow(of(style::AppStyle::hue(f.inputs.presenterLang)), 0.24, (0.1 + 0.06 * a) * W, (0.02 + 0.05 * b) * H, 0,
             0.85 * H);
        glow(of(style::AppStyle::auroraCoral), 0.18, (0.92 - 0.05 * b) * W, (0.62 + 0.05 * a) * H, 0, 0.75 * H);
        glow(of(style::AppStyle::auroraViolet), 0.10, 0.5 * W, 1.05 * H, 0, 0.7 * H);
        break;
      }
      default:
        topDown();
        glow(th.accent, 0.10, W, 0, 0, 1.2 * H);
        break;
    }
  }

  void panel(const StageRect& r, const ElementStyle& st, std::optional<Color> fallback) {
    const double radius = panelRadius(st);
    Color fill = th.panel;
    // A background set on the element wins if it parses as a colour, then the theme's surface,
    // then the caller's fallback, and last the theme's panel colour.
    if (auto c = HexColor::parse(st.background)) fill = *c;
    else if (th.surface) fill = *th.surface;
    else if (fallback) fill = *fallback;
    fillRound(cr, r, radius, fill);
    const double w = u * th.strokeWidth;
    switch (th.look) {
      case L::studio:
      case L::signal:
        source(cr, th.stroke);
        strokeIn(cr, r, radius, w);
        break;
      case L::glass:
        // strokeIn draws with whatever source is current, so here a gradient makes the rim bright
        // at the top, faint in the middle and a little brighter again at the bottom.
        linear(0, r.y, 0, r.y + r.height, {{0, rgba(1, 1, 1, 0.42)}, {0.5, rgba(1, 1, 1, 0.08)}, {1, rgba(1, 1, 1, 0.16)}});
        strokeIn(cr, r, radius, w);
        break;
      case L::paper:
        source(cr, th.stroke);
        strokeIn(cr, r, radius, w);
        cairo_save(cr);
        // The bar along the top is square, so it is clipped to the plate's outline to keep it from
        // sticking out at the corners.
        roundRect(cr, r, radius);
        cairo_clip(cr);
        fillRect(cr, {r.x, r.y, r.width, 3 * u}, th.text);
        cairo_restore(cr);
        break;
      case L::aurora:
        // A faint sheen over the top 40 percent. Its last stop is transparent and continues
        // downward, so filling the whole plate leaves the lower part unchanged.
        linear(0, r.y, 0, r.y + 0.4 * r.height, {{0, rgba(1, 1, 1, 0.05)}, {1, rgba(1, 1, 1, 0)}});
        roundRect(cr, r, radius);
        cairo_fill(cr);
        source(cr, th.stroke);
        strokeIn(cr, r, radius, w);
        // A second pass over the same rim adds a highlight that fades out within the top tenth of
        // the plate.
        linear(0, r.y, 0, r.y + 0.1 * r.height, {{0, rgba(1, 1, 1, 0.16)}, {1, rgba(1, 1, 1, 0)}});
        strokeIn(cr, r, radius, w);
        break;
      default:
        break;
    }
  }

  // Draws a label on a plate that grows with its text and returns the plate, so callers can place
  // things next to it or below.
  StageRect chip(double x, double y, const std::string& s, double size, const Color& fill, const Color& ink,
                 double radius) {
    const bool mono = th.look == L::signal || th.look == L::aurora;
    Text& t = text(s, {size, mono ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_HEAVY, mono ? Face::mono : Face::sans, 0.08 * size});
    // Padding is 0.62 of the size left and right and 0.26 above and below. At size 20, text 60
    // wide and 23 high gives a plate of 84.8 by 34.4, the height counting as at least 24.
    const StageRect r{x, y, t.width() + 1.24 * size, std::max(t.height(), 1.2 * size) + 0.52 * size};
    fillRound(cr, r, radius, fill);
    t.draw(cr, x + 0.62 * size, y + 0.26 * size, ink);
    return r;
  }

  void slide(const StageRect& r, const ElementStyle& st) {
    const auto* content = std::get_if<StageSlideContent::Image>(&f.slide.value);
    // Slide content other than an image, or an image not there yet, leaves the zone showing the
    // backdrop.
    if (!content || !content->image) return;
    const QImage& img = *content->image;
    const StageRect P = StageGeometry::aspectFit(img.width() / double(std::max(img.height(), 1)), r, false);
    double corner = 6 * u, op = 0.38;
    switch (th.look) {
      case L::studio: corner = 4 * u; break;
      case L::glass: corner = 18 * u; break;
      case L::paper: corner = 2 * u, op = 0.16; break;
      case L::signal: corner = 0, op = 0; break;
      case L::aurora: corner = 16 * u, op = 0.55; break;
      default: break;
    }
    (void)st;
    cairo_save(cr);
    // Keeps the shadow, which spreads past the picture, inside the zone.
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    shadow(P, op, 22 * u, 8 * u, corner);
    // Kept scaled into its rounded frame, as the canvas keeps it.
    const double fx = P.x - std::floor(P.x), fy = P.y - std::floor(P.y);
    char buf[128];
    // The picture is drawn into its layer at the fractional part of its position, and the layer is
    // then placed on whole pixels. With P.x at 100.4 the layer goes to 100 and the picture starts
    // 0.4 inside it, so the result is not resampled a second time. The fractions belong in the key
    // because they change the pixels.
    std::snprintf(buf, sizeof buf, "%p|%g|%g|%g|%g|%g", static_cast<const void*>(img.constBits()), P.width, P.height, fx, fy,
                  corner);
    cairo_surface_t* scaled = peer.backdropOf(buf, [&](cairo_t* pc) {
      roundRect(pc, {fx, fy, P.width, P.height}, corner);
      cairo_clip(pc);
      cairo_translate(pc, fx, fy);
      cairo_scale(pc, P.width / img.width(), P.height / img.height());
      cairo_set_source_surface(pc, peer.surfaceOf(img), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(pc), CAIRO_FILTER_BILINEAR);
      cairo_paint(pc);
    }, int(std::ceil(fx + P.width)), int(std::ceil(fy + P.height)));
    cairo_set_source_surface(cr, scaled, std::floor(P.x), std::floor(P.y));
    cairo_paint(cr);
    // The outline comes after the picture so that it covers the clipped, rounded edge.
    if (th.look == L::studio || th.look == L::paper || th.look == L::aurora || th.look == L::glass) {
      source(cr, th.look == L::glass ? rgba(1, 1, 1, 0.28) : th.stroke);
      strokeIn(cr, P, corner, 1.5 * u);
    }
    cairo_restore(cr);
  }

  void captions(const StageZone& z, const StageRect& r) {
    const ElementStyle& st = z.style;
    const std::string lang = R::zoneLanguage(z, f);
    std::vector<std::string> E;
    // At most two further languages, in the order of the style, leaving out the one already shown
    // as the main text.
    for (const auto& x : st.alsoLanguages)
      if (x != lang && E.size() < 2) E.push_back(x);
    const double n = double(std::max<std::int64_t>(1, st.lines));
    // The size is capped at 56 u or at what fits 80 percent of the zone, and then scaled. With u
    // 1, height 200, two lines and one extra language, 160 / (2.48 + 0.962) gives about 46.5.
    // Extra rows are set at 0.74 t, and 0.962 t is 1.3 times that.
    const double t = st.fontScale * std::min(56 * u, 0.8 * r.height / (1.24 * n + 0.962 * double(E.size())));
    const Color C = th.look == L::classic ? th.text : th.captionText;
    const double radius = H * th.radius.value_or(st.cornerRadius);
    if (th.look == L::classic) {
      panel(r, st, rgba(0, 0, 0, 0.62));
    } else {
      fillRound(cr, r, radius, th.captionPlate);
      source(cr, th.look == L::glass ? rgba(1, 1, 1, 0.18) : th.stroke);
      if (th.look == L::glass || th.look == L::aurora) strokeIn(cr, r, radius, 1.5 * u);
      if (th.look == L::studio) fillRect(cr, {r.x, r.y, 5 * u, r.height}, th.accent);
      if (th.look == L::signal) fillRect(cr, {r.x, r.y, r.width, std::max(1.0, 1.5 * u)}, th.stroke);
    }
    // Room for the words after 34 u of margin on both sides and a left column of 2.4 t for the
    // language chips. At width 1600, u 1 and t 50 this leaves 1412.
    const double Wt = r.width - 68 * u - 2.4 * t;
    // The plate is already drawn, so a zone too small for text still shows it. Written as
    // negations, the tests also catch a NaN.
    if (!(Wt > 0) || !(t > 0)) return;

    // The running paragraph: final pieces in the ink, the volatile tail dimmer.
    std::vector<R::LivePiece> items;
    for (const auto& l : f.inputs.captions) items.push_back({lineText(l, lang, f.inputs.presenterLang), l.final});
    std::string joined;
    int tail = -1;
    // The budget is estimated from the width, counting 0.47 t per character with 5 percent held
    // back. The 1412 wide example at t 50 with two lines gives about 114.
    for (const auto& piece : R::live(items, R::budget(Wt / (0.47 * t) * n * 0.95))) {
      if (!joined.empty()) joined += ' ';
      // Marks the byte where the first piece that is not final starts, after the joining space. An
      // 11-byte final piece followed by a volatile one gives 12. Bytes are what Pango attributes
      // count in.
      if (!piece.final && tail < 0) tail = int(joined.size());
      joined += piece.text;
    }
    const PangoWeight weight = th.look == L::signal   ? PANGO_WEIGHT_MEDIUM
                               : th.look == L::aurora ? PANGO_WEIGHT_NORMAL
                                                      : PANGO_WEIGHT_SEMIBOLD;
    Text& main = text(joined, {t, weight, faceOf(th.display)}, Wt, int(n), PANGO_ALIGN_LEFT, PANGO_ELLIPSIZE_END, tail,
                      StageTheme::withAlpha(C, C.a * 0.7));
    const double mainH = std::max(main.height(), 1.2 * t);
    // The main text and the extra rows, each with a gap of 0.3 t above it, are centred as one
    // block.
    const double total = mainH + double(E.size()) * (0.3 * t + 0.962 * t);
    const StageRect in{r.x + 34 * u, r.y + 12 * u, r.width - 68 * u, r.height - 24 * u};
    double y = in.y + in.height / 2 - total / 2;
    const Color fill = th.look == L::paper ? rgba(C.r, C.g, C.b, 0.14) : th.chip;
    const Color ink = th.look == L::paper ? C : th.chipText;
    StageRect c = chip(in.x, y + mainH / 2 - 0.5 * t, upper(lang), 0.38 * t, fill, ink, 0.38 * t);
    // The first name is what stands before the first space. Without a space, find returns npos and
    // substr takes the whole name.
    std::string first = f.inputs.presenterName.substr(0, f.inputs.presenterName.find(' '));
    Text& speaker = text(upper(first), {0.26 * t, PANGO_WEIGHT_BOLD, Face::sans, 0.02 * t});
    speaker.draw(cr, c.x + c.width / 2 - speaker.width() / 2, c.y + c.height + 0.12 * t, C, 0.55);
    main.draw(cr, in.x + 2.4 * t, y + (mainH - main.height()) / 2, C);
    y += mainH;
    for (const auto& code : E) {
      y += 0.3 * t;
      chip(in.x, y, upper(code), 0.34 * t, fill, ink, 0.34 * t);
      std::vector<R::LivePiece> more;
      // Unlike lineText, an extra row leaves out captions that have no entry for its language
      // instead of showing the spoken text.
      for (const auto& l : f.inputs.captions)
        if (auto it = l.translations.find(code); it != l.translations.end()) more.push_back({it->second, l.final});
      std::string line;
      for (const auto& piece : R::live(more, R::budget(Wt / (0.37 * t) * 0.95))) line += (line.empty() ? "" : " ") + piece.text;
      // Cut at the start, so when a row is too long the newest words at its end stay visible.
      Text& row = text(line, {0.74 * t, th.look == L::aurora ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_MEDIUM, faceOf(th.display)},
               in.width - 2.4 * t, 1, PANGO_ALIGN_LEFT, PANGO_ELLIPSIZE_START);
      row.draw(cr, in.x + 2.4 * t, y, C, 0.86);
      y += 0.962 * t;
    }
  }

  void rail(const StageZone& z, const StageRect& r) {
    const ElementStyle& st = z.style;
    const std::string lang = R::zoneLanguage(z, f);
    // Sizes in the rail hang on m, limited by the zone's width: at 400 wide with u and scale 1 it
    // is 28, not 30.
    const double m = std::min(0.07 * r.width, 30 * u * st.fontScale);
    panel(r, st, rgba(1, 1, 1, 0.07));
    const bool mono = th.look == L::signal || th.look == L::aurora;
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    const StageRect in = inset(r, 24 * u);
    double y = in.y;
    Text& head = text("QUESTIONS", {0.6 * m, mono ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_HEAVY, mono ? Face::mono : Face::sans, 2 * u});
    const double hh = head.draw(cr, in.x, y, th.look == L::signal ? th.secondaryText : th.accent);
    // Counts unanswered questions including pinned ones, while the list below skips pinned ones,
    // so the number can be larger than the rows shown.
    long long open = 0;
    for (const auto& q : f.inputs.questions) open += q.answered ? 0 : 1;
    // Laid out over the full inner width and aligned right, so it can be drawn at the left edge
    // and still end at the right one.
    Text& count = text(std::to_string(open) + " open", {0.58 * m, PANGO_WEIGHT_SEMIBOLD, faceOf(th.numerals), 0, true},
               in.width, 1, PANGO_ALIGN_RIGHT);
    count.draw(cr, in.x, y + hh - count.height(), th.secondaryText);
    y += hh + 16 * u;
    std::size_t shown = 0;
    for (const auto& q : f.inputs.questions) {
      if (q.pinned || q.answered) continue;
      // Counted after the skips, so pinned and answered questions do not use up places. A negative
      // railCount shows none.
      if (shown++ >= std::size_t(std::max<std::int64_t>(0, st.railCount))) break;
      Text& likes = text(std::to_string(q.likes), {0.68 * m, mono ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_HEAVY, faceOf(th.numerals), 0, true});
      // The minimum width gives one- and two-digit like counts badges of similar size; larger
      // numbers widen the badge and push the question to the right.
      const StageRect badge{in.x, y, std::max(1.3 * m, likes.width() + 8 * u), likes.height() + 8 * u};
      if (th.look == L::signal) {
        source(cr, th.stroke);
        strokeIn(cr, badge, 0, 1.5 * u);
      } else {
        fillRound(cr, badge, badge.height / 2, th.accent, th.look == L::aurora ? 0.10 : 0.14);
      }
      likes.draw(cr, badge.x + (badge.width - likes.width()) / 2, y + 4 * u,
                 th.look == L::aurora ? th.secondaryText : th.accent);
      const double tx = badge.x + badge.width + 14 * u;
      Text& question = text(R::questionText(q, lang), {0.8 * m, PANGO_WEIGHT_MEDIUM, faceOf(th.display)}, in.x + in.width - tx, 2);
      const double h = question.draw(cr, tx, y, th.text);
      // The taller of question and badge sets the row height, so a one-line question does not let
      // the next badge overlap. Rows running past the zone are cut by the clip.
      y += std::max(h, badge.height) + 16 * u;
    }
    cairo_restore(cr);
  }

  // Lays out the join card: code beside the texts when the metrics call it wide, otherwise above
  // them. Texts are collected first because their total height is needed to centre the block
  // before drawing.
  void join(const StageZone& z, const StageRect& r) {
    const ElementStyle& st = z.style;
    const auto m = R::joinMetrics(r.width, r.height, u, st.fontScale);
    const double t = m.title, side = std::max(m.code, 10.0);
    const Color K = th.look == L::aurora ? th.text : th.look == L::glass ? rgba(0.05, 0.08, 0.2) : th.cardText;
    Color card = rgba(1, 1, 1);
    if (th.look == L::paper || th.look == L::signal) card = th.card;
    else if (th.look == L::aurora) card = th.surface.value_or(rgba(0, 0, 0));
    const double Rr = panelRadius(st);
    shadow(r, th.look == L::paper ? 0.12 : th.look == L::aurora ? 0.5 : 0.3, 16 * u, 6 * u, Rr);
    fillRound(cr, r, Rr, card);
    if (th.look == L::paper || th.look == L::aurora) {
      source(cr, th.stroke);
      strokeIn(cr, r, Rr, 1.5 * u);
    }
    if (th.look == L::paper) fillRect(cr, {r.x, r.y, r.width, 3 * u}, th.text);
    if (th.look == L::studio) fillRect(cr, {r.x, r.y, r.width, 5 * u}, th.accent);
    const StageRect in = inset(r, 18 * u);
    const double textW = m.wide ? std::max(1.0, in.width - side - 18 * u) : in.width;
    const PangoAlignment align = m.wide ? PANGO_ALIGN_LEFT : PANGO_ALIGN_CENTER;
    std::vector<Text*> texts;
    texts.push_back(&text("Scan to join", Type{t, PANGO_WEIGHT_BOLD, faceOf(th.display)}, textW, 0, align));
    if (m.roomy)
      texts.push_back(&text("Captions & questions in your language", Type{0.6 * t, PANGO_WEIGHT_MEDIUM}, textW, 2, align));
    if (f.inputs.joinURL)
      texts.push_back(&text(R::shortLink(*f.inputs.joinURL), Type{0.66 * t, PANGO_WEIGHT_SEMIBOLD}, textW, 1, align));
    // Starting at minus one gap makes n texts count n - 1 gaps: three texts 20 high with u 1 give
    // -4 + 3 * 24 = 68.
    double th2 = -4 * u;
    for (const auto& x : texts) th2 += x->height() + 4 * u;
    auto code = [&](double x, double y) {
      // Without a code its square stays empty, as the layout reserves the side either way, so the
      // texts do not move when it appears.
      if (!f.qr) return;
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, side / f.qr->width(), side / f.qr->height());
      cairo_set_source_surface(cr, peer.surfaceOf(*f.qr), 0, 0);
      // Nearest-neighbour scaling keeps the edges of the code's squares hard; smoothing would blur
      // them and make scanning harder.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
    };
    double x = in.x, y;
    if (m.wide) {
      code(in.x, in.y + in.height / 2 - side / 2);
      x += side + 18 * u;
      y = in.y + in.height / 2 - th2 / 2;
    } else {
      // Code, gap and texts are centred together. With an inner height of 300, side 160, texts 68
      // and u 1, the block is 238 high and starts 31 below the top.
      y = in.y + in.height / 2 - (side + 10 * u + th2) / 2;
      code(in.x + in.width / 2 - side / 2, y);
      y += side + 10 * u;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) y += texts[i]->draw(cr, x, y, K, i == 1 ? 0.65 : 1) + 4 * u;
  }

  // Draws the question and up to six result rows, then the vote total, working down from y with
  // sizes taken from b. Without a poll not even the panel is drawn.
  void poll(const StageZone& z, const StageRect& r) {
    if (!f.inputs.poll) return;
    const ElementStyle& st = z.style;
    const std::string lang = R::zoneLanguage(z, f);
    const double b = std::min(0.06 * r.width, 40 * u * st.fontScale);
    const Color C = th.text;
    const double corner = panelRadius(st);
    shadow(r, th.look == L::paper ? 0.12 : 0.35, 20 * u, 8 * u, corner);
    panel(r, st, rgba(0.02, 0.05, 0.13, 0.92));
    if (th.look == L::classic) {
      source(cr, th.accent, 0.35);
      strokeIn(cr, r, st.cornerRadius * H, 2 * u);
    }
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    const StageRect in = inset(r, 0.8 * b);
    double y = in.y;
    const bool open = f.inputs.pollOpen;
    const StageRect c = chip(in.x, y, open ? "LIVE POLL" : "RESULTS", 0.44 * b, open ? th.warm : th.chip,
                             open ? rgba(1.0, 0.89, 0.9) : th.chipText, th.look == L::studio ? 0.088 * b : 0.44 * b);
    y += c.height + 0.55 * b;
    Text& question = text(f.inputs.poll->questionText(lang),
                  {b, th.look == L::aurora ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_BOLD, faceOf(th.display)}, in.width, 2);
    y += question.draw(cr, in.x, y, C) + 0.55 * b;
    const auto rows = PollMath::rows(*f.inputs.poll, f.inputs.tally, lang, f.inputs.presenterWords, f.inputs.pollHidden);
    // The highest count among visible rows, taken before the loop so that leaders are known from
    // the first bar. Hidden rows do not compete.
    std::int64_t M = 0;
    for (const auto& row : rows)
      if (!row.hidden) M = std::max(M, row.count);
    int drawn = 0;
    for (const auto& row : rows) {
      if (row.hidden) continue;
      if (drawn++ >= 6) break;
      // Ties share the lead: counts 7, 7 and 3 mark two leaders. While all counts are zero there
      // is none.
      const bool leader = M > 0 && row.count == M;
      // The letter comes from the option's place in the poll, found by id, so it stays with its
      // option if the rows come in another order. A row without a matching option has no badge and
      // uses the full width.
      int idx = -1;
      for (std::size_t k = 0; k < f.inputs.poll->options.size(); ++k)
        if (f.inputs.poll->options[k].id == row.id) idx = int(k);
      double x = in.x;
      if (idx >= 0) {
        const StageRect badge{x, y + 0.1 * b, 0.98 * b, 0.98 * b};
        if (th.look == L::signal) {
          source(cr, th.text, 0.8);
          strokeIn(cr, badge, 0, std::max(1.0, 1.5 * u));
        } else {
          fillRound(cr, badge, th.look == L::studio ? 0.16 * b : badge.width / 2, th.accent);
        }
        Text& letter = text(R::optionLetter(idx), {0.56 * b, PANGO_WEIGHT_HEAVY, Face::rounded});
        letter.draw(cr, badge.x + (badge.width - letter.width()) / 2, badge.y + (badge.height - letter.height()) / 2,
                    th.look == L::paper ? th.card : th.background);
        x += 1.38 * b;
      }
      const double rw = std::max(1.0, in.x + in.width - x);
      Text& pct = text(std::to_string(row.percent) + "%", {0.72 * b, PANGO_WEIGHT_HEAVY, faceOf(th.numerals), 0, true});
      Text& count = text(std::to_string(row.count), {0.5 * b, PANGO_WEIGHT_SEMIBOLD, faceOf(th.numerals), 0, true});
      // Laid out from the right: percentage, then count, and the label gets what remains. With x
      // 100, rw 600, b 40 and widths of 70 and 30, px is 630, cx 588 and the label may take 476.
      const double px = x + rw - pct.width(), cx = px - 0.3 * b - count.width();
      Text& label = text(row.label, {0.7 * b, PANGO_WEIGHT_SEMIBOLD}, std::max(1.0, cx - 0.3 * b - x), 1);
      // The three texts differ in size, so they are lined up on their baselines, not their tops:
      // baselines of 30, 21 and 29 move them down by 0, 9 and 1.
      const double base = std::max({pct.baseline(), count.baseline(), label.baseline()});
      const double lineH = std::max({pct.height(), count.height(), label.height()});
      label.draw(cr, x, y + base - label.baseline(), C);
      count.draw(cr, cx, y + base - count.baseline(), C, 0.5);
      pct.draw(cr, px, y + base - pct.baseline(), leader ? th.accent : C, leader ? 1 : 0.7);
      const StageRect track{x, y + lineH + 0.14 * b, rw, 0.4 * b};
      const double radius = th.look == L::signal ? 0 : 0.2 * b;
      fillRound(cr, track, radius, C, 0.1);
      double share = row.fraction;
      // The bar follows the share held in pollShown when there is one, while the printed
      // percentage and count still come from the row.
      if (auto it = f.pollShown.find(row.id); it != f.pollShown.end()) share = it->second;
      const double len = R::barLength(rw, share, b);
      if (len > 0) {
        const StageRect bar{x, track.y, len, track.height};
        if (leader) {
          linear(bar.x, 0, bar.x + bar.width, 0, {{0, StageTheme::withAlpha(th.accent, 0.85)}, {1, th.accent}});
          roundRect(cr, bar, radius);
          cairo_fill(cr);
        } else {
          fillRound(cr, bar, radius, th.accent, 0.45);
        }
      }
      // The next row starts below the badge or the bar, whichever reaches lower. With b 40 and a
      // line height of 50, the badge needs 47.2, the bar ends at 71.6, and the step is 86.
      y = std::max(y + (idx >= 0 ? 1.18 * b : 0), track.y + track.height) + 0.36 * b;
    }
    y += 0.19 * b;
    const std::int64_t total = f.inputs.tally ? f.inputs.tally->total : 0;
    Text& votes = text(std::to_string(total), {b, PANGO_WEIGHT_HEAVY, faceOf(th.numerals), 0, true});
    Text& word = text(total == 1 ? "vote" : "votes", {0.62 * b, PANGO_WEIGHT_BOLD});
    const double fh = std::max(votes.height(), 0.9 * b);
    votes.draw(cr, in.x, y + (fh - votes.height()) / 2, th.look == L::signal ? th.text : th.accent);
    word.draw(cr, in.x + votes.width() + 0.3 * b, y + (fh - word.height()) / 2, th.secondaryText);
    cairo_restore(cr);
  }

  // Two heads and shoulders, the people symbol.
  void people(double x, double cy, double size, const Color& c, double f0) {
    source(cr, c, f0);
    // Text drawn just before leaves a current point behind, and the first arc would be joined to
    // it by a line without this.
    cairo_new_path(cr);
    cairo_arc(cr, x + 0.32 * size, cy - 0.18 * size, 0.18 * size, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + 0.72 * size, cy - 0.14 * size, 0.15 * size, 0, 2 * M_PI);
    cairo_fill(cr);
    // Angles from pi to two pi give the upper half of a circle as y points down; the fill closes
    // it with a flat base. The whole symbol is one size wide, which tally counts on for its
    // spacing.
    cairo_arc(cr, x + 0.32 * size, cy + 0.42 * size, 0.32 * size, M_PI, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, x + 0.74 * size, cy + 0.40 * size, 0.26 * size, M_PI, 2 * M_PI);
    cairo_fill(cr);
  }

  // Draws the live badge, clock and attendee count on one plate. Texts are measured first because
  // the plate's width, and from it the position, depends on them. Below one attendee the count is
  // left out along with its space.
  void tally(const R::OverlayBox& box) {
    const double tu = box.u;
    const std::string clock = R::clockText(f.time, StageRender::clockOffset());
    const std::int64_t n = f.inputs.attendees;
    const double cy = box.rect.midY();
    // A placed box anchors the plate's right edge, so a growing count extends it to the left.
    // Otherwise the plate is centred on the box.
    auto place = [&](double w) { return box.placed ? box.rect.maxX() - w : box.rect.midX() - w / 2; };
    if (th.look == L::signal) {
      Text& live = text("LIVE", {18 * tu, PANGO_WEIGHT_BOLD, Face::mono, 2 * tu});
      Text& clk = text(clock, {18 * tu, PANGO_WEIGHT_MEDIUM, Face::mono});
      Text& ppl = text(R::peopleText(n), {18 * tu, PANGO_WEIGHT_MEDIUM, Face::mono});
      // 32 units before the word, holding the blinking square, and 14 after it. With LIVE 40 wide,
      // the clock 50, tu 1 and no attendees, the bar is 86 + 28 + 50 = 164 wide.
      const double bw = 46 * tu + live.width();
      const double w = bw + 28 * tu + clk.width() + (n >= 1 ? 14 * tu + ppl.width() : 0);
      const StageRect bar{place(w), cy - 20 * tu, w, 40 * tu};
      fillRect(cr, bar, th.background, 0.92);
      fillRect(cr, {bar.x, bar.y, bw, bar.height}, th.warm);
      const Color ink = rgba(0.043, 0.043, 0.047);
      if (R::blinkOn(f.time)) fillRect(cr, {bar.x + 14 * tu, cy - 5 * tu, 10 * tu, 10 * tu}, ink);
      live.draw(cr, bar.x + 32 * tu, cy - live.height() / 2, ink);
      double x = bar.x + bw + 14 * tu;
      clk.draw(cr, x, cy - clk.height() / 2, th.text);
      if (n >= 1) ppl.draw(cr, x + clk.width() + 14 * tu, cy - ppl.height() / 2, th.text);
      source(cr, th.stroke);
      strokeIn(cr, bar, 0, 1.5 * tu);
      return;
    }
    const bool aurora = th.look == L::aurora;
    Text& live = text(aurora ? "ON AIR" : "LIVE",
              aurora ? Type{17 * tu, PANGO_WEIGHT_SEMIBOLD, Face::mono, 2 * tu} : Type{19 * tu, PANGO_WEIGHT_HEAVY, Face::sans, 1.6 * tu});
    Text& clk = text(clock, aurora ? Type{18.7 * tu, PANGO_WEIGHT_LIGHT, Face::mono}
                               : Type{19 * tu, PANGO_WEIGHT_BOLD, th.look == L::studio ? Face::mono : faceOf(th.numerals), 0, true});
    Text& cnt = text(std::to_string(n), aurora ? Type{18.7 * tu, PANGO_WEIGHT_LIGHT, Face::mono}
                                           : Type{19 * tu, PANGO_WEIGHT_BOLD, faceOf(th.numerals), 0, true});
    const double bw = (aurora ? 55 : 42) * tu + live.width();
    // The 33 units before the number cover a gap of 12 and the people symbol with its own gap,
    // 15.58 + 5. Those figures return where the parts are drawn below and have to change together.
    const double w = 6 * tu + bw + (aurora ? 14 : 12) * tu + clk.width() + (n >= 1 ? 33 * tu + cnt.width() : 0) +
                     (aurora ? 18 : 16) * tu;
    const StageRect plate{place(w), cy - 20 * tu, w, 40 * tu};
    // From here on text is a colour that hides the method of the same name, so layouts must be
    // fetched above this line.
    Color fill = rgba(0, 0, 0, 0.62), text = rgba(1, 1, 1);
    if (th.look == L::paper) fill = th.captionPlate, text = th.captionText;
    if (th.look == L::glass) fill = rgba(0, 0, 0, 0.38);
    if (aurora) fill = rgba(0.02, 0.04, 0.10, 0.72), text = th.text;
    const double radius = th.look == L::studio ? 5 * tu : plate.height / 2;
    fillRound(cr, plate, radius, fill);
    if (th.look == L::glass || aurora) {
      source(cr, aurora ? th.stroke : rgba(1, 1, 1, 0.22));
      strokeIn(cr, plate, radius, 1.2 * tu);
    }
    const Color red = aurora ? of(style::AppStyle::auroraCoral) : rgba(0.95, 0.22, 0.29);
    const StageRect badge{plate.x + 6 * tu, plate.y + 6 * tu, bw, plate.height - 12 * tu};
    fillRound(cr, badge, th.look == L::studio ? 3 * tu : badge.height / 2, red, aurora ? 0.26 : 0.22);
    if (aurora) {
      // A halo twice the dot's radius, with an alpha that follows the pulse; the dot itself is
      // drawn over it at full strength.
      source(cr, red, 0.35 * R::pulse(f.time));
      cairo_arc(cr, badge.x + 23 * tu, cy, 11 * tu, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    source(cr, red);
    cairo_arc(cr, badge.x + (aurora ? 23 : 17.5) * tu, cy, 5.5 * tu, 0, 2 * M_PI);
    cairo_fill(cr);
    live.draw(cr, badge.x + (aurora ? 39 : 30) * tu, cy - live.height() / 2, aurora ? rgba(1.0, 0.89, 0.90) : text);
    double x = badge.x + badge.width + (aurora ? 14 : 12) * tu;
    clk.draw(cr, x, cy - clk.height() / 2, text);
    if (n >= 1) {
      x += clk.width() + 12 * tu;
      people(x, cy, 15.58 * tu, aurora ? th.secondaryText : text, 0.85);
      cnt.draw(cr, x + 20.58 * tu, cy - cnt.height() / 2, aurora ? th.secondaryText : text, 0.85);
    }
  }

  void lowerThird(const R::OverlayBox& box) {
    const StageRect& r = box.rect;
    const double lu = box.u;
    cairo_save(cr);
    // The banner is gathered in a group and faded once at the end. Fading its parts one by one
    // would let the plate show through the accent bar and the shadow through the plate.
    cairo_push_group(cr);
    // Slides in from the left as presence rises: at 0.25 it sits 52.5 lu to the left, at 1 in its
    // place.
    cairo_translate(cr, -70 * lu * (1 - box.presence), 0);
    Color plate = rgba(0.03, 0.06, 0.16, 0.88), ink = rgba(1, 1, 1), accent = th.accent;
    double radius = 18 * lu, op = 0.4;
    if (th.look == L::studio || th.look == L::signal) plate = th.surface.value_or(rgba(0, 0, 0)), radius = th.look == L::signal ? 0 : 5 * lu;
    if (th.look == L::paper) plate = th.surface.value_or(rgba(0, 0, 0)), ink = th.text, radius = 2 * lu, op = 0.14, accent = th.warm;
    if (th.look == L::aurora) op = 0.5;
    shadow(r, op, 22 * lu, 8 * lu, radius);
    cairo_save(cr);
    roundRect(cr, r, radius);
    // The clip rounds the corners of the accent bar together with the plate. It is lifted before
    // the outline is stroked.
    cairo_clip(cr);
    fillRect(cr, r, plate);
    fillRect(cr, {r.x, r.y, 10 * lu, r.height}, accent);
    cairo_restore(cr);
    if (th.look != L::classic && th.look != L::studio) {
      source(cr, th.look == L::glass ? rgba(1, 1, 1, 0.22) : th.stroke);
      strokeIn(cr, r, radius, 1.5 * lu);
    }
    const double x = r.x + 36 * lu, w = std::max(1.0, r.width - 62 * lu);
    const std::string& series = f.show->branding.seriesName;
    Text& s = text(upper(series), {15 * lu, PANGO_WEIGHT_HEAVY, Face::sans, 2.2 * lu}, w, 1);
    Text& name = text(f.inputs.presenterName, {38 * lu, PANGO_WEIGHT_BOLD, faceOf(th.display)}, w, 1);
    Text& title = text(f.inputs.talkTitle, {23 * lu, PANGO_WEIGHT_MEDIUM, faceOf(th.display)}, w, 1);
    // An empty series name takes neither height nor gap, and the same test guards its drawing, so
    // name and title stay centred.
    const double h = (series.empty() ? 0 : s.height() + 4 * lu) + name.height() + 4 * lu + title.height();
    double y = r.midY() - h / 2;
    if (!series.empty()) y += s.draw(cr, x, y, accent) + 4 * lu;
    y += name.draw(cr, x, y, ink) + 4 * lu;
    title.draw(cr, x, y, ink, 0.75);
    // Popping the group also undoes the slide offset, since push_group saved the state. The save
    // and restore inside must therefore balance before this point.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, box.presence);
    cairo_restore(cr);
  }
};

}  // namespace

// Wraps the cache in a named struct the peer can own through a pointer, as Text itself is local to
// this file. Constructor and destructor are defined below it because unique_ptr needs the complete
// type to delete it.
struct CairoPeer::Texts {
  TextCache map;
};

CairoPeer::CairoPeer() : texts_(std::make_unique<Texts>()) {}

// The three maps hold one reference to each surface. The text layouts go with texts_.
CairoPeer::~CairoPeer() {
  for (auto& [k, s] : images_) cairo_surface_destroy(s);
  for (auto& [k, s] : shadows_) cairo_surface_destroy(s.first);
  for (auto& [k, s] : layers_) cairo_surface_destroy(s);
}

namespace {

// A copy of a premultiplied ARGB picture (the byte order Cairo's ARGB32 uses too).
cairo_surface_t* copyOf(const QImage& image) {
  const QImage src = image.format() == QImage::Format_ARGB32_Premultiplied
                         ? image
                         : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, src.width(), src.height());
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Copied line by line because the two pictures may pad their lines differently.
  for (int y = 0; y < src.height(); ++y)
    std::memcpy(dst + std::ptrdiff_t(y) * stride, src.constScanLine(y), std::size_t(src.width()) * 4);
  // Cairo has to be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// Returns the layer stored under key, calling draw only when there is none. The peer keeps
// ownership, so callers must not destroy the surface. Slides and backdrops share this map and are
// told apart by the form of their keys.
cairo_surface_t* CairoPeer::backdropOf(const std::string& key, const std::function<void(cairo_t*)>& draw, int w, int h) {
  if (auto it = layers_.find(key); it != layers_.end()) return it->second;
  // At most 17 layers are held; a new one beyond that empties the map first. The moving look adds
  // up to eight a second, so a slide's layer is dropped as well and is rendered again on its next
  // use.
  if (layers_.size() > 16) {
    for (auto& [k, s] : layers_) cairo_surface_destroy(s);
    layers_.clear();
  }
  // Cairo surfaces start out transparent, so what draw leaves untouched shows what is beneath. The
  // size is at least 1 by 1.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  cairo_t* c = cairo_create(s);
  draw(c);
  cairo_destroy(c);
  cairo_surface_flush(s);
  layers_[key] = s;
  return s;
}

cairo_surface_t* CairoPeer::surfaceOf(const QImage& image) {
  auto& s = images_[image.constBits()];
  if (!s) s = copyOf(image);
  return s;
}

// Returns the shadow picture and, through pad, how far it reaches beyond the rectangle; shadow()
// needs both to place it. On failure it returns null, leaves pad as it was and stores nothing, so
// the next call tries again.
cairo_surface_t* CairoPeer::shadowOf(double w, double h, double corner, double radius, double opacity, double& pad) {
  const std::string key = R::shadowKey(w, h, corner, radius, opacity, 0, 0, 0);
  if (auto it = shadows_.find(key); it != shadows_.end()) {
    pad = it->second.second;
    return it->second.first;
  }
  auto e = ShadowCache::image(w, h, corner, radius, opacity, 0, 0, 0);
  if (!e) return nullptr;
  pad = e->pad;
  cairo_surface_t* s = copyOf(e->image);
  shadows_[key] = {s, e->pad};
  return s;
}

// Draws a complete frame within the given size. The outer save and restore hand the context back
// with the caller's clip and source.
void CairoPeer::paint(cairo_t* cr, const StageFrame& frame, const StageLayout& layout, StageSize size,
                      const SafeArea& safe) {
  const R::Canvas canvas{size, StagePurpose::projector, safe};
  Painter p{cr, *this, texts_->map, frame, StageTheme(frame.show->branding, frame.look()), canvas.u(), size.width, size.height};
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  p.backdrop();
  // Zones are painted over one another in the order the layout gives, so later ones cover earlier
  // ones. Elements without a case in the switch draw nothing here.
  for (const auto& z : layout.ordered()) {
    if (!R::shows(z, frame, canvas.purpose)) continue;
    const StageRect r = R::zoneRect(z, layout, frame, canvas);
    switch (z.element) {
      case StageElement::slide: p.slide(r, z.style); break;
      case StageElement::captions: p.captions(z, r); break;
      case StageElement::qaRail: p.rail(z, r); break;
      case StageElement::joinQR: p.join(z, r); break;
      case StageElement::poll: p.poll(z, r); break;
      default: break;
    }
  }
  // These come after the zones so that they lie on top, the tally last. An empty box means there
  // is nothing to show.
  if (auto lt = R::lowerThirdBox(frame, layout, canvas)) p.lowerThird(*lt);
  if (auto tb = R::tallyBox(frame, layout, canvas)) p.tally(*tb);
  cairo_restore(cr);
}

}  // namespace qv::bench
