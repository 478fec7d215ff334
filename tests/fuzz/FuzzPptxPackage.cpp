// libFuzzer target: the PowerPoint package reader on arbitrary bytes, in two ways. The bytes as
// a zip archive: listed and every entry read within the limits, or refused with the zip layer's
// sentence. The bytes as a script of package parts (presentation, its relationships, slides,
// their relationships, notes, layouts), read by the package reader as deck import reads a
// package: slides in show order or the reader's own sentence, and every relationship target it
// resolves stays inside the package.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Slides/IngestError.h"
#include "Slides/PPTXReader.h"
#include "Slides/Zip.h"

using namespace qv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A part name that stays in the package: relative, and no ".." among its "/" components.
bool inside(std::string_view name) {
  if (name.starts_with("/")) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

const char* const parts[] = {
    "ppt/presentation.xml",       "ppt/_rels/presentation.xml.rels",      "ppt/slides/slide1.xml",
    "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/slide2.xml",          "ppt/slides/_rels/slide2.xml.rels",
    "ppt/notesSlides/notesSlide1.xml",  "ppt/slideLayouts/slideLayout1.xml", "ppt/media/media1.mp4",
    "[Content_Types].xml",
};

void asArchive(std::string_view bytes) {
  static const std::string path = std::filesystem::temp_directory_path().string() + "/fuzz-pptx-" +
                                  std::to_string(::getpid()) + ".pptx";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    const Zip::Archive archive(path);
    for (const std::string& name : archive.names()) {
      try {
        const std::string entry = archive.read(name, 1 << 20);
        check(entry.size() <= (1u << 20));
      } catch (const IngestError&) {
      }
    }
    PPTXReader reader(path);
    for (const auto& slide : reader.slides()) check(slide.index >= 1);
  } catch (const IngestError&) {
  }
}

void asParts(std::string_view bytes) {
  // Each part: one byte naming it, two bytes of length, then its bytes.
  std::map<std::string, std::string> package;
  std::size_t at = 0;
  while (at + 3 <= bytes.size()) {
    const auto* op = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    const std::string name = parts[op[0] % (sizeof parts / sizeof *parts)];
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(op[1]) << 8 | op[2], bytes.size() - at - 3);
    package[name] = std::string(bytes.substr(at + 3, length));
    at += 3 + length;
  }
  std::vector<std::string> entries;
  for (const auto& [name, data] : package) entries.push_back(name);
  try {
    PPTXReader reader("fuzz.pptx", entries, [&](const std::string& entry) {
      const auto it = package.find(entry);
      if (it == package.end()) throw IngestError("Couldn't read " + entry + " from fuzz.pptx.");
      return it->second;
    });
    std::int64_t previous = 0;
    for (const auto& slide : reader.slides()) {
      check(slide.index > previous);
      previous = slide.index;
      for (const auto& video : slide.videos) check(inside(video.entry));
    }
    (void)reader.mediaVideos();
  } catch (const IngestError&) {
  }
  // Relationship targets resolve inside the package, whatever they say.
  for (const auto& [name, data] : package) {
    if (!name.ends_with(".rels")) continue;
    pugi::xml_document doc;
    if (!PPTXReader::parse(doc, data)) continue;
    for (const auto& [id, rel] : PPTXReader::readRels(doc)) {
      const std::string resolved = PPTXReader::resolve(rel.target, "ppt/slides/slide1.xml");
      check(inside(resolved));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  asArchive(bytes);
  asParts(bytes);
  return 0;
}
