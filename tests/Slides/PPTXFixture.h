/*
 * Builds the XML of a package as plain strings that nest: para() goes into sp(), sp() into
 * slide(), and slide() documents into basic(), which adds the relationships that tie them
 * together. The result is a Package whose public map a test may overwrite or erase from before it
 * calls write() or zip(). Text and attributes are inserted without escaping, so a caller must pass
 * valid XML, or can pass broken XML on purpose.
 */
#pragma once

// Small PowerPoint packages written part by part for tests: a presentation, its slides, one
// layout, one master and a theme, each replaceable, written as a folder or as a zip.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ZipFixture.h"

namespace qv::test::pptx {

// Starts with a space so that it can directly follow an element name, as in "<p:sld" + ns.
inline const std::string ns =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// Has no trailing slash; rels() adds one before the short type name.
inline const std::string relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The type is only the last word, such as "slide" or "theme". The target is relative to the folder
// of the part that owns the relationships, or starts with a slash for the package root.
struct Rel {
  std::string id, type, target;
  bool external = false;
};

// An empty list still gives a well-formed document without relationships, which a test can use to
// cut the links of a part.
inline std::string rels(const std::vector<Rel>& list) {
  std::string out = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Rel& r : list)
    out += "<Relationship Id=\"" + r.id + "\" Type=\"" + relNs + "/" + r.type + "\" Target=\"" + r.target + "\"" +
           (r.external ? " TargetMode=\"External\"" : "") + "/>";
  return out + "</Relationships>";
}

// A shape: optional placeholder (type, idx), optional frame in EMU, paragraphs as raw XML.
inline std::string sp(int id, const std::string& ph, const std::string& xfrm, const std::string& paras,
                      const std::string& spPrExtra = "") {
  // With empty paras the whole text body is left out, which is a different case from a body
  // holding an empty paragraph. The extra properties come after the frame, as the schema orders
  // them.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s" + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" + xfrm + spPrExtra + "</p:spPr>" +
         (paras.empty() ? "" : "<p:txBody><a:bodyPr/><a:lstStyle/>" + paras + "</p:txBody>") + "</p:sp>";
}

inline std::string xfrm(long x, long y, long cx, long cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// Paragraph properties must come before the first run. An entity reference in the text reaches the
// parser as it stands.
inline std::string para(const std::string& text, const std::string& pPr = "") {
  return "<a:p>" + pPr + "<a:r><a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r></a:p>";
}

// The root attributes need a leading space, as in " show=\"0\"". What is passed as after lands
// behind the common slide data, where the format puts the timing. The shape tree itself uses id 1,
// so shapes should start at 2.
inline std::string slide(const std::string& tree, const std::string& rootAttrs = "", const std::string& after = "") {
  return "<?xml version=\"1.0\"?><p:sld" + ns + rootAttrs + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
         "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + tree + "</p:spTree></p:cSld>" + after + "</p:sld>";
}

// Keys are full part names without a leading slash. Assigning to an existing name replaces that
// part.
struct Package {
  std::map<std::string, std::string> parts;

  // Replaces files of the same name but leaves others in the folder, so an erased part stays on
  // disk if the folder is used twice.
  void write(const std::filesystem::path& folder) const {
    for (const auto& [name, data] : parts) {
      const auto p = folder / name;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << data;
    }
  }
  void zip(const std::filesystem::path& file) const {
    std::vector<ZipEntry> entries;
    for (const auto& [name, data] : parts) entries.push_back({name, data, std::nullopt});
    writeZip(file, entries);
  }
};

// A package of the given slide documents (ppt/slides/slideN.xml, in order) on one layout and
// master with the default theme; slide size in EMU.
inline Package basic(const std::vector<std::string>& slides, long cx = 12192000, long cy = 6858000,
                     const std::string& masterTree = "", const std::string& layoutTree = "") {
  Package p;
  std::string ids, presRels;
  std::vector<Rel> pr;
  // The second slide, i = 1, becomes slide2.xml with slide id 257 and relationship rId11. Slide
  // ids start at 256 because the format allows none lower, and relationship ids at 10 to keep rId1
  // free for the master.
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(10 + i) + "\"/>";
    pr.push_back({"rId" + std::to_string(10 + i), "slide", "slides/slide" + n + ".xml"});
    p.parts["ppt/slides/slide" + n + ".xml"] = slides[i];
    // Links each slide to the one layout. A test that assigns this part anew drops the link unless
    // it repeats it.
    p.parts["ppt/slides/_rels/slide" + n + ".xml.rels"] = rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}});
  }
  pr.push_back({"rId1", "slideMaster", "slideMasters/slideMaster1.xml"});
  p.parts["ppt/presentation.xml"] = "<?xml version=\"1.0\"?><p:presentation" + ns + "><p:sldIdLst>" + ids +
                                    "</p:sldIdLst><p:sldSz cx=\"" + std::to_string(cx) + "\" cy=\"" +
                                    std::to_string(cy) + "\"/></p:presentation>";
  p.parts["ppt/_rels/presentation.xml.rels"] = rels(pr);
  p.parts["ppt/slideLayouts/slideLayout1.xml"] =
      "<?xml version=\"1.0\"?><p:sldLayout" + ns + "><p:cSld><p:spTree>" + layoutTree + "</p:spTree></p:cSld></p:sldLayout>";
  p.parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] = rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}});
  // The colour map sends bg1 to lt1 and tx1 to dk1, which the theme below sets to white and black.
  p.parts["ppt/slideMasters/slideMaster1.xml"] =
      "<?xml version=\"1.0\"?><p:sldMaster" + ns + "><p:cSld><p:spTree>" + masterTree +
      "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\"/></p:sldMaster>";
  // Last link of the chain from slide to layout to master to theme; each step is found only
  // through the relationships of the part before it.
  p.parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = rels({{"rId1", "theme", "../theme/theme1.xml"}});
  p.parts["ppt/theme/theme1.xml"] =
      "<?xml version=\"1.0\"?><a:theme" + ns + "><a:themeElements><a:clrScheme name=\"t\"><a:dk1><a:sysClr val=\"windowText\" "
      "lastClr=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"
      "</a:clrScheme><a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"DejaVu Sans\"/></a:majorFont><a:minorFont>"
      "<a:latin typeface=\"DejaVu Sans\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  p.parts["[Content_Types].xml"] = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  return p;
}

}  // namespace qv::test::pptx
