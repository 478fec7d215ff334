/*
 * Draws the slides of an unpacked package as one HTML page 1920 pixels wide, with each slide in
 * its own section below the one before. For each part, document() has slide() gather layout,
 * master, theme and colour map into a context and then emit the background, master, layout and
 * slide shapes, so later markup lies on top. Parsed documents and relationships stay cached in the
 * object, and the nodes passed between methods point into them. Findings such as missing fonts
 * become warnings after the last slide.
 */
#include "Slides/PPTXRenderer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

#include <fontconfig/fontconfig.h>

#include "Shared/Foundation/Text.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXFormat.h"

namespace qv {

namespace {

using X = PPTXReader;

bool endsWithPPTXRenderer(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Font names fontconfig knows (families, full and PostScript names), lower-cased; read once.
const std::set<std::string>& systemFontNames() {
  // C++ builds a local static once, even when several threads arrive together. Fonts installed
  // later in the process's life aren't noticed.
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    // If fontconfig can't start, the set stays empty and every family counts as not installed.
    if (!FcInit()) return out;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, os);
    if (set) {
      for (int i = 0; i < set->nfont; ++i)
        for (const char* object : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
          FcChar8* value = nullptr;
          // One font can have several names of a kind, for example one per language, so n rises
          // until fontconfig finds no more. The string belongs to the pattern, so it is copied
          // into the set before the font set is destroyed.
          for (int n = 0; FcPatternGetString(set->fonts[i], object, n, &value) == FcResultMatch; ++n)
            out.insert(asciiLowercased(reinterpret_cast<const char*>(value)));
        }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    return out;
  }();
  return names;
}

// Guards the map below, which all renderers in the process share; installed() holds it for the
// lookup and the insertion.
std::mutex fontLock;
std::map<std::string, bool>& fontCache() {
  static std::map<std::string, bool> cache;
  return cache;
}

}  // namespace

PPTXRenderer::PPTXRenderer(std::filesystem::path extracted) : root_(std::move(extracted)) {
  pugi::xml_node pres;
  try {
    pres = load("ppt/presentation.xml");
  } catch (const std::exception&) {
    throw IngestError("This doesn't look like a PowerPoint (.pptx) file.");
  }
  if (!pres) throw IngestError("This doesn't look like a PowerPoint (.pptx) file.");
  if (pugi::xml_node sz = X::firstDescendant(pres, "sldSz")) {
    if (auto v = X::number(sz.attribute("cx").value())) cx_ = *v;
    if (auto v = X::number(sz.attribute("cy").value())) cy_ = *v;
  }
  // A width of zero or less can't scale anything: such a package draws as the default size.
  if (!(cx_ > 0) || !std::isfinite(cx_)) cx_ = 12192000, cy_ = 6858000;
  // A bad height alone keeps the package's width, whereas a bad width has already reset both
  // sides.
  if (!(cy_ > 0) || !std::isfinite(cy_)) cy_ = 6858000;
  // PowerPoint's own slides run from 1 to 56 inches a side; a wilder aspect only serves to
  // make the offscreen page (and its memory) absurdly tall.
  cy_ = std::clamp(cy_, cx_ / 56, cx_ * 56);
  // Pixels per slide unit, computed last because it needs the corrected width. At the default
  // size, 6858000 * 1920 / 12192000 makes the page 1080 pixels high.
  k_ = 1920.0 / cx_;
}

int PPTXRenderer::pageHeight() const { return static_cast<int>(std::lround(cy_ * k_)); }

std::optional<std::string> PPTXRenderer::readFile(const std::string& part) const {
  return X::readUnpacked(root_, part);
}

// Each document is held by pointer in the cache, so nodes returned earlier stay valid as more
// parts are added. A failure throws and isn't cached, so the next call tries again.
pugi::xml_node PPTXRenderer::load(const std::string& part) {
  if (auto it = docs_.find(part); it != docs_.end()) return X::rootElement(*it->second);
  const auto bytes = readFile(part);
  if (!bytes) throw IngestError("Couldn't read " + part + ".");
  auto doc = std::make_unique<pugi::xml_document>();
  if (!X::parse(*doc, *bytes) || !X::rootElement(*doc)) throw IngestError("Couldn't parse " + part + ".");
  const pugi::xml_node root = X::rootElement(*doc);
  docs_.emplace(part, std::move(doc));
  return root;
}

// A missing or malformed relationships file counts as having no relationships, and that empty
// result is cached too.
PPTXReader::Rels PPTXRenderer::rels(const std::string& part) {
  if (auto it = relsCache_.find(part); it != relsCache_.end()) return it->second;
  PPTXReader::Rels out;
  if (const auto bytes = readFile(X::relsPart(part))) {
    pugi::xml_document doc;
    if (X::parse(doc, *bytes)) out = X::readRels(doc);
  }
  relsCache_.emplace(part, out);
  return out;
}

// Takes the first relationship, in id order, whose type ends with the suffix. The required flag
// only decides what a failed load does: it throws when true and gives nothing when false. If no
// relationship fits, the result is empty either way.
std::optional<PPTXRenderer::PartRef> PPTXRenderer::related(const PartRef& from, std::string_view typeSuffix,
                                                           bool required) {
  for (const auto& [id, rel] : rels(from.path)) {
    if (!endsWithPPTXRenderer(rel.type, typeSuffix)) continue;
    const std::string path = X::resolve(rel.target, from.path);
    if (!required) {
      try {
        return PartRef{load(path), path};
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    return PartRef{load(path), path};
  }
  return std::nullopt;
}

// Each step needs the one before: slide, layout, master, theme. A missing link leaves the rest at
// their defaults, but a layout or master that is named and can't be loaded throws, and document()
// then shows a box for that slide. A theme that can't be loaded is tolerated.
PPTXRenderer::Ctx PPTXRenderer::context(const std::string& slidePart) {
  Ctx ctx;
  ctx.slide = PartRef{load(slidePart), slidePart};
  ctx.layout = related(ctx.slide, "/slideLayout", true);
  if (ctx.layout) ctx.master = related(*ctx.layout, "/slideMaster", true);
  std::optional<PartRef> theme;
  if (ctx.master) theme = related(*ctx.master, "/theme", false);
  ctx.theme = Theme(theme ? theme->root : pugi::xml_node{});
  ctx.map = ColorMap(ctx.master ? X::firstChild(ctx.master->root, "clrMap") : pugi::xml_node{});
  // A mapping on the slide replaces the master's as a whole; the two aren't merged.
  if (pugi::xml_node over = X::firstDescendant(ctx.slide.root, "overrideClrMapping")) ctx.map = ColorMap(over);
  ctx.defaultText = X::firstDescendant(load("ppt/presentation.xml"), "defaultTextStyle");
  if (ctx.master) ctx.masterTx = X::firstChild(ctx.master->root, "txStyles");
  return ctx;
}

std::string PPTXRenderer::slide(const std::string& part) {
  const Ctx ctx = context(part);
  std::string out = background(ctx);
  auto tree = [&](const PartRef& ref, bool templates) {
    if (pugi::xml_node spTree = X::firstDescendant(ref.root, "spTree"))
      out += children(spTree, ref.path, ctx, templates, GroupXf{});
  };
  // Slide and layout can each switch off the master's shapes. The layout's own shapes are drawn
  // regardless, and a missing attribute means the master shows.
  const auto hidesMaster = [](pugi::xml_node root) {
    return root && std::string_view(root.attribute("showMasterSp").value()) == "0";
  };
  const bool showMaster = !hidesMaster(ctx.slide.root) && !(ctx.layout && hidesMaster(ctx.layout->root));
  if (ctx.master && showMaster) tree(*ctx.master, true);
  if (ctx.layout) tree(*ctx.layout, true);
  tree(ctx.slide, false);
  return out;
}

std::string PPTXRenderer::document(const std::vector<std::string>& parts) {
  const int h = pageHeight();
  // The policy in the head admits only inline styles and data: images and fonts. Pictures must
  // therefore be embedded in the markup, and no script runs.
  std::string out =
      "<!doctype html><html><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src "
      "'unsafe-inline'; font-src data:\">\n<style>\n"
      "*{box-sizing:border-box}html,body{margin:0;padding:0;background:#fff}\n"
      ".slide{position:absolute;left:0;overflow:hidden;background:#fff;-webkit-font-smoothing:antialiased;font-"
      "kerning:normal}\n"
      ".sp,.pic,.tbl,.ph,svg.geo{position:absolute}\n"
      ".sp{display:flex;flex-direction:column;overflow:visible}\n"
      ".tx{display:flex;flex-direction:column;width:100%;height:100%;overflow:visible}\n"
      ".tx p{margin:0;white-space:pre-wrap;overflow-wrap:break-word}\n"
      ".pic{overflow:hidden}.pic img{position:absolute;display:block}\n"
      ".tbl table{border-collapse:collapse;width:100%;height:100%;table-layout:fixed}\n"
      ".tbl td{vertical-align:top;overflow:hidden}\n"
      ".ph{display:flex;align-items:center;justify-content:center;border:2px dashed "
      "#9aa3ae;color:#6b7480;background:rgba(240,242,245,.8);\n"
      "  font:600 22px -apple-system,Helvetica,sans-serif}\n"
      "</style></head><body>";
  // A slide that fails becomes a labelled box and keeps its place, so the others are still drawn
  // and slide i starts at i * h: with h = 1080 the third begins at 2160.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string inner;
    try {
      inner = slide(parts[i]);
    } catch (const std::exception&) {
      inner = "<div class=\"ph\">Slide " + std::to_string(i + 1) + " couldn't be drawn</div>";
    }
    // The offset is multiplied in 64 bits: at the greatest page height, 1920 * 56 = 107520 pixels,
    // about 20000 slides would exceed a 32-bit int.
    out += "<section class=\"slide\" style=\"top:" + std::to_string(static_cast<std::int64_t>(i) * h) +
           "px;width:1920px;height:" + std::to_string(h) + "px\">" + inner + "</section>";
  }
  out += "</body></html>";
  // Must follow the loop, because drawing the slides is what fills the counts.
  finishWarnings();
  return out;
}

// The nearest background that yields a fill wins: slide, then layout, then master. One that gives
// neither a fill nor a colour doesn't end the search.
std::string PPTXRenderer::background(const Ctx& ctx) {
  std::vector<PartRef> candidates{ctx.slide};
  if (ctx.layout) candidates.push_back(*ctx.layout);
  if (ctx.master) candidates.push_back(*ctx.master);
  for (const PartRef& c : candidates) {
    const pugi::xml_node bg = X::firstDescendant(c.root, "bg");
    if (!bg) continue;
    if (pugi::xml_node bgPr = X::firstChild(bg, "bgPr"))
      if (auto fill = fillCSS(bgPr, c.path, ctx))
        return "<div style=\"position:absolute;inset:0;" + *fill + "\"></div>";
    if (pugi::xml_node bgRef = X::firstChild(bg, "bgRef"))
      if (auto colour = color(bgRef, ctx))
        return "<div style=\"position:absolute;inset:0;background:" + *colour + "\"></div>";
  }
  return {};
}

std::string PPTXRenderer::children(pugi::xml_node tree, const std::string& part, const Ctx& ctx, bool templates,
                                   const GroupXf& xf) {
  std::string out;
  // Groups nest by recursion; a hostile package could nest them deep enough to end the stack.
  if (depth_ >= maxGroupDepth) return out;
  ++depth_;
  // Lowers the depth on every way out, exceptions included. document() carries on after a failed
  // slide, and a depth left too high would cut off groups in the slides that follow.
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth_};
  for (pugi::xml_node c : tree.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = X::localName(c.name());
    if (name == "sp" || name == "cxnSp") {
      // On a layout or master a placeholder is only a pattern for the slide's own shape; drawing
      // it would put its prompt text on the slide.
      if (templates && placeholder(c)) continue;
      out += shape(c, part, ctx, xf);
    } else if (name == "pic") {
      if (templates && placeholder(c)) continue;
      out += picture(c, part, ctx, xf);
    } else if (name == "grpSp") {
      // A group without a transform is left out together with everything in it, since the
      // transform is what places its children.
      const pugi::xml_node xfrm = X::firstChild(X::firstChild(c, "grpSpPr"), "xfrm");
      if (!xfrm) continue;
      out += children(c, part, ctx, templates, xf.group(xfrm));
    } else if (name == "graphicFrame") {
      out += frame(c, ctx, xf);
    } else if (name == "AlternateContent") {
      // Fallback is the content meant for readers that don't know the extension a Choice requires,
      // so it is preferred. The branch isn't a group and keeps the current transform, though it
      // does use up one level of depth.
      pugi::xml_node branch = X::firstChild(c, "Fallback");
      if (!branch) branch = X::firstChild(c, "Choice");
      if (branch) out += children(branch, part, ctx, templates, xf);
    }
  }
  return out;
}

// An absent idx stays empty instead of becoming "0", so inherited() can tell whether matching by
// index is possible.
std::optional<PPTXRenderer::PH> PPTXRenderer::placeholder(pugi::xml_node shape) {
  for (pugi::xml_node nvPr : X::descendants(shape, "nvPr"))
    if (pugi::xml_node ph = X::firstChild(nvPr, "ph")) {
      PH out;
      out.type = ph.attribute("type") ? ph.attribute("type").value() : "body";
      if (ph.attribute("idx")) out.idx = ph.attribute("idx").value();
      return out;
    }
  return std::nullopt;
}

// Finds the shapes a placeholder inherits from, nearest first: the layout's match, then the
// master's. The layout is searched by index before type, since it can hold several placeholders of
// one type. The master is searched by type alone, with related types made equal: a "subTitle" with
// idx 1 takes the layout shape with idx 1 and the master's "body".
std::vector<pugi::xml_node> PPTXRenderer::inherited(const PH& ph, const Ctx& ctx) const {
  const auto normal = [](const std::string& t) -> std::string {
    if (t == "ctrTitle") return "title";
    if (t == "subTitle" || t == "obj") return "body";
    return t;
  };
  const auto find = [&](const std::optional<PartRef>& ref, bool master) -> pugi::xml_node {
    if (!ref) return {};
    const pugi::xml_node tree = X::firstDescendant(ref->root, "spTree");
    if (!tree) return {};
    std::vector<pugi::xml_node> candidates = X::descendants(tree, "sp");
    for (pugi::xml_node p : X::descendants(tree, "pic")) candidates.push_back(p);
    if (!master && ph.idx)
      for (pugi::xml_node c : candidates)
        if (auto cph = placeholder(c); cph && cph->idx == ph.idx) return c;
    const std::string want = master ? normal(ph.type) : ph.type;
    for (pugi::xml_node c : candidates)
      if (auto cph = placeholder(c); cph && (master ? normal(cph->type) : cph->type) == want) return c;
    return {};
  };
  std::vector<pugi::xml_node> out;
  if (pugi::xml_node l = find(ctx.layout, false)) out.push_back(l);
  if (pugi::xml_node m = find(ctx.master, true)) out.push_back(m);
  return out;
}

void PPTXRenderer::finishWarnings() {
  if (!missingFonts_.empty()) {
    std::string names;
    for (const std::string& f : missingFonts_) names += (names.empty() ? "" : ", ") + f;
    warnings_.push_back("Fonts not installed on this computer, replaced: " + names + ".");
  }
  for (const auto& [key, n] : placeholders_) {
    // The plural goes on the noun, not after a trailing qualifier.
    const auto in = key.find(" in ");
    // For n = 2 a key "chart in a group" would become "charts in a group"; a key without " in "
    // just gets an s at its end.
    const std::string noun = n == 1 ? key : in == std::string::npos ? key + "s" : key.substr(0, in) + "s" + key.substr(in);
    warnings_.push_back(std::to_string(n) + " " + noun +
                        " can't be drawn without LibreOffice and " + (n == 1 ? "shows" : "show") +
                        " as a labelled box.");
  }
  if (approximated_ > 0)
    warnings_.push_back(std::to_string(approximated_) + " shape" + (approximated_ == 1 ? " was" : "s were") +
                        " drawn as a plain rectangle (unusual outline).");
}

// Makes text fit for element content. A vertical tab becomes a newline, which the pre-wrap rule
// for paragraphs shows as a line break. Quotes pass unchanged, so the result doesn't suit a quoted
// attribute value.
std::string PPTXRenderer::esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\v': out += '\n'; break;
      default: out += c;
    }
  }
  return out;
}

// Entries are keyed by the spelling given, so "Arial" and "arial" are cached separately with the
// same answer. The first call also reads the system's font list while it holds the lock.
bool PPTXRenderer::installed(const std::string& family) {
  std::lock_guard<std::mutex> lock(fontLock);
  auto& cache = fontCache();
  if (auto it = cache.find(family); it != cache.end()) return it->second;
  const bool found = systemFontNames().count(asciiLowercased(family)) > 0;
  cache.emplace(family, found);
  return found;
}

// The result is the name of an element in the master's txStyles. Ordinary shapes and placeholders
// such as footers or slide numbers share otherStyle.
std::string PPTXRenderer::styleKind(const std::optional<PH>& ph) {
  if (!ph) return "otherStyle";
  if (ph->type == "title" || ph->type == "ctrTitle") return "titleStyle";
  if (ph->type == "body" || ph->type == "subTitle" || ph->type == "obj") return "bodyStyle";
  return "otherStyle";
}

}  // namespace qv
