/*
 * Turns the parts of an unpacked presentation into structured slides. The constructor reads the
 * presentation part once, for the slide size and a map from slide part to section name, and
 * slide() relies on both for each part it is given. slide() loads the relationships and click
 * builds first, walks the shape tree recursively into a single State, then reorders the blocks and
 * judges whether they can carry the slide. It leaves the object unchanged; its side effect is the
 * picture files written under the caller's folder. The static helpers read one element or part
 * each and keep nothing between calls.
 */
#include "Slides/PPTXStructure.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "Shared/Foundation/Text.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXReader.h"
#include "Slides/PPTXRenderer.h"
#include "Slides/StructuredMapping.h"

namespace qv {

namespace {

using X = PPTXReader;

// True only when the part was read, parsed and has a root element, so callers can go straight to
// the root.
bool parsePart(pugi::xml_document& doc, const std::filesystem::path& root, const std::string& part) {
  const auto bytes = X::readUnpacked(root, part);
  return bytes && X::parse(doc, *bytes) && X::rootElement(doc);
}

// Looks for the dot in the last path segment only: "ppt/media/Image1.PNG" gives "png", while a dot
// in a folder name is ignored and "ppt/media.v2/image" gives an empty string.
std::string lowerExtensionPPTXStructure(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return asciiLowercased(base.substr(dot + 1));
}

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "é" is the two
// bytes C3 A9 and counts as 1.
std::int64_t characters(std::string_view s) {
  std::int64_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gathers what the walk finds. The flags each change in one direction only, so the order of shapes
// on the slide can't alter the verdict drawn from them.
struct State {
  std::string title;
  std::int64_t bodyChars = 0;
  StructuredSlide slide;
  // Cleared by a body text shape or a table; titles, subtitles and pictures leave it set.
  bool coverCandidate = true;
  bool picture = false;
  // Set by a graphic frame whose data holds no table.
  bool drawing = false;
  std::map<std::string, std::string> rels;
  std::map<std::string, std::int64_t> builds;
  std::string part;
  std::filesystem::path folder;
};

}  // namespace

PPTXStructure::PPTXStructure(std::filesystem::path extracted) : root_(std::move(extracted)) {
  pugi::xml_document pres;
  if (!parsePart(pres, root_, "ppt/presentation.xml")) throw IngestError("This doesn't look like a PowerPoint (.pptx) file.");
  const pugi::xml_node root = X::rootElement(pres);
  // A dimension that is absent or isn't a number keeps the class default, so picture areas always
  // have a slide size to be measured against.
  if (pugi::xml_node sz = X::firstDescendant(root, "sldSz")) {
    if (auto v = X::number(sz.attribute("cx").value())) cx_ = *v;
    if (auto v = X::number(sz.attribute("cy").value())) cy_ = *v;
  }
  const auto presRels = rels(root_, "ppt/presentation.xml");
  std::map<std::string, std::string> byIdentity;
  // The search also reaches the sldId entries inside sections. Those carry no relationship
  // reference and drop out at the check below.
  for (pugi::xml_node sldId : X::descendants(root, "sldId")) {
    const pugi::xml_attribute id = sldId.attribute("id");
    pugi::xml_attribute ref;
    // A slide entry has two attributes with the local name "id": the plain one (id="256") and a
    // prefixed one (r:id="rId2"). Comparing the full name as well tells them apart whatever the
    // prefix is.
    for (pugi::xml_attribute a : sldId.attributes())
      if (X::localName(a.name()) == "id" && std::string_view(a.name()) != "id") {
        ref = a;
        break;
      }
    if (!id || !ref) continue;
    auto it = presRels.find(ref.value());
    if (it == presRels.end()) continue;
    // Resolved here because sections_ is looked up with the part string given to slide(), not with
    // the target as the relationship writes it.
    byIdentity[id.value()] = X::resolve(it->second, "ppt/presentation.xml");
  }
  for (pugi::xml_node section : X::descendants(root, "section")) {
    const std::string name = section.attribute("name").value();
    // Section entries name slides by the plain id. Unknown ids are ignored, and a slide listed in
    // two sections takes the later name.
    for (pugi::xml_node sldId : X::descendants(section, "sldId"))
      if (auto it = byIdentity.find(sldId.attribute("id").value()); it != byIdentity.end())
        sections_[it->second] = name;
  }
}

// Needs both an offset and an extent, otherwise there is no box; a coordinate that isn't a number
// becomes 0 instead. Values stay in the file's own units, the same as cx_ and cy_.
std::optional<PPTXStructure::Box> PPTXStructure::box(pugi::xml_node element) {
  const pugi::xml_node xfrm = X::firstDescendant(element, "xfrm");
  const pugi::xml_node off = X::firstChild(xfrm, "off"), ext = X::firstChild(xfrm, "ext");
  if (!xfrm || !off || !ext) return std::nullopt;
  const auto n = [](pugi::xml_node e, const char* a) { return X::number(e.attribute(a).value()).value_or(0); };
  return Box{n(off, "x"), n(off, "y"), n(ext, "cx"), n(ext, "cy")};
}

// Reads only what the paragraphs themselves state; nothing is inherited from layouts or masters,
// so an unset bullet means "not stated here".
std::vector<PPTXStructure::Para> PPTXStructure::paragraphs(pugi::xml_node txBody) {
  std::vector<Para> out;
  for (pugi::xml_node p : X::children(txBody, "p")) {
    const pugi::xml_node pPr = X::firstChild(p, "pPr");
    RichText text;
    for (pugi::xml_node c : p.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view name = X::localName(c.name());
      if (name == "r" || name == "fld") {
        const std::string t = X::textContent(X::firstChild(c, "t"));
        if (t.empty()) continue;
        const pugi::xml_node rPr = X::firstChild(c, "rPr");
        std::optional<bool> bold, italic;
        // Only formatting that is switched on is recorded, so a run with b="0" compares equal to a
        // run without the attribute.
        if (std::string_view(rPr.attribute("b").value()) == "1") bold = true;
        if (std::string_view(rPr.attribute("i").value()) == "1") italic = true;
        // Files often split a sentence into several runs with the same look. "Hel" and "lo", both
        // bold, become one bold run "Hello".
        if (!text.runs.empty() && text.runs.back().bold == bold && text.runs.back().italic == italic)
          text.runs.back().text += t;
        else
          text.runs.push_back(RichText::Run{t, bold, italic, std::nullopt, std::nullopt});
      } else if (name == "br") {
        // A break joins the run before it; a break ahead of any text has no run to join and is
        // dropped.
        if (!text.runs.empty()) text.runs.back().text += "\n";
      }
    }
    text = StructuredMapping::trim(text);
    // Blank paragraphs disappear, so positions in the result need not match the p elements.
    if (text.runs.empty()) continue;
    Para para;
    para.text = std::move(text);
    if (pPr) {
      if (X::firstChild(pPr, "buChar") || X::firstChild(pPr, "buAutoNum"))
        para.bullet = true;
      else if (X::firstChild(pPr, "buNone"))
        para.bullet = false;
      const std::string_view lvl = pPr.attribute("lvl") ? pPr.attribute("lvl").value() : "0";
      std::string_view digits = lvl;
      // from_chars doesn't accept a leading plus sign, so it is removed first.
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      std::int64_t v = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      // The whole text has to be consumed: "+2" gives 2, while "2x", an empty value or an overflow
      // gives level 0.
      para.level = r.ec == std::errc() && r.ptr == digits.data() + digits.size() && !digits.empty() ? v : 0;
      para.numbered = static_cast<bool>(X::firstChild(pPr, "buAutoNum"));
    }
    out.push_back(std::move(para));
  }
  return out;
}

// A missing or unreadable relationships part yields an empty map, not an error, so a slide without
// one still gets its text. If an id repeats, the last target wins.
std::map<std::string, std::string> PPTXStructure::rels(const std::filesystem::path& root, const std::string& part) {
  std::map<std::string, std::string> out;
  pugi::xml_document doc;
  if (!parsePart(doc, root, X::relsPart(part))) return out;
  for (pugi::xml_node r : X::descendants(X::rootElement(doc), "Relationship")) {
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    if (!r.attribute("Id") || !r.attribute("Target")) continue;
    out[r.attribute("Id").value()] = r.attribute("Target").value();
  }
  return out;
}

// Each par directly under the main sequence's child list counts as one click, including those that
// bring nothing in. If shape 5 first enters in the third par, the map holds "5" -> 3.
std::map<std::string, std::int64_t> PPTXStructure::clickBuilds(pugi::xml_node slideRoot) {
  std::map<std::string, std::int64_t> out;
  const pugi::xml_node timing = X::firstDescendant(slideRoot, "timing");
  if (!timing) return out;
  pugi::xml_node main;
  for (pugi::xml_node cTn : X::descendants(timing, "cTn"))
    if (std::string_view(cTn.attribute("nodeType").value()) == "mainSeq") {
      main = cTn;
      break;
    }
  const pugi::xml_node list = X::firstChild(main, "childTnLst");
  if (!list) return out;
  std::int64_t click = 0;
  for (pugi::xml_node par : X::children(list, "par")) {
    ++click;
    for (pugi::xml_node cTn : X::descendants(par, "cTn")) {
      if (std::string_view(cTn.attribute("presetClass").value()) != "entr") continue;
      // emplace keeps an existing entry, so a shape that enters twice stays on its earlier click.
      for (pugi::xml_node tgt : X::descendants(cTn, "spTgt"))
        if (tgt.attribute("spid")) out.emplace(tgt.attribute("spid").value(), click);
    }
  }
  return out;
}

PPTXStructure::Result PPTXStructure::slide(const std::string& part, const std::filesystem::path& folder) const {
  pugi::xml_document doc;
  const auto bytes = X::readUnpacked(root_, part);
  if (!bytes) throw IngestError("Couldn't read " + part + ".");
  if (!X::parse(doc, *bytes)) throw IngestError("Couldn't parse " + part + ".");
  const pugi::xml_node root = X::rootElement(doc);
  const pugi::xml_node spTree = X::firstDescendant(root, "spTree");
  // A part that parses but has no shape tree is reported through the reason, with confident left
  // false, and doesn't throw.
  if (!root || !spTree) {
    Result r;
    r.reason = "Couldn't read this slide's text";
    return r;
  }
  State st;
  st.rels = rels(root_, part);
  st.builds = clickBuilds(root);
  st.part = part;
  st.folder = folder;
  // These are names PowerPoint gives by itself, so they would say nothing as a kicker.
  if (auto it = sections_.find(part); it != sections_.end() && it->second != "Default Section" &&
                                      it->second != "Untitled Section")
    st.slide.kicker = it->second;

  // Nested groups are walked by recursion: at most as deep as the renderer draws them.
  const auto walk = [&](auto&& self, pugi::xml_node container, int depth) -> void {
    if (depth >= PPTXRenderer::maxGroupDepth) return;
    for (pugi::xml_node e : container.children()) {
      if (e.type() != pugi::node_element) continue;
      const pugi::xml_node cNvPr = X::firstDescendant(e, "cNvPr");
      const std::string identity = cNvPr.attribute("id") ? cNvPr.attribute("id").value() : "";
      // Stays 0 for a shape without an id or without an entrance effect; clicks are counted from
      // 1.
      std::int64_t build = 0;
      if (auto it = st.builds.find(identity); !identity.empty() && it != st.builds.end()) build = it->second;
      const std::string_view name = X::localName(e.name());
      if (name == "sp") {
        const auto ph = PPTXRenderer::placeholder(e);
        const pugi::xml_node txBody = X::firstChild(e, "txBody");
        if (!txBody) continue;
        const std::vector<Para> paras = paragraphs(txBody);
        std::string text;
        // The joined text serves the title, the emptiness test and the character count; a block
        // keeps its paragraphs separate.
        for (std::size_t i = 0; i < paras.size(); ++i) text += (i ? " " : "") + paras[i].text.plain();
        text = trimmedWhitespaceAndNewlines(text);
        if (text.empty()) continue;
        const std::string type = ph ? ph->type : "";
        if (type == "title" || type == "ctrTitle") {
          // Several title shapes are joined with a space in tree order.
          st.title = st.title.empty() ? text : st.title + " " + text;
          continue;
        }
        // Dates, footers, slide numbers and headers are left out before anything is counted, so a
        // slide holding nothing else still counts as having no text.
        if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") continue;
        SlideBlock block;
        block.build = build;
        for (const Para& p : paras) block.paragraphs.push_back(p.text);
        st.bodyChars += characters(text);
        // Handled before coverCandidate is cleared, so a title with a subtitle can still be a
        // cover.
        if (type == "subTitle") {
          block.kind = SlideBlock::Kind::text;
          st.slide.blocks.push_back(std::move(block));
          continue;
        }
        st.coverCandidate = false;
        const bool explicitBullet =
            std::any_of(paras.begin(), paras.end(), [](const Para& p) { return p.bullet == std::optional<bool>(true); });
        // A placeholder can inherit its bullets from the layout, so two paragraphs are enough
        // there. A free text box must state a bullet on at least one of them, or it stays plain
        // text.
        if (paras.size() >= 2 && (ph || explicitBullet)) {
          block.kind = SlideBlock::Kind::list;
          // Levels are stored only if some paragraph is indented, and then for all of them, so
          // that they line up with block.paragraphs.
          if (std::any_of(paras.begin(), paras.end(), [](const Para& p) { return p.level >= 1; })) {
            std::vector<std::int64_t> levels;
            for (const Para& p : paras) levels.push_back(p.level);
            block.levels = levels;
          }
          // One auto-numbered paragraph is enough to make the whole list ordered.
          block.ordered = std::any_of(paras.begin(), paras.end(), [](const Para& p) { return p.numbered; });
        } else {
          block.kind = SlideBlock::Kind::text;
        }
        st.slide.blocks.push_back(std::move(block));
      } else if (name == "pic") {
        const pugi::xml_node blip = X::firstDescendant(e, "blip");
        const pugi::xml_attribute embed = X::attributeByLocalName(blip, "embed");
        if (!blip || !embed) continue;
        auto rel = st.rels.find(embed.value());
        if (rel == st.rels.end()) continue;
        const std::string source = X::resolve(rel->second, part);
        const std::string ext = lowerExtensionPPTXStructure(source);
        if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif") continue;
        const auto b = box(e);
        if (!b) continue;
        const double area = b->cx * b->cy, slideArea = cx_ * cy_;
        // Set before the file is copied, so it holds even if the copy fails. On a 12192000 by
        // 6858000 slide, a picture of 9144000 by 6858000 covers 75% and sets it.
        if (area > 0.6 * slideArea) st.picture = true;
        // Small pictures such as logos are dropped: 1219200 by 685800 on that slide is 1%. The
        // negated form also drops an area that isn't a number.
        if (!(area > 0.04 * slideArea)) continue;
        const auto slash = part.rfind('/');
        const std::string base =
            erasedAll(slash == std::string::npos ? part : part.substr(slash + 1), ".xml");
        // The identity names a file: only digits count, anything else is "0".
        const std::string id = allDigits(identity) ? identity : "0";
        // Shape 7 of slide3.xml gives "media/pptx-slide3-7.png". The slide name keeps equal shape
        // ids on different slides apart, and the same relative path goes into the block.
        const std::string name = "media/pptx-" + base + "-" + id + "." + ext;
        std::error_code ec;
        // Errors go to ec and don't throw; a folder that couldn't be made shows up as a failed
        // write below, which costs the picture and not the slide.
        std::filesystem::create_directories(folder / "media", ec);
        const std::filesystem::path target = folder / name;
        // Clears whatever stands at the path, even a directory, before the source is read, so an
        // unreadable picture doesn't leave an earlier copy in place.
        std::filesystem::remove_all(target, ec);
        const auto picture = X::readUnpacked(root_, source);
        if (!picture) continue;
        {
          std::ofstream out(target, std::ios::binary | std::ios::trunc);
          out.write(picture->data(), static_cast<std::streamsize>(picture->size()));
          if (!out) {
            // Closed before removal because some platforms refuse to delete an open file.
            out.close();
            std::filesystem::remove(target, ec);
            continue;
          }
        }
        SlideBlock block;
        block.kind = SlideBlock::Kind::media;
        block.build = build;
        SlideMediaRef media;
        media.kind = SlideMediaRef::Kind::image;
        media.path = name;
        // The test avoids a division by zero; otherwise the aspect keeps its default.
        if (b->cy > 0) media.aspect = b->cx / b->cy;
        block.media = media;
        st.slide.blocks.push_back(std::move(block));
      } else if (name == "graphicFrame") {
        const pugi::xml_node tbl = X::firstChild(X::firstDescendant(e, "graphicData"), "tbl");
        if (!tbl) {
          st.drawing = true;
          continue;
        }
        std::vector<std::vector<RichText>> rows;
        for (pugi::xml_node tr : X::children(tbl, "tr")) {
          std::vector<RichText> row;
          for (pugi::xml_node tc : X::children(tr, "tc")) {
            // A cell covered by a span to its left is left out, so rows can differ in length.
            if (std::string_view(tc.attribute("hMerge").value()) == "1") continue;
            pugi::xml_node body = X::firstChild(tc, "txBody");
            // A cell without a text body finds no paragraphs this way and still adds an empty
            // cell, which holds its place in the row.
            if (!body) body = tc;
            std::string text;
            const auto paras = paragraphs(body);
            for (std::size_t i = 0; i < paras.size(); ++i) text += (i ? "\n" : "") + paras[i].text.plain();
            row.push_back(RichText{{RichText::Run{text, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}});
          }
          rows.push_back(std::move(row));
        }
        if (rows.empty()) continue;
        SlideBlock block;
        block.kind = SlideBlock::Kind::table;
        block.build = build;
        block.rows = std::move(rows);
        st.slide.blocks.push_back(std::move(block));
        st.coverCandidate = false;
      } else if (name == "grpSp") {
        self(self, e, depth + 1);
      } else if (name == "AlternateContent") {
        // Both branches describe the same content, so only one is walked or shapes would appear
        // twice. The fallback comes first because it is the form meant for readers without the
        // newer features.
        pugi::xml_node branch = X::firstChild(e, "Fallback");
        if (!branch) branch = X::firstChild(e, "Choice");
        // Counts as a level too, so groups nested through alternatives meet the same depth limit.
        if (branch) self(self, branch, depth + 1);
      }
    }
  };
  walk(walk, spTree, 0);

  Result result;
  // Two passes put the media after all other blocks while each set keeps its tree order.
  std::vector<SlideBlock> ordered;
  for (const SlideBlock& b : st.slide.blocks)
    if (b.kind != SlideBlock::Kind::media) ordered.push_back(b);
  for (const SlideBlock& b : st.slide.blocks)
    if (b.kind == SlideBlock::Kind::media) ordered.push_back(b);
  result.slide.kicker = st.slide.kicker;
  result.slide.title = st.title;
  result.slide.blocks = std::move(ordered);
  // Subtitle text counts as body text here; with neither that nor a title the slide is never
  // confident.
  if (st.title.empty() && st.bodyChars == 0) {
    result.reason = "Picture slide: no text to restyle";
  } else {
    // With coverCandidate still set, the remaining text blocks can only be subtitles. A title with
    // no blocks at all passes too, while a copied picture rules the cover out.
    result.slide.cover = !st.title.empty() && st.coverCandidate &&
                         std::all_of(result.slide.blocks.begin(), result.slide.blocks.end(),
                                     [](const SlideBlock& b) { return b.kind == SlideBlock::Kind::text; });
    // A large picture outranks a drawing as the reason, and confident is set only if neither was
    // found.
    if (st.picture)
      result.reason = "Picture slide: the picture carries the slide";
    else if (st.drawing)
      result.reason = "Chart or diagram: its meaning is in the drawing";
    else
      result.confident = true;
  }
  // advTm is in milliseconds: 5000 becomes 5 seconds. Missing, zero or negative values leave the
  // advance unset.
  if (pugi::xml_node transition = X::firstDescendant(root, "transition"))
    if (auto ms = X::number(transition.attribute("advTm").value()); ms && *ms / 1000 > 0) result.advanceSeconds = *ms / 1000;
  return result;
}

}  // namespace qv
