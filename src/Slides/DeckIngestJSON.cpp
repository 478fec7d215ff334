// The deck JSON path of deck import: media fetched or decoded into the folder, the resolved
// document kept beside the deck, every slide drawn in the chosen look and given its structured
// form.

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include "Shared/Foundation/Base64.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/DeckDownloader.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Slides/SVGStills.h"
#include "Slides/StructuredMapping.h"
#include "Slides/SyncBridge.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Both limits count bytes: 25 × 1024 × 1024 for images and 200 × 1024 × 1024 for videos.
constexpr std::int64_t imageLimit = 26'214'400;
constexpr std::int64_t videoLimit = 209'715'200;

const std::set<std::string>& videoExtensions() {
  static const std::set<std::string> e = {"mp4", "mov", "m4v"};
  return e;
}

// StrictMode rejects malformed text rather than repairing it. The scheme test turns away relative
// text such as "pics/a.png", which QUrl alone accepts as valid.
std::optional<QUrl> parseURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

std::string lastComponent(const QUrl& url) { return url.fileName().toStdString(); }

// Skips everything up to the first comma, so the declared media type is not consulted;
// resolveMedia judges the decoded bytes instead. The limit applies to the decoded size, not to the
// longer base64 text.
std::string decodeDataURI(const std::string& src) {
  const std::size_t comma = src.find(',');
  if (comma == std::string::npos) throw IngestError("the data URI isn't valid base64");
  std::optional<std::string> decoded = base64DecodeIgnoringOthers(std::string_view(src).substr(comma + 1));
  if (!decoded) throw IngestError("the data URI isn't valid base64");
  if (static_cast<std::int64_t>(decoded->size()) > imageLimit) throw IngestError("the image is over 25 MB");
  return std::move(*decoded);
}

}  // namespace

// Turns each image or video source into a file under folder and records its path for the later
// steps. Inline SVG is left to structuredSlides. A failure costs only that slide its media and
// adds a warning, while a cancel ends the whole pass.
void DeckIngest::resolveMedia(JSONDeck& deck, const fs::path& folder, std::vector<std::string>& warnings) {
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    JSONDeck::Slide& slide = deck.slides[i];
    if (!slide.media || slide.media->kind == JSONDeck::MediaKind::svg || !slide.media->src) continue;
    JSONDeck::Media& media = *slide.media;
    const bool video = media.kind == JSONDeck::MediaKind::video;
    const std::string kind = video ? "video" : "image";
    const std::string number = std::to_string(i + 1);
    try {
      checkCancelled();
      const std::string& src = *media.src;
      const bool dataURI = asciiLowercased(src.substr(0, 5)) == "data:";
      std::string bytes;
      if (dataURI) {
        bytes = decodeDataURI(src);
      } else {
        if (!parseURL(src)) throw IngestError("bad URL");
        progress("Fetching " + kind + " for slide " + number + "\u2026");
        const std::int64_t limit = video ? videoLimit : imageLimit;
        // A fetch supplied in the options takes the place of the downloader. The coroutine below
        // reads cancel through its closure, so that closure must outlive the running task.
        auto fetch = options_.fetch;
        if (!fetch) {
          fetch = [cancel = cancel_](std::string url, std::int64_t max) -> QCoro::Task<std::string> {
            DeckDownloader::Download d = co_await DeckDownloader::fetch(url, max, 90, cancel);
            co_return std::move(d.data);
          };
        }
        bytes = SyncBridge::run<std::string>(video ? 300 : 120, [fetch, src, limit] { return fetch(src, limit); });
      }
      std::string extension;
      std::optional<double> width, height;
      if (video) {
        // The first box must carry the type "ftyp" after its four-byte size. The length test comes
        // first because compare throws when its start lies past the end.
        if (bytes.size() < 8 || bytes.compare(4, 4, "ftyp") != 0) throw IngestError("it isn't an MP4/MOV video");
        extension = "mp4";
        // The URL's own extension is kept only if it is in the accepted set: a path ending in
        // Clip.MOV gives "mov", one ending in clip.bin stays "mp4".
        if (const auto url = parseURL(src)) {
          std::string ext = fs::path(url->path().toStdString()).extension().string();
          if (!ext.empty()) ext = asciiLowercased(ext.substr(1));
          if (videoExtensions().count(ext)) extension = ext;
        }
        width = 16;
        height = 9;
      } else {
        // fromRawData shares the memory without copying it, so bytes must stay alive and unchanged
        // while the reader is in use.
        QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!reader.canRead()) throw IngestError("it isn't an image");
        // The extension follows the format the reader detected, not the URL. "jpeg" contains none
        // of the three names and so becomes "jpg".
        const std::string format = asciiLowercased(reader.format().toStdString());
        extension = format.find("png") != std::string::npos    ? "png"
                    : format.find("gif") != std::string::npos  ? "gif"
                    : format.find("webp") != std::string::npos ? "webp"
                                                               : "jpg";
        const QSize size = reader.size();
        // A reader that can't tell the size gives an invalid one. Both dimensions then stay empty,
        // and structuredSlides leaves the image's aspect unset.
        if (size.isValid()) {
          width = size.width();
          height = size.height();
        }
      }
      const std::string place = uniqueMediaPath("slide" + number + "-" + kind + "." + extension, folder);
      checkCancelled();
      DeckFolder::writeFileAtomically(folder / place, bytes);
      media.path = place;
      // An inline source is dropped once its bytes are on disk, which keeps them out of the
      // document jsonDeck saves. src refers to this string, so it must not be read after this
      // line.
      if (dataURI) media.src.reset();
      media.width = width;
      media.height = height;
    } catch (const std::exception& e) {
      // A cancel can surface here as an ordinary exception. Checking first lets it leave the
      // handler instead of becoming a warning about the slide.
      checkCancelled();
      warnings.push_back("Slide " + number + ": the " + kind + " couldn't be used (" + e.what() +
                         "), so the slide shows without it.");
      // The caption goes with the media, so it no longer reaches the slide's text either.
      slide.media.reset();
    }
  }
}

