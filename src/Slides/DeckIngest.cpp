/*
 * Turns one slide file into a saved deck folder, or into an exception with the folder removed
 * again. importFile picks the path for the format, then sets the id, proposes the restyling and
 * saves. The PDF path draws its pages to PNG files on several threads, reads the page text and
 * last derives structured slides from both. Two cancel tokens are in play: the caller's, and a
 * child made for each import that is also cancelled when the import ends, so that work still
 * running stops writing.
 */
#include "Slides/DeckIngest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sched.h>

#include <poppler-qt6.h>
#include <poppler/cpp/poppler-global.h>

#include <QFile>
#include <QImageReader>

#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/IngestError.h"
#include "Slides/PDFRaster.h"
#include "Slides/PDFStructure.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// The affinity mask can allow fewer cores than the machine has, so it is asked first. The result
// is at least 1 even when hardware_concurrency returns 0; with no worker, renderFrames would wait
// for ever.
std::size_t usableCoresDeckIngest() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Late work may still be writing into the folder for a moment; try again briefly.
void removeFolder(const fs::path& folder) {
  // Five tries with 50 ms after each, about a quarter of a second at most. Error codes are used
  // because importFile calls this while handling an exception, which a new one would replace.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::exists(folder, ec)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Poppler reports damaged input on standard error; the import says what went wrong itself.
void quietPoppler() {
  // Poppler's Qt and C++ interfaces each have their own error hook, so both are set. The hooks
  // belong to the whole process, hence once for all imports.
  static std::once_flag once;
  std::call_once(once, [] {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  });
}

}  // namespace

DeckIngest::DeckIngest(DeckImportOptions options) : options_(std::move(options)) { quietPoppler(); }

void DeckIngest::progress(const std::string& text) const {
  if (options_.progress) options_.progress(text);
}

void DeckIngest::flatPDF(const fs::path& pdf) const {
  if (options_.onFlatPDF) options_.onFlatPDF(pdf);
}

// Asks the caller's token, not cancel_, because cancel_ is also cancelled when an import simply
// ends.
void DeckIngest::checkCancelled() const {
  if (options_.cancel.cancelled()) throw IngestError("The import was cancelled.");
}

ImportedDeck DeckIngest::importFile(const fs::path& file) {
  const std::string ext = deckFileExtension(file);
  if (!deckImportExtensions().count(ext))
    throw IngestError("Quorvella imports PDF, Keynote, PowerPoint and deck JSON files.");
  // Checked before the folder is made, so an import cancelled this early leaves nothing to remove.
  checkCancelled();
  cancel_ = CancelToken::child(options_.cancel);
  const Uuid id = Uuid::random();
  const fs::path folder = options_.root / id.string();
  fs::create_directories(folder);  // the file system's error passes through
  try {
    SlideDeck deck;
    if (ext == "pdf") {
      deck = pdfDeck(file, folder);
    } else if (ext == "json") {
      deck = jsonDeck(file, folder);
    } else if (ext == "key") {
      std::optional<std::string> why;
      if (options_.keynoteAvailable) {
        try {
          deck = keynoteDeck(file, folder);
        } catch (const std::exception& e) {
          // A cancellation also arrives here as an exception; without this check it would be taken
          // for a Keynote failure and the fallback would start.
          checkCancelled();
          why = e.what();
        }
      }
      // An empty renderer is the sign that no deck has been made yet, either because Keynote isn't
      // available or because its path threw. why carries the failure's message to the fallback and
      // is empty in the first case.
      if (deck.renderer.empty()) deck = quickLookKeynote(file, folder, why);
    } else {
      deck = pptxDeck(file, folder);
    }
    // The format path may have finished just as the caller cancelled; this keeps such a deck from
    // being saved.
    checkCancelled();
    // Replaces the random id from newDeck with the one the folder is named by.
    deck.id = id;
    deck.sourceName = file.filename().string();
    proposeAdapting(deck);
    std::error_code ec;
    fs::remove_all(folder / ".work", ec);
    DeckFolder::save(deck, folder);
    cancel_.cancel();  // the import is over: nothing it started writes any more
    return ImportedDeck{std::move(deck), folder};
  } catch (...) {
    // Cancelled before the folder is removed, so that late work stops writing into it. Once the
    // caller has cancelled, whatever error came up is reported as the cancellation; otherwise the
    // original exception goes on with its type.
    cancel_.cancel();
    removeFolder(folder);
    if (options_.cancel.cancelled()) throw IngestError("The import was cancelled.");
    throw;
  }
}

