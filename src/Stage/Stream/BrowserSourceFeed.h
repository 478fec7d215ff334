#pragma once

// The browser-source documents of one stream tick: built, encoded with the sorted-key encoder
// and compared with the bytes last sent, so a document goes out only when its bytes changed.
// The layout document is built again only when something it is made of changed (the show, the
// stream output, the languages, the show folder, the end image file's modification time):
// between those changes it is the same bytes, and building and encoding it five times a second
// was most of the tick. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/StageShow.h"
#include "Stage/Stream/StreamDocs.h"
#include "Stage/StageFrame.h"

namespace qv {

class BrowserSourceFeed {
 public:
  // The stream documents' images: QR codes and the end image (StreamImages by default).
  BrowserSourceFeed();
  explicit BrowserSourceFeed(StreamDocs::Images images);

  // The layout document to send, when its bytes differ from those last sent; none when they
  // are the same or it cannot be encoded this tick. Sending one makes the next state go out.
  std::optional<json::Json> layout(const StageShow& show, const StageOutputConfig* output,
                                   const std::string& presenterLang, const std::optional<std::filesystem::path>& folder,
                                   const std::vector<std::string>& roomLangs);
  // The layouts of the last layout document built, as the state document's zones need them.
  const std::vector<StageLayout>& layouts() const { return layouts_; }

  // The state document to send, when its bytes differ from those last sent.
  std::optional<json::Json> state(const StageShow& show, const StageInputs& inputs, const StageRuntime& runtime,
                                  const QuestionFull* blurb, Instant at, const std::vector<std::string>& roomLangs);

  // Both documents go out again at their next tick (a reconnection); after a new key the layout
  // does, and the state with it.
  void forgetSent();
  void forgetLayout() { layoutSent_.reset(); }

  // How many times the layout document was built (tests of the rebuild rule).
  std::size_t layoutBuilds() const { return layoutBuilds_; }

 private:
  // Everything the layout document is made of.
  struct LayoutKey {
    StageShow show;
    std::optional<StageOutputConfig> output;
    std::string presenterLang;
    std::optional<std::filesystem::path> folder;
    std::vector<std::string> roomLangs;
    std::optional<std::filesystem::file_time_type> endImageModified;
    bool operator==(const LayoutKey&) const = default;
  };
  bool layoutKeyMatches(const StageShow& show, const StageOutputConfig* output, const std::string& presenterLang,
                        const std::optional<std::filesystem::path>& folder, const std::vector<std::string>& roomLangs,
                        const std::optional<std::filesystem::file_time_type>& endImageModified) const;

  StreamDocs::Images images_;
  std::optional<LayoutKey> layoutKey_;
  std::optional<json::Json> layoutTree_;   // the built document; none when it could not be encoded
  std::string layoutBytes_;
  std::vector<StageLayout> layouts_;
  std::optional<std::string> layoutSent_;
  std::optional<std::string> stateSent_;
  std::optional<std::pair<std::string, std::optional<std::string>>> joinQR_;  // link, PNG data URL
  std::size_t layoutBuilds_ = 0;
};

}  // namespace qv
