/*
 * Turns a PowerPoint package into slide records by following relationship ids from the
 * presentation to its slides, and from each slide to its notes and videos. Construction stores the
 * entry names and refuses a package without the presentation part; slides() then pulls bytes
 * through the stored read function and parses each part as it needs it. The static helpers keep no
 * state: they walk XML trees, compare names without their prefix and resolve part names. A pugixml
 * node is only a handle, so a document must outlive the nodes taken from it.
 */
#include "Slides/PPTXReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "Shared/Foundation/Text.h"
#include "Slides/IngestError.h"
#include "Slides/Zip.h"

namespace qv {

namespace {

const char* const notPowerPoint = "This doesn't look like a PowerPoint (.pptx) file.";

// Looks at the last path segment only, so a dot in a folder name doesn't count:
// "ppt/media/Clip.MP4" gives "mp4", "a.b/clip" gives nothing. A name whose only dot comes first,
// such as ".mp4", has no extension either.
std::string lowerExtension(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return asciiLowercased(base.substr(dot + 1));
}

// Collects saved XML in memory. pugixml may hand over the output in several chunks, so write must
// append.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// The namespace URI a prefix stands for at node, looked up through its ancestors.
std::string namespaceOf(pugi::xml_node node, std::string_view prefix) {
  const std::string attr = "xmlns:" + std::string(prefix);
  // Going outwards from the node itself lets the nearest declaration win, as XML scoping requires.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return {};
}

// The r:id of a slide id: the attribute "id" in the relationships namespace, else "r:id".
std::string relationshipId(pugi::xml_node sldId) {
  // A sldId carries a plain "id" as well, which has no prefix and is skipped here. The
  // relationship id's prefix is the file's own choice, so the namespace it stands for decides, not
  // its spelling.
  for (pugi::xml_attribute a : sldId.attributes()) {
    const std::string_view name = a.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
    if (namespaceOf(sldId, name.substr(0, colon)).ends_with("/officeDocument/2006/relationships"))
      return a.value();
  }
  if (pugi::xml_attribute a = sldId.attribute("r:id")) return a.value();
  return {};
}

// Accepts "ppt/slides/slide12.xml" but not "ppt/slides/slide.xml". The size check must come first:
// it keeps the length subtraction from wrapping and guarantees at least one character, since
// all_of is true for an empty range.
bool isSlidePartName(std::string_view name) {
  constexpr std::string_view prefix = "ppt/slides/slide", suffix = ".xml";
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      !name.ends_with(suffix))
    return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the rectangle of the first picture that refers to the relationship id, as fractions of
// the slide size: x = 3048000 on a slide 12192000 wide gives 0.25. If that picture's position is
// missing or unreadable the result is empty, and later pictures aren't tried.
std::optional<NormalizedRect> videoRect(const pugi::xml_document& doc, const std::string& rid, double w, double h) {
  for (pugi::xml_node pic : PPTXReader::descendants(doc, "pic")) {
    bool match = false;
    // The reference can sit in different elements, as a link or an embed and under different
    // prefixes, so each kind is searched by local name.
    for (const char* kind : {"videoFile", "media", "quickTimeFile"}) {
      for (pugi::xml_node ref : PPTXReader::descendants(pic, kind))
        for (pugi::xml_attribute a : ref.attributes()) {
          const std::string_view local = PPTXReader::localName(a.name());
          if ((local == "link" || local == "embed") && rid == a.value()) match = true;
        }
    }
    if (!match) continue;
    pugi::xml_node off, ext;
    for (pugi::xml_node xfrm : PPTXReader::descendants(pic, "xfrm")) {
      if (!off) off = PPTXReader::firstChild(xfrm, "off");
      if (!ext) ext = PPTXReader::firstChild(xfrm, "ext");
    }
    if (!off || !ext) return std::nullopt;
    const auto x = PPTXReader::number(off.attribute("x").value());
    const auto y = PPTXReader::number(off.attribute("y").value());
    const auto cx = PPTXReader::number(ext.attribute("cx").value());
    const auto cy = PPTXReader::number(ext.attribute("cy").value());
    if (!x || !y || !cx || !cy || !off.attribute("x") || !off.attribute("y") || !ext.attribute("cx") ||
        !ext.attribute("cy"))
      return std::nullopt;
    if (!(w > 0 && h > 0)) return std::nullopt;
    return NormalizedRect{*x / w, *y / h, *cx / w, *cy / h};
  }
  return std::nullopt;
}

}  // namespace

PPTXReader::PPTXReader(std::filesystem::path archive, std::vector<std::string> entries, ReadEntry read)
    : archive_(std::move(archive)), entries_(std::move(entries)), read_(std::move(read)) {
  // The set serves the lookups in has(); the vector keeps the order in which the entries were
  // given.
  entrySet_.insert(entries_.begin(), entries_.end());
  if (!has("ppt/presentation.xml")) throw IngestError(notPowerPoint);
}

// The lambda captures its own copy of the path, so the stored reader doesn't depend on the
// caller's argument staying alive.
PPTXReader::PPTXReader(const std::filesystem::path& archive)
    : PPTXReader(archive, Zip::list(archive), [archive](const std::string& entry) { return Zip::read(archive, entry); }) {}

const std::set<std::string>& PPTXReader::videoExtensions() {
  static const std::set<std::string> e = {"mp4", "mov", "m4v"};
  return e;
}

// Goes by entry names alone, so videos that no slide refers to are listed too. rfind with position
// 0 can match only at the start, which makes it a prefix test.
std::vector<std::string> PPTXReader::mediaVideos() const {
  std::vector<std::string> out;
  for (const std::string& e : entries_)
    if (e.rfind("ppt/media/", 0) == 0 && videoExtensions().count(lowerExtension(e))) out.push_back(e);
  std::sort(out.begin(), out.end());
  return out;
}

void PPTXReader::load(pugi::xml_document& doc, const std::string& part) const {
  const std::string bytes = read_(part);
  if (!parse(doc, bytes))
    throw IngestError("The part " + part + " of " + archive_.filename().string() + " isn't well-formed XML.");
}

// A part without a relationships entry simply has none, so the map is empty; an entry that exists
// but isn't well-formed throws through load().
PPTXReader::Rels PPTXReader::rels(const std::string& part) const {
  const std::string name = relsPart(part);
  if (!has(name)) return {};
  pugi::xml_document doc;
  load(doc, name);
  return readRels(doc);
}

std::vector<PPTXReader::SlideInfo> PPTXReader::slides() const {
  pugi::xml_document pres;
  load(pres, "ppt/presentation.xml");
  const Rels presRels = rels("ppt/presentation.xml");

  // The default is a 16:9 slide in the format's own length units. Each side is replaced
  // separately, and only by a readable number.
  double w = 12192000, h = 6858000;
  if (pugi::xml_node sz = firstDescendant(pres, "sldSz")) {
    if (auto v = number(sz.attribute("cx").value()); v && sz.attribute("cx")) w = *v;
    if (auto v = number(sz.attribute("cy").value()); v && sz.attribute("cy")) h = *v;
  }

  // Show order comes from the presentation's id list, not from file names, so slide7.xml can be
  // first. Ids that lead to no relationship are skipped.
  std::vector<std::string> parts;
  for (pugi::xml_node list : descendants(pres, "sldIdLst"))
    for (pugi::xml_node id : children(list, "sldId")) {
      const std::string rid = relationshipId(id);
      if (rid.empty()) continue;
      auto it = presRels.find(rid);
      if (it == presRels.end()) continue;
      parts.push_back(resolve(it->second.target, "ppt/presentation.xml"));
    }
  // Without a usable id list, the slide parts are taken from the entry names and sorted by number,
  // because text order would put slide10.xml before slide2.xml.
  if (parts.empty()) {
    for (const std::string& e : entries_)
      if (isSlidePartName(e)) parts.push_back(e);
    std::stable_sort(parts.begin(), parts.end(),
                     [](const std::string& a, const std::string& b) { return num(a) < num(b); });
  }

  std::vector<SlideInfo> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SlideInfo info;
    info.index = static_cast<std::int64_t>(i) + 1;
    info.part = parts[i];
    pugi::xml_document doc;
    load(doc, info.part);
    const pugi::xml_node root = rootElement(doc);
    info.hidden = std::string_view(root.attribute("show").value()) == "0" && root.attribute("show");
    const Rels slideRels = rels(info.part);
    // The first notes relationship decides, and the break ends the search even if its part is
    // absent; the notes then stay empty and the slide is still read.
    for (const auto& [id, rel] : slideRels) {
      if (!rel.type.ends_with("/notesSlide")) continue;
      const std::string notesPart = resolve(rel.target, info.part);
      if (has(notesPart)) {
        pugi::xml_document notes;
        load(notes, notesPart);
        info.notes = notesText(notes);
      }
      break;
    }
    // A slide can reach one video file through both a video and a media relationship. Keeping the
    // entries already seen yields one Video per file, with the rectangle looked up by the first
    // id.
    std::set<std::string> seen;
    for (const auto& [id, rel] : slideRels) {  // std::map: ids in plain text order
      if (rel.external) continue;
      if (!rel.type.ends_with("/video") && !rel.type.ends_with("/media")) continue;
      const std::string entry = resolve(rel.target, info.part);
      if (!videoExtensions().count(lowerExtension(entry))) continue;
      if (!seen.insert(entry).second) continue;
      info.videos.push_back(Video{entry, videoRect(doc, id, w, h)});
    }
    std::string joined;
    for (const std::string& p : paragraphs(root ? root : doc.root())) {
      if (!joined.empty()) joined += '\n';
      joined += p;
    }
    info.text = joined;
    info.title = titleText(doc);
    // The marker is an attribute value deep in the timing tree, so the slide is written back out
    // as text and searched as a whole.
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw);
    info.hasBuilds = writer.out.find("clickEffect") != std::string::npos;
    out.push_back(std::move(info));
  }
  return out;
}

