#pragma once

// The facts deck import needs from a PowerPoint package, read in place: slides in show order,
// hidden flags, titles, texts, speaker notes, click builds and the videos with their rectangles
// on the slide. Its XML helpers (local names only, whatever the prefix) and its target
// resolution also serve the office-free renderer and the slide-structure mapping.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "Shared/Slides/NormalizedRect.h"

namespace qv {

class PPTXReader {
 public:
  struct Video {
    std::string entry;  // package entry, e.g. ppt/media/media1.mp4
    std::optional<NormalizedRect> rect;
    bool operator==(const Video&) const = default;
  };

  struct SlideInfo {
    std::int64_t index = 0;  // 1-based position in slides(); hidden slides count
    std::string part;        // e.g. ppt/slides/slide3.xml
    bool hidden = false;
    std::string title;
    std::string text;
    std::string notes;
    std::vector<Video> videos;
    bool hasBuilds = false;
    bool operator==(const SlideInfo&) const = default;
  };

  struct Rel {
    std::string type;
    std::string target;  // as written, unresolved
    bool external = false;
    bool operator==(const Rel&) const = default;
  };
  using Rels = std::map<std::string, Rel>;

  // Reads one entry's bytes; throws IngestError naming the part and the package.
  using ReadEntry = std::function<std::string(const std::string& entry)>;

  // A package whose entry list and reader are given (the zip layer supplies both). Throws
  // IngestError "This doesn't look like a PowerPoint (.pptx) file." without ppt/presentation.xml.
  PPTXReader(std::filesystem::path archive, std::vector<std::string> entries, ReadEntry read);
  // The package file itself, listed and read through the zip layer (its errors pass through).
  explicit PPTXReader(const std::filesystem::path& archive);

  const std::filesystem::path& archive() const { return archive_; }
  const std::vector<std::string>& entries() const { return entries_; }

  // Every slide in show order; throws the first read or parse failure.
  std::vector<SlideInfo> slides() const;
  // The package's videos under ppt/media/, sorted.
  std::vector<std::string> mediaVideos() const;

  static const std::set<std::string>& videoExtensions();

  // --- XML helpers (pugixml; names compared by local name) ---
  static std::string_view localName(const char* qualified);
  static std::vector<pugi::xml_node> descendants(pugi::xml_node node, std::string_view name);
  static std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name);
  static pugi::xml_node firstChild(pugi::xml_node node, std::string_view name);
  static pugi::xml_node firstDescendant(pugi::xml_node node, std::string_view name);
  // The first attribute whose local name is name, whatever its prefix.
  static pugi::xml_attribute attributeByLocalName(pugi::xml_node node, std::string_view name);
  // The text of every character-data node below node, in order.
  static std::string textContent(pugi::xml_node node);
  // Parses bytes with the options every package reader uses (single-space runs kept, no DTD,
  // no entities beyond the five predefined). False when not well-formed.
  static bool parse(pugi::xml_document& doc, std::string_view bytes);
  // The root element of a document (empty node when none).
  static pugi::xml_node rootElement(const pugi::xml_document& doc);

  // A relationship target's part name, from the part that holds the relationship. A leading "/"
  // is package-absolute; "." and ".." follow the usual rules and never climb above the root.
  static std::string resolve(std::string_view target, std::string_view from);
  // The relationships part of a part: ppt/slides/slide1.xml -> ppt/slides/_rels/slide1.xml.rels.
  static std::string relsPart(std::string_view part);
  // Relationships of a parsed .rels document; later duplicate ids replace earlier ones.
  static Rels readRels(const pugi::xml_document& doc);

  static std::vector<std::string> paragraphs(pugi::xml_node node);
  static std::string titleText(const pugi::xml_document& doc);
  static std::string notesText(const pugi::xml_document& doc);
  static std::int64_t num(std::string_view text);
  // A decimal number that is the whole text, or nothing.
  static std::optional<double> number(std::string_view text);
  static std::optional<std::string> placeholderType(pugi::xml_node shape);
  // The bytes of a part of an unpacked package: only a regular file (no link) under root, by a
  // relative name without "..". Nothing when it can't be read.
  static std::optional<std::string> readUnpacked(const std::filesystem::path& root, const std::string& part);

 private:
  Rels rels(const std::string& part) const;
  void load(pugi::xml_document& doc, const std::string& part) const;
  bool has(const std::string& entry) const { return entrySet_.count(entry) > 0; }

  std::filesystem::path archive_;
  std::vector<std::string> entries_;
  std::set<std::string> entrySet_;
  ReadEntry read_;
};

}  // namespace qv