// Both numbers count from 1. The widths are minimums, so slide 1234 gives "frames/s1234-f01.png".
std::string DeckIngest::framePath(std::size_t slide, std::size_t step) {
  char name[48];
  std::snprintf(name, sizeof name, "frames/s%03zu-f%02zu.png", slide, step);
  return name;
}

// A "\r\n" pair becomes two line feeds, so an empty line appears between the lines; titleRule
// skips those.
std::string DeckIngest::cleanText(std::string text) {
  std::erase(text, '\0');
  std::replace(text.begin(), text.end(), '\r', '\n');
  return trimmedWhitespaceAndNewlines(text);
}

// For "\n\nIntro\nMore" the title is "Intro"; text without a non-empty line gives an empty title.
// The cut counts graphemes, so it doesn't split a character made of several code points.
std::string DeckIngest::titleRule(const std::string& title, const std::string& text) {
  std::string t = title;
  if (t.empty()) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (end > start) {
        t = text.substr(start, end - start);
        break;
      }
      start = end + 1;
    }
  }
  return firstGraphemes(t, 120);
}

SlideDeck DeckIngest::newDeck(const std::string& renderer, const fs::path& file) {
  SlideDeck deck;
  deck.schemaVersion = 1;
  deck.id = Uuid::random();
  deck.sourceName = file.filename().string();
  deck.renderer = renderer;
  deck.createdAt = wholeSecond(systemNow());
  return deck;
}

// Structured forms are only a proposal: each slide that has one starts as designed, and the deck
// starts unconfirmed. The general notes are filled in only where no path has left a more exact
// reason.
void DeckIngest::proposeAdapting(SlideDeck& deck) {
  for (Slide& s : deck.slides) {
    if (s.structured) {
      s.display = SlideDisplay::asDesigned;
    } else if (!s.restyleNote) {
      switch (s.kind) {
        case Slide::Kind::image: s.restyleNote = "Picture slide: no text to restyle"; break;
        case Slide::Kind::video: s.restyleNote = "Video slide: plays as it is"; break;
        case Slide::Kind::web: s.restyleNote = "Web page: shown live as it is"; break;
      }
    }
  }
  deck.adaptConfirmed = false;
}

std::string DeckIngest::uniqueMediaPath(const std::string& name, const fs::path& folder) {
  const fs::path n(name);
  const std::string base = n.stem().string();
  const std::string ext = n.extension().string();  // with its dot, or empty
  std::string candidate = "media/" + name;
  std::error_code ec;
  // symlink_status doesn't follow links, so a link to a missing file also counts as taken. With
  // clip.mp4 and clip-2.mp4 present the result is "media/clip-3.mp4". A second call before the
  // file is created gives the same name again.
  for (int i = 2; fs::exists(fs::symlink_status(folder / candidate, ec)); ++i)
    candidate = "media/" + base + "-" + std::to_string(i) + ext;
  return candidate;
}

Slide DeckIngest::videoSlide(const VideoRef& ref, const Slide* after) {
  Slide s;
  s.id = Uuid::random();
  s.kind = Slide::Kind::video;
  s.title = ref.originalName.value_or("Video");
  s.videoRef = ref;
  if (after) s.sourceIndex = after->sourceIndex;
  return s;
}