// --- XML helpers ---

std::string_view PPTXReader::localName(const char* qualified) {
  const std::string_view name = qualified;
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// Visits the nodes below `node` in document order until `visit` returns false. Iterative:
// deep hostile documents must not exhaust the stack.
template <class Visit>
void walkBelow(pugi::xml_node node, Visit visit) {
  // Depth first without recursion: parent links take the place of a stack. The start node itself
  // is never visited.
  if (!node) return;
  pugi::xml_node cur = node.first_child();
  while (cur) {
    if (!visit(cur)) return;
    // Going down before sideways gives document order: a node, then everything below it, then its
    // next sibling.
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != node && !cur.next_sibling()) cur = cur.parent();
    // Back at the start node the subtree is done; going on would run into that node's own
    // siblings.
    if (!cur || cur == node) break;
    cur = cur.next_sibling();
  }
}

}  // namespace

// Matches nested inside other matches are listed too, since the walk continues below each one.
std::vector<pugi::xml_node> PPTXReader::descendants(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  walkBelow(node, [&](pugi::xml_node n) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) out.push_back(n);
    return true;
  });
  return out;
}

pugi::xml_node PPTXReader::firstDescendant(pugi::xml_node node, std::string_view name) {
  pugi::xml_node found;
  walkBelow(node, [&](pugi::xml_node n) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) found = n;
    return !found;
  });
  return found;
}

