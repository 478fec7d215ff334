#pragma once

// Structured slides from an unpacked PowerPoint package: each slide's shape tree read as a
// kicker (its section), a title and blocks of text, lists, tables and large pictures, with the
// click on which each block enters, and whether that form can be trusted to carry the slide.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Shared/Slides/StructuredSlide.h"

namespace qv {

class PPTXStructure {
 public:
  struct Result {
    StructuredSlide slide;
    bool confident = false;
    std::optional<double> advanceSeconds;
    std::optional<std::string> reason;
    bool operator==(const Result&) const = default;
  };

  struct Box {
    double x = 0, y = 0, cx = 0, cy = 0;
  };

  struct Para {
    RichText text;
    std::int64_t level = 0;
    std::optional<bool> bullet;
    bool numbered = false;
    bool operator==(const Para&) const = default;
  };

  // Throws IngestError "This doesn't look like a PowerPoint (.pptx) file." when
  // ppt/presentation.xml can't be read.
  explicit PPTXStructure(std::filesystem::path extracted);

  // Maps one slide part (e.g. ppt/slides/slide3.xml), copying its large pictures into
  // folder/media. Throws only when the slide part can't be read or parsed.
  Result slide(const std::string& part, const std::filesystem::path& folder) const;

  double cx() const { return cx_; }
  double cy() const { return cy_; }
  const std::map<std::string, std::string>& sections() const { return sections_; }

  static std::optional<Box> box(pugi::xml_node element);
  static std::vector<Para> paragraphs(pugi::xml_node txBody);
  // Relationship id -> target as written; external targets left out.
  static std::map<std::string, std::string> rels(const std::filesystem::path& root, const std::string& part);
  // Shape id -> the click on which it first enters (main sequence entrance effects).
  static std::map<std::string, std::int64_t> clickBuilds(pugi::xml_node slideRoot);

 private:
  std::filesystem::path root_;
  double cx_ = 12192000, cy_ = 6858000;
  std::map<std::string, std::string> sections_;
};

}  // namespace qv