// The groups are flattened into one job list that the workers empty, while the calling thread
// reports progress and waits. Groups {0} and {1, 2} make page 0 s001-f01, page 1 s002-f01 and page
// 2 s002-f02, and the result has the same grouping.
std::vector<std::vector<FrameRef>> DeckIngest::renderFrames(const fs::path& pdf,
                                                            const std::vector<std::vector<int>>& groups,
                                                            const fs::path& folder) {
  // A job is written only by the worker that took it and read by the calling thread after the
  // join, so frame and error need no lock.
  struct Job {
    std::size_t group, step;
    int page;
    std::optional<FrameRef> frame;
    std::exception_ptr error;
  };
  std::vector<Job> jobs;
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t s = 0; s < groups[g].size(); ++s) jobs.push_back(Job{g, s, groups[g][s], {}, {}});
  std::vector<std::vector<FrameRef>> out(groups.size());
  if (jobs.empty()) return out;

  QFile f(QString::fromStdString(pdf.string()));
  if (!f.open(QIODevice::ReadOnly)) throw IngestError("Can't open " + pdf.filename().string() + " as a PDF.");
  const QByteArray bytes = f.readAll();
  f.close();

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t finished = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const CancelToken cancel = cancel_;
  auto work = [&] {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      // Its destructor counts the job on every way out of the loop body, the continue for skipped
      // jobs included. The calling thread waits until all jobs are counted, so a missed one would
      // leave it waiting for ever.
      struct Count {
        std::mutex& m;
        std::condition_variable& c;
        std::size_t& n;
        ~Count() {
          {
            std::lock_guard lock(m);
            ++n;
          }
          c.notify_all();
        }
      } count{mutex, changed, finished};
      Job& job = jobs[i];
      try {
        if (stop) continue;  // another frame failed: that failure is the one reported
        if (cancel.cancelled()) throw IngestError("The import was cancelled.");
        const std::string page = std::to_string(job.page + 1);
        if (!doc || doc->isLocked() || job.page < 0 || job.page >= doc->numPages())
          throw IngestError("Couldn't render page " + page + ".");
        // One page image at a time per worker; it goes before the next is drawn.
        const std::optional<QImage> image = PDFRaster::render(*doc, job.page, QSize(3840, 2160), false);
        if (!image) throw IngestError("Couldn't render page " + page + ".");
        const std::string relative = framePath(job.group + 1, job.step + 1);
        // Drawing takes time, so cancellation is asked again just before the file is written. A
        // folder that has gone counts as cancelled too.
        if (cancel.cancelled() || !fs::exists(folder)) throw IngestError("The import was cancelled.");
        PDFRaster::writePNG(*image, folder / relative);
        job.frame = FrameRef{relative, image->width(), image->height()};
      } catch (...) {
        job.error = std::current_exception();
        stop = true;
      }
    }
  };
  const std::size_t count = std::min(usableCoresDeckIngest(), jobs.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < count; ++t) pool.emplace_back(work);
  const std::string total = std::to_string(jobs.size());
  std::size_t reported = 0;
  // Frame k is reported once k - 1 frames are done; every number once, in order.
  for (;;) {
    std::unique_lock lock(mutex);
    const std::size_t done = finished;
    if (done >= jobs.size()) break;
    // The lock is released before the callback runs, so a slow one doesn't hold up the workers.
    // With three frames and none done, "1 of 3" is reported and the thread waits; once one is
    // done, "2 of 3" follows.
    if (reported < done + 1 && !stop) {
      ++reported;
      lock.unlock();
      progress("Rendering frame " + std::to_string(reported) + " of " + total + "\u2026");
      continue;
    }
    changed.wait(lock, [&] { return finished != done; });
  }
  // Catches up on numbers passed over when the last frames finished together; after a failure
  // nothing more is reported.
  while (reported < jobs.size() && !stop)
    progress("Rendering frame " + std::to_string(++reported) + " of " + total + "\u2026");
  // The workers use this function's locals, so all are joined before anything can throw. If
  // several jobs failed, the first in job order is reported, not the first in time.
  for (std::thread& t : pool) t.join();
  for (Job& job : jobs)
    if (job.error) std::rethrow_exception(job.error);
  for (Job& job : jobs) out[job.group].push_back(*job.frame);
  return out;
}