std::vector<pugi::xml_node> PPTXReader::children(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && localName(c.name()) == name) out.push_back(c);
  return out;
}

// Given an empty node this returns an empty node, so calls can be nested without a check between
// them.
pugi::xml_node PPTXReader::firstChild(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

pugi::xml_attribute PPTXReader::attributeByLocalName(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes())
    if (localName(a.name()) == name) return a;
  return {};
}

std::string PPTXReader::textContent(pugi::xml_node node) {
  std::string out;
  if (!node) return out;
  // A text node has nothing below it, so the walk would find no text; its own value is the answer.
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  walkBelow(node, [&](pugi::xml_node n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    return true;
  });
  return out;
}

// Without the whitespace flag a run holding only a space would vanish, and "Hello", " ", "world"
// would read "Helloworld".
bool PPTXReader::parse(pugi::xml_document& doc, std::string_view bytes) {
  // pugixml never reads a DTD and expands only the predefined entities and character
  // references, so entity bombs stay literal text.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  // load_buffer works on its own copy, so the tree stays valid after the caller's bytes are gone.
  return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8));
}

pugi::xml_node PPTXReader::rootElement(const pugi::xml_document& doc) { return doc.document_element(); }

// Builds the name on a stack of segments. "../media/a.mp4" from "ppt/slides/slide1.xml" starts
// with ppt and slides, ".." removes slides, and the result is "ppt/media/a.mp4". The views on the
// stack point into both arguments, which outlive the call.
std::string PPTXReader::resolve(std::string_view target, std::string_view from) {
  std::vector<std::string_view> stack;
  auto push = [&](std::string_view path, bool dirsOnly) {
    std::size_t start = 0;
    while (start <= path.size()) {
      auto end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view part = path.substr(start, end - start);
      start = end + 1;
      if (dirsOnly && end == path.size()) break;  // the base's own file name
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!stack.empty()) stack.pop_back();
        continue;
      }
      stack.push_back(part);
    }
  };
  if (!target.empty() && target.front() == '/') {
    push(target.substr(1), false);  // package-absolute, same "." and ".." rules
  } else {
    push(from, true);
    push(target, false);
  }
  std::string out;
  for (std::string_view p : stack) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string PPTXReader::relsPart(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "/_rels/" + std::string(file) + ".rels";
}