// Pairs slides, frames and keepIDs by position. A slide past the end of frames gets none, and one
// past the end of keepIDs gets a random id; jsonDeck passes an empty list, so there each id is
// new.
std::vector<Slide> DeckIngest::slides(const JSONDeck& deck, const JSONDeckRenderer::Output& output,
                                      const std::vector<Uuid>& keepIDs) {
  std::vector<Slide> out;
  for (std::size_t a = 0; a < deck.slides.size(); ++a) {
    const JSONDeck::Slide& js = deck.slides[a];
    Slide s;
    std::string text;
    // Empty parts add no blank line: title "A", no body and caption "C" give two lines, A and C.
    for (const std::string* part : {&js.title, &js.bodyText}) {
      if (part->empty()) continue;
      if (!text.empty()) text += '\n';
      text += *part;
    }
    if (js.media && !js.media->caption.empty()) text += "\n" + js.media->caption;
    s.text = std::move(text);
    if (a < output.frames.size()) s.frames = {output.frames[a]};
    s.id = a < keepIDs.size() ? keepIDs[a] : Uuid::random();
    s.kind = Slide::Kind::image;
    s.notes = js.notes;
    s.title = firstGraphemes(js.title, 120);
    s.sourceIndex = static_cast<std::int64_t>(a) + 1;
    // Minutes become seconds: 1.5 is stored as 90.
    if (js.minutes) s.plannedSeconds = *js.minutes * 60;
    if (js.media && js.media->kind == JSONDeck::MediaKind::video && js.media->path) {
      VideoRef ref;
      ref.path = *js.media->path;
      // videoRects is keyed by the zero-based position, unlike sourceIndex, which starts at 1.
      const auto rect = output.videoRects.find(static_cast<std::int64_t>(a));
      if (rect != output.videoRects.end()) ref.rect = rect->second;
      if (js.media->src)
        if (const auto url = parseURL(*js.media->src)) {
          const std::string name = lastComponent(*url);
          if (!name.empty()) ref.originalName = name;
        }
      s.videoRef = std::move(ref);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Gives one entry per slide, in order, because jsonDeck pairs them by index. Chart SVGs are
// written during the loop and their PNGs drawn afterwards in one batch, so a reference names its
// PNG before that file has been drawn.
std::vector<StructuredSlide> DeckIngest::structuredSlides(const JSONDeck& deck, const fs::path& folder) {
  std::vector<StructuredSlide> out;
  std::vector<SVGStills::Item> stills;
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    const JSONDeck::Slide& js = deck.slides[i];
    std::optional<SlideMediaRef> ref;
    if (js.media) {
      const JSONDeck::Media& m = *js.media;
      std::optional<std::string> caption;
      if (!m.caption.empty()) caption = m.caption;
      if (m.kind == JSONDeck::MediaKind::image && m.path) {
        ref = SlideMediaRef{SlideMediaRef::Kind::image, *m.path, std::nullopt, caption, std::nullopt, std::nullopt};
        if (m.width && m.height && *m.width > 0 && *m.height > 0) ref->aspect = *m.width / *m.height;
      } else if (m.kind == JSONDeck::MediaKind::video && m.path) {
        ref = SlideMediaRef{SlideMediaRef::Kind::video, *m.path, std::nullopt, caption, 16.0 / 9.0, std::nullopt};
      } else if (m.kind == JSONDeck::MediaKind::svg && m.svg) {
        const std::string base = "media/slide" + std::to_string(i + 1) + "-chart";
        checkCancelled();
        DeckFolder::writeFileAtomically(folder / (base + ".svg"), *m.svg);
        // 800 by 400 gives 2. A missing or non-positive dimension gives 1.6, which also avoids
        // dividing by zero.
        const double aspect = m.width && m.height && *m.width > 0 && *m.height > 0 ? *m.width / *m.height : 1.6;
        stills.push_back(SVGStills::Item{*m.svg, base + ".png", aspect});
        ref = SlideMediaRef{SlideMediaRef::Kind::svg, base + ".svg", base + ".png", caption, aspect,
                            StructuredMapping::isDarkArt(*m.svg)};
      }
    }
    out.push_back(StructuredMapping::slide(js, i, ref));
  }
  if (!stills.empty()) {
    progress("Drawing " + std::to_string(stills.size()) + " chart" + (stills.size() == 1 ? "" : "s") + "\u2026");
    SyncBridge::run<void>(600, [stills, folder, cancel = cancel_] { return SVGStills::render(stills, folder, cancel); });
  }
  return out;
}

SlideDeck DeckIngest::jsonDeck(const fs::path& file, const fs::path& folder) {
  const auto bytes = DeckFolder::readFile(file, JSONDeck::maxBytes);
  if (!bytes) {
    // readFile gives the same empty result for an oversized file and an unreadable one, so the
    // size is asked for separately to choose the message.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && size > JSONDeck::maxBytes) throw IngestError(file.filename().string() + " is over 25 MB.");
    throw IngestError("Couldn't read " + file.filename().string() + ".");
  }
  progress("Reading " + file.filename().string() + "\u2026");
  JSONDeck::Parsed parsed = JSONDeck::parse(*bytes);
  JSONDeck document = std::move(parsed.deck);
  std::vector<std::string> warnings = std::move(parsed.warnings);
  // Runs before the document is saved and drawn, so both the saved copy and the renderer get the
  // local paths and neither sees media that failed.
  resolveMedia(document, folder, warnings);
  json::Json encoded;
  to_json(encoded, document);
  DeckFolder::writeFileAtomically(folder / JSONDeck::sourceName, encodeSlidesDocument(encoded));

  // The deck theme overrides any renderStyle in the options; for other themes that style applies,
  // or the current one if none is set.
  const DeckRenderStyle style = options_.jsonTheme == DeckRendering::Theme::deck
                                    ? DeckRenderStyle::deckTheme()
                                    : options_.renderStyle.value_or(DeckRenderStyle::current());
  progress("Drawing " + std::to_string(document.slides.size()) + " slides\u2026");
  const fs::path flat = folder / ".work" / "slides.pdf";
  const JSONDeckRenderer::Output output = SyncBridge::run<JSONDeckRenderer::Output>(
      600, [document, style, folder, flat, cancel = cancel_] {
        return JSONDeckRenderer::render(document, style, folder, flat, cancel);
      });
  checkCancelled();
  std::error_code ec;
  if (fs::exists(flat, ec)) flatPDF(flat);

  SlideDeck deck = newDeck("json", file);
  deck.slides = slides(document, output, {});
  const std::vector<StructuredSlide> structured = structuredSlides(document, folder);
  for (std::size_t i = 0; i < deck.slides.size() && i < structured.size(); ++i) deck.slides[i].structured = structured[i];
  deck.warnings = std::move(warnings);
  // A set rendering is also what lets adoptDeckMeta act on this deck.
  deck.rendering = DeckRendering{options_.jsonTheme, style.key()};
  return deck;
}

}  // namespace qv