void DeckIngest::attachPDFStructure(const fs::path& pdf, SlideDeck& deck, const fs::path& folder) {
  const std::vector<std::vector<PDFStructure::Line>> pages = PDFStructure::documentLines(pdf);
  for (Slide& s : deck.slides) {
    if (s.kind != Slide::Kind::image || !s.sourceIndex || s.frames.empty()) continue;
    // sourceIndex counts from 1 and the pages from 0: a slide with sourceIndex 3 reads pages[2].
    const std::int64_t page = *s.sourceIndex - 1;
    if (page < 0 || page >= static_cast<std::int64_t>(pages.size())) continue;
    const auto frame = DeckFolder::resolve(folder, s.frames.back().path);
    if (!frame) continue;
    QImageReader reader(QString::fromStdString(frame->string()));
    const QSize size = reader.size();
    // Scaled while being read: a 3840 by 2160 frame becomes 256 by 144. Smaller images aren't
    // enlarged.
    if (size.isValid() && std::max(size.width(), size.height()) > 256)
      reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
    const QImage thumbnail = reader.read();
    if (thumbnail.isNull()) continue;
    PDFStructure::Result r =
        PDFStructure::slide(pages[static_cast<std::size_t>(page)], PDFStructure::flatness(thumbnail));
    if (!r.slide.title.empty() || !r.slide.blocks.empty()) {
      s.structured = std::move(r.slide);
      // The reader's own reason wins over the note on build steps. A slide left without a note is
      // what the "textSlides" preview setting shows in its structured form.
      if (r.reason)
        s.restyleNote = r.reason;
      else if (s.frames.size() > 1)
        s.restyleNote = "Has build steps: kept as designed";
      else
        s.restyleNote.reset();
    } else {
      // Without a reason the note ends up empty, and proposeAdapting then gives the slide its
      // general one.
      s.restyleNote = r.reason;
    }
  }
}

SlideDeck DeckIngest::pdfDeck(const fs::path& file, const fs::path& folder) {
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(file.string()));
  if (!doc) throw IngestError("Can't open " + file.filename().string() + " as a PDF.");
  if (doc->isLocked()) throw IngestError("This PDF is password-protected. Export it again without a password.");
  const int pages = doc->numPages();
  if (pages <= 0) throw IngestError("This PDF has no pages.");
  std::vector<std::vector<int>> groups;
  // Each page is a group of its own, so every slide gets exactly one frame.
  for (int i = 0; i < pages; ++i) groups.push_back({i});
  const auto frames = renderFrames(file, groups, folder);
  checkCancelled();
  // Announced only after every page could be drawn and the caller hasn't cancelled.
  flatPDF(file);
  SlideDeck deck = newDeck("pdf", file);
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<Poppler::Page> page = doc->page(i);
    Slide s;
    // An empty rectangle asks Poppler for the text of the whole page. A page that can't be loaded
    // gives empty text and so an empty title, and the import goes on.
    s.text = cleanText(page ? page->text(QRectF()).toStdString() : std::string());
    s.title = titleRule("", s.text);
    s.frames = frames[static_cast<std::size_t>(i)];
    s.sourceIndex = i + 1;
    deck.slides.push_back(std::move(s));
  }
  // Comes last because it needs each slide's frames and sourceIndex, and reads the frame files
  // already written.
  attachPDFStructure(file, deck, folder);
  return deck;
}

// A new DeckIngest for each call, so imports don't share options or the cancel token made for one
// of them.
ImportedDeck importDeckFile(const fs::path& file, const DeckImportOptions& options) {
  return DeckIngest(options).importFile(file);
}

}  // namespace qv