PPTXReader::Rels PPTXReader::readRels(const pugi::xml_document& doc) {
  Rels out;
  for (pugi::xml_node r : descendants(doc, "Relationship")) {
    const pugi::xml_attribute id = r.attribute("Id"), target = r.attribute("Target");
    if (!id || !target) continue;
    out[id.value()] = Rel{r.attribute("Type").value(), target.value(),
                          std::string_view(r.attribute("TargetMode").value()) == "External"};
  }
  return out;
}

// Formatting changes split a paragraph into several runs, so their texts are joined first and
// trimmed once: "Hello " and "world" keep their space. Paragraphs left blank are dropped.
std::vector<std::string> PPTXReader::paragraphs(pugi::xml_node node) {
  std::vector<std::string> out;
  for (pugi::xml_node p : descendants(node, "p")) {
    std::string text;
    for (pugi::xml_node t : descendants(p, "t")) text += textContent(t);
    const std::string_view trimmed = trimHorizontalSpace(text);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// Nothing means the shape is no placeholder. One that names no type counts as "body", which is how
// notesText() also finds a notes body without a type.
std::optional<std::string> PPTXReader::placeholderType(pugi::xml_node shape) {
  for (pugi::xml_node nvPr : descendants(shape, "nvPr"))
    if (pugi::xml_node ph = firstChild(nvPr, "ph")) {
      const pugi::xml_attribute type = ph.attribute("type");
      return type ? std::string(type.value()) : std::string("body");
    }
  return std::nullopt;
}

// An empty title placeholder doesn't end the search; the first one with text wins.
std::string PPTXReader::titleText(const pugi::xml_document& doc) {
  for (pugi::xml_node sp : descendants(doc, "sp")) {
    const auto type = placeholderType(sp);
    if (!type || (*type != "title" && *type != "ctrTitle")) continue;
    std::string joined;
    for (const std::string& p : paragraphs(sp)) {
      if (!joined.empty()) joined += ' ';
      joined += p;
    }
    if (!joined.empty()) return joined;
  }
  return {};
}

std::string PPTXReader::notesText(const pugi::xml_document& doc) {
  std::string out;
  for (pugi::xml_node sp : descendants(doc, "sp")) {
    // Shapes that are no placeholder give an empty optional, which never equals "body", so they
    // are left out along with other placeholder types.
    if (placeholderType(sp) != std::optional<std::string>("body")) continue;
    for (const std::string& p : paragraphs(sp)) {
      if (!out.empty()) out += '\n';
      out += p;
    }
  }
  return out;
}

// Joins every digit in the text, wherever it stands: "ppt/slides/slide12.xml" gives 12. No digits,
// or a value too large for 64 bits, gives 0.
std::int64_t PPTXReader::num(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  std::int64_t v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return digits.empty() || r.ec != std::errc() ? 0 : v;
}

std::optional<double> PPTXReader::number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars doesn't accept a leading plus, so it is removed first. It also stops quietly at the
  // first character it can't use, hence the test below that it reached the end: "12pt" is no
  // number.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // "inf" and "nan" parse too, but no length or position in a package is infinite.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::string> PPTXReader::readUnpacked(const std::filesystem::path& root, const std::string& part) {
  if (part.empty() || part.front() == '/') return std::nullopt;
  const std::filesystem::path rel(part);
  // Compared by whole component, so a name like "a..b" passes while "a/../b" doesn't.
  for (const auto& c : rel)
    if (c == "..") return std::nullopt;
  const std::filesystem::path p = root / rel;
  std::error_code ec;
  // symlink_status reports on a link itself rather than its target, so a link isn't a regular file
  // here. Folders and missing files fail the same test, without an exception.
  if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::regular) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error gives nothing rather than a part cut short.
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace qv
