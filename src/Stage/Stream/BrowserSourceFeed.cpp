/*
 * Decides on each stream tick which of two JSON documents, layout and state, has to go out. Each
 * is encoded to bytes and compared with the bytes last handed back, and an unchanged one gives
 * none. The layout is also cached under a key of its inputs, so most ticks skip building it. The
 * state is built every time from the layouts of the last layout build, so layout() has to run
 * before state() in a tick.
 */
#include "Stage/Stream/BrowserSourceFeed.h"

#include <system_error>

#include "Shared/Stage/StageStreamDocuments.h"
#include "Stage/Stream/StreamImages.h"

namespace qv {

namespace {

// The end image's file time when the end scene shows a file: a changed file is a changed
// document, as the image is read again.
std::optional<std::filesystem::file_time_type> endImageModified(const StageShow& show,
                                                                const std::optional<std::filesystem::path>& folder) {
  const EndScreen& end = show.scenes.end;
  if (end.mode != EndScreen::Mode::image || !end.imagePath) return std::nullopt;
  const auto file = StreamDocs::endImagePath(*end.imagePath, folder);
  if (!file) return std::nullopt;
  // The error code keeps a missing or unreadable file from throwing. Such a file counts as having
  // no time, so its appearing later changes the key.
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(*file, error);
  if (error) return std::nullopt;
  return modified;
}

}  // namespace

BrowserSourceFeed::BrowserSourceFeed() : BrowserSourceFeed(StreamImages::images()) {}

BrowserSourceFeed::BrowserSourceFeed(StreamDocs::Images images) : images_(std::move(images)) {}

bool BrowserSourceFeed::layoutKeyMatches(const StageShow& show, const StageOutputConfig* output,
                                         const std::string& presenterLang,
                                         const std::optional<std::filesystem::path>& folder,
                                         const std::vector<std::string>& roomLangs,
                                         const std::optional<std::filesystem::file_time_type>& modified) const {
  if (!layoutKey_) return false;
  const LayoutKey& k = *layoutKey_;
  // A null output matches only a key stored without one. Presence is compared first, so neither
  // side is read when it is absent.
  if (k.output.has_value() != (output != nullptr) || (output && !(*k.output == *output))) return false;
  return k.presenterLang == presenterLang && k.folder == folder && k.roomLangs == roomLangs &&
         k.endImageModified == modified && k.show == show;
}

std::optional<json::Json> BrowserSourceFeed::layout(const StageShow& show, const StageOutputConfig* output,
                                                    const std::string& presenterLang,
                                                    const std::optional<std::filesystem::path>& folder,
                                                    const std::vector<std::string>& roomLangs) {
  // Taken before the build: an image rewritten while the document is being built shows a newer
  // time at the next tick and is read again.
  const auto modified = endImageModified(show, folder);
  if (!layoutKeyMatches(show, output, presenterLang, folder, roomLangs, modified)) {
    ++layoutBuilds_;
    const StageStreamLayoutDoc doc = StreamDocs::layoutDoc(show, output, presenterLang, folder, roomLangs, images_);
    layouts_ = StreamDocs::layoutList(doc);
    layoutTree_ = json::encode(doc);
    try {
      layoutBytes_ = StreamEncoding::encode(*layoutTree_);
    } catch (const StreamEncoding::NotFinite&) {
      // Not sent while its inputs stay as they are; the state still goes out.
      layoutTree_.reset();
      layoutBytes_.clear();
    }
    layoutKey_ = LayoutKey{show, output ? std::optional<StageOutputConfig>(*output) : std::nullopt, presenterLang,
                           folder, roomLangs, modified};
  }
  // Stands outside the rebuild, so after forgetSent() the kept document goes out again without
  // being built. An empty layoutSent_ differs from any bytes.
  if (!layoutTree_ || layoutBytes_ == layoutSent_) return std::nullopt;
  // Counts as sent once handed back. A caller that couldn't deliver it needs forgetLayout() or
  // forgetSent().
  layoutSent_ = layoutBytes_;
  stateSent_.reset();
  return *layoutTree_;
}

std::optional<json::Json> BrowserSourceFeed::state(const StageShow& show, const StageInputs& inputs,
                                                   const StageRuntime& runtime, const QuestionFull* blurb, Instant at,
                                                   const std::vector<std::string>& roomLangs) {
  const std::string joinURL = inputs.joinURL.value_or(std::string());
  // The QR image is kept for as long as the link stays the same. A missing image is kept too, so
  // it isn't asked for again at every tick.
  if (!joinQR_ || joinQR_->first != joinURL) {
    std::optional<std::string> png;
    if (!joinURL.empty() && images_.qrPNG) png = images_.qrPNG(joinURL);
    joinQR_.emplace(joinURL, std::move(png));
  }
  json::Json tree = json::encode(StreamDocs::stateDoc(show, inputs, runtime, blurb, at, layouts_, joinQR_->second, roomLangs));
  std::string bytes;
  try {
    bytes = StreamEncoding::encode(tree);
  } catch (const StreamEncoding::NotFinite&) {
    // stateSent_ stays as it was, so the next state that can be encoded is compared with the last
    // one really handed back.
    return std::nullopt;
  }
  if (bytes == stateSent_) return std::nullopt;
  stateSent_ = std::move(bytes);
  return tree;
}

void BrowserSourceFeed::forgetSent() {
  layoutSent_.reset();
  stateSent_.reset();
}

}  // namespace qv
