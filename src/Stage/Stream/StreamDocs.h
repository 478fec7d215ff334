#pragma once

// Builds the two browser-source documents from the show and the live stage state. Pure: the
// images inside them (link QR codes, the end image) come from the caller's image maker, which
// draws and keeps its own cache.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Stage/StageStreamDocuments.h"
#include "Shared/Stage/StageShow.h"
#include "Stage/StageFrame.h"

namespace qv::StreamDocs {

// The end image's data URL stays below this many characters.
inline constexpr std::size_t endImageBudget = 120000;

struct Images {
  // A PNG data URL of a QR code of the text at 264 pixels; none when it can't be made.
  std::function<std::optional<std::string>(const std::string& text)> qrPNG;
  // A JPEG data URL of the image file under the budget; none when it can't be made.
  std::function<std::optional<std::string>(const std::filesystem::path& file, std::size_t budget)> endImageJPEG;
};

struct Layouts {
  std::optional<StageLayout> full;
  std::optional<StageLayout> overlay;
};

// Full: the output's own layout or the default stream layout, the first opaque of the two, else
// the first opaque stream layout, else the show's default layout. Overlay: the output's own
// layout when transparent, else the first transparent stream layout, else none.
Layouts layouts(const StageShow& show, const StageOutputConfig* output);

// The end image's file: an absolute path as it is, a relative one in the show folder; none
// for a relative path without a folder.
std::optional<std::filesystem::path> endImagePath(const std::string& path,
                                                  const std::optional<std::filesystem::path>& folder);

// The language's name in itself, else in the current locale, else the code; first letter upper.
std::string languageName(const std::string& code);

StageStreamLayoutDoc::Scenes scenesDoc(const StageShow& show, const std::optional<std::filesystem::path>& folder,
                                       const std::vector<std::string>& langs, const Images& images);

StageStreamLayoutDoc layoutDoc(const StageShow& show, const StageOutputConfig* output, const std::string& presenterLang,
                               const std::optional<std::filesystem::path>& folder,
                               const std::vector<std::string>& roomLangs, const Images& images);

// The show's language (else the presenter's), the zones' languages, the presenter's and the
// room's, each once, at most 8.
std::vector<std::string> languages(const StageShow& show, const std::vector<StageLayout>& layouts,
                                   const std::string& presenterLang, const std::vector<std::string>& room);

StageStreamStateDoc stateDoc(const StageShow& show, const StageInputs& inputs, const StageRuntime& runtime,
                             const QuestionFull* blurb, Instant now, const std::vector<StageLayout>& layouts,
                             const std::optional<std::string>& qrPNG, const std::vector<std::string>& roomLangs);

// Where the presenter's own sources go in OBS, for the setup guide: the layout's slide and
// camera zones in zone-list order, in whole pixels (cut towards zero) of a W × H canvas.
struct GuideSlot {
  std::string title;  // "Slide" or "Camera"
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GuideSlot&) const = default;
};
std::vector<GuideSlot> guideSlots(const StageLayout& layout, std::int64_t width, std::int64_t height,
                                  const SafeArea& safe);
// "Slide: x 268, y 248, 863×485".
std::string guideLine(const GuideSlot& slot);

// The values of the layout document's layouts map, in key order.
std::vector<StageLayout> layoutList(const StageStreamLayoutDoc& doc);

}  // namespace qv::StreamDocs
