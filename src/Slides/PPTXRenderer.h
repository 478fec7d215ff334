#pragma once

// Draws an unpacked PowerPoint package without an office application: every slide becomes an
// absolutely positioned 1920-pixel-wide section of one self-contained HTML document (inline
// CSS, SVG outlines and data-URL images, nothing loaded from outside), stacked one below the
// other for the offscreen slide rasteriser. What can't be drawn is left out, boxed or drawn as
// a plain rectangle and counted into one warning per kind.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "Slides/PPTXReader.h"

namespace qv {

class PPTXRenderer {
 public:
  struct PH {
    std::string type;                // "body" when the placeholder names none
    std::optional<std::string> idx;  // compared as text
    bool operator==(const PH&) const = default;
  };

  struct Theme {
    std::map<std::string, std::string> colors;  // slot -> hex digits as stored
    std::string major = "Helvetica Neue";
    std::string minor = "Helvetica Neue";
    explicit Theme(pugi::xml_node root = {});
  };

  struct ColorMap {
    std::map<std::string, std::string> map;  // e.g. bg1 -> lt1
    explicit ColorMap(pugi::xml_node element = {});
  };

  struct PartRef {
    pugi::xml_node root;
    std::string path;
  };

  struct Ctx {
    Theme theme;
    ColorMap map;
    PartRef slide;
    std::optional<PartRef> layout;
    std::optional<PartRef> master;
    pugi::xml_node defaultText;
    pugi::xml_node masterTx;
  };

  struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    double rot = 0;  // clockwise degrees
    bool flipH = false, flipV = false;
  };

  // Maps a shape's own EMU coordinates into slide EMU: (ox + sx * X, oy + sy * Y).
  struct GroupXf {
    double ox = 0, oy = 0, sx = 1, sy = 1;
    GroupXf group(pugi::xml_node xfrm) const;
    Box place(Box b) const;
  };

  struct Stroke {
    std::string color;
    double width = 0;  // pixels
    bool dash = false;
  };
  struct Line {
    std::optional<std::string> css;
    std::optional<Stroke> svg;
  };

  struct TextProps {
    std::optional<double> sz;
    std::optional<bool> b, i, u, caps;
    std::optional<std::string> color, font;
    std::optional<std::string> algn;
    std::optional<double> marL, indent, lnPct, lnPts, spcBef, spcAft;
    std::optional<std::string> bullet, buColor;
    void overlay(const TextProps& other);
  };

  // Opens the package folder; throws IngestError "This doesn't look like a PowerPoint (.pptx)
  // file." when ppt/presentation.xml can't be read or parsed.
  explicit PPTXRenderer(std::filesystem::path extracted);
  PPTXRenderer(const PPTXRenderer&) = delete;
  PPTXRenderer& operator=(const PPTXRenderer&) = delete;

  // The HTML document of the slides, in order; call once (the warnings are filled at its end).
  std::string document(const std::vector<std::string>& parts);

  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::set<std::string>& missingFonts() const { return missingFonts_; }
  double cx() const { return cx_; }
  double cy() const { return cy_; }
  double k() const { return k_; }
  // The slide height in pixels: cy * k rounded half away from zero.
  int pageHeight() const;

  // --- document and slides ---
  PPTXReader::Rels rels(const std::string& part);
  std::string background(const Ctx& ctx);
  std::string children(pugi::xml_node tree, const std::string& part, const Ctx& ctx, bool templates,
                       const GroupXf& xf);
  static std::optional<PH> placeholder(pugi::xml_node shape);
  std::vector<pugi::xml_node> inherited(const PH& ph, const Ctx& ctx) const;
  static std::string esc(std::string_view text);
  static bool installed(const std::string& family);
  static std::string styleKind(const std::optional<PH>& ph);

  // --- theme and colours ---
  std::optional<std::string> color(pugi::xml_node holder, const Ctx& ctx) const;
  struct RGB {
    double r = 0, g = 0, b = 0;
  };
  static std::optional<RGB> hex(const std::optional<std::string>& text);
  std::optional<std::string> fillCSS(pugi::xml_node holder, const std::string& part, const Ctx& ctx);

  // --- shapes, geometry and pictures ---
  static std::optional<Box> box(pugi::xml_node xfrm);
  std::string css(const Box& b) const;
  // Where a shape or picture sits: its placeholder, the layout and master shapes it inherits
  // from, and its box on the slide; none without a frame of its own or inherited.
  struct Placed {
    std::optional<PH> ph;
    std::vector<pugi::xml_node> parents;
    Box box;
  };
  std::optional<Placed> placed(pugi::xml_node element, const Ctx& ctx, const GroupXf& xf) const;
  std::string shape(pugi::xml_node sp, const std::string& part, const Ctx& ctx, const GroupXf& xf);
  std::string picture(pugi::xml_node pic, const std::string& part, const Ctx& ctx, const GroupXf& xf);
  Line lineCSS(pugi::xml_node spPr, pugi::xml_node style, const Ctx& ctx) const;
  std::optional<std::string> geometrySVG(const std::optional<std::string>& geom, pugi::xml_node cust, const Box& b,
                                         const std::optional<std::string>& fill,
                                         const std::optional<Stroke>& line) const;
  std::optional<std::string> customPath(pugi::xml_node cust, double w, double h) const;
  std::optional<std::string> image(pugi::xml_node blip, const std::string& part);

  // --- text ---
  std::string textBody(pugi::xml_node shape, const std::optional<PH>& ph, const std::vector<pugi::xml_node>& parents,
                       const Ctx& ctx, pugi::xml_node fontRef);
  std::string paragraphsHTML(pugi::xml_node txBody, const std::vector<pugi::xml_node>& chain, const std::string& kind,
                             const Ctx& ctx, double scale, double lnReduce,
                             const std::optional<std::string>& fontRefColor, bool ownBulletsOnly);
  TextProps props(pugi::xml_node paragraph, pugi::xml_node run, const Ctx& ctx);
  static pugi::xml_node level(pugi::xml_node style, int n);
  std::string font(const std::string& name, const Ctx& ctx);
  std::optional<std::string> color(const std::string& scheme, const Ctx& ctx) const;
  std::string runCSS(const TextProps& p, double scale) const;

  // --- tables and graphic frames ---
  std::string frame(pugi::xml_node graphicFrame, const Ctx& ctx, const GroupXf& xf);
  std::string table(pugi::xml_node tbl, const Box& b, const Ctx& ctx);

  // The context of a slide part (its layout, master, theme, colour map and text styles);
  // throws when the slide, layout or master can't be read or parsed.
  Ctx context(const std::string& slidePart);

 private:
  std::string slide(const std::string& part);
  pugi::xml_node load(const std::string& part);  // throws
  std::optional<std::string> readFile(const std::string& part) const;
  std::optional<PartRef> related(const PartRef& from, std::string_view typeSuffix, bool required);
  void finishWarnings();

  std::filesystem::path root_;
  std::vector<std::string> warnings_;
  std::set<std::string> missingFonts_;
  std::int64_t approximated_ = 0;
  std::map<std::string, std::int64_t> placeholders_;
  std::map<std::string, std::unique_ptr<pugi::xml_document>> docs_;
  std::map<std::string, PPTXReader::Rels> relsCache_;
  std::map<std::string, std::string> imageCache_;
  double cx_ = 12192000, cy_ = 6858000, k_ = 1920.0 / 12192000;
  int depth_ = 0;

 public:
  static constexpr int maxGroupDepth = 64;  // nested groups and alternate content drawn at most this deep
};

}  // namespace qv
