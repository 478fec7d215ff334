/*
 * Keeps one deck with its folder and a slide-and-frame position, and changes them through small
 * setters that pair each field with its signal. An edit copies the deck, alters the copy, puts it
 * back with setDeck() and then saves it to the folder. Imports and redraws are coroutines: they
 * take their inputs by value, wait, and check that the model still exists before touching it. A
 * new stage look enters through syncLook(), which starts a redraw or parks the style until the
 * running one ends. The auto-advance clock is slideSince_, restarted by a slide change and pushed
 * forward while the talk is paused.
 */
#include "Slides/DeckModel.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include "Platform/OffMain.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/WebSlideLink.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Other slide files are read whole on the main thread; a bigger one is refused.
constexpr std::uintmax_t plainTextLimit = 25u * 1024 * 1024;

// Adds an "s" for every number but 1: "0 slides", "1 slide", "2 slides".
std::string counted(std::int64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A frames folder this system names: look, hyphen, eight hexadecimal digits.
bool isStyleKey(const std::string& key) {
  // With "stage-0a1b2c3d" the hyphen is at 5 and the length is 14, which is 5 + 9. Since only a to
  // z may stand before it and 0-9 or a-f after it, a key with a slash or dots fails, and
  // runRedraw() can use a key that passes as a folder name to delete.
  const std::size_t dash = key.find('-');
  if (dash == std::string::npos || dash == 0 || key.size() != dash + 9) return false;
  for (std::size_t i = 0; i < dash; ++i)
    if (key[i] < 'a' || key[i] > 'z') return false;
  for (std::size_t i = dash + 1; i < key.size(); ++i)
    if (!((key[i] >= '0' && key[i] <= '9') || (key[i] >= 'a' && key[i] <= 'f'))) return false;
  return true;
}

}  // namespace

// Slides and frames are named even at 0, videos and web slides only above 0. Two slides with 1 and
// 3 frames give "2 slides, 4 frames".
std::string ImportReport::summary() const {
  std::int64_t frames = 0;
  for (const Slide& s : deck.slides) frames += static_cast<std::int64_t>(s.frames.size());
  std::string out = counted(static_cast<std::int64_t>(deck.slides.size()), "slide") + ", " + counted(frames, "frame");
  if (deck.videoCount() > 0) out += ", " + counted(deck.videoCount(), "video");
  if (deck.webCount() > 0) out += ", " + counted(deck.webCount(), "web slide");
  return out;
}

DeckModel::DeckModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), root_(DeckFolder::libraryRoot()) {
  // now() calls this clock, so an empty one has to be replaced before the first reading below.
  if (!services_.clock) services_.clock = systemClock();
  slideSince_ = now();
  lastTick_ = slideSince_;
}

// ---- state ----------------------------------------------------------------------------------

void DeckModel::setReport(std::optional<ImportReport> report) {
  assignIfChanged(report_, std::move(report), this, &DeckModel::reportChanged);
}

void DeckModel::setDeck(std::optional<SlideDeck> deck) { assignIfChanged(deck_, std::move(deck), this, &DeckModel::deckChanged); }
void DeckModel::setFolder(std::optional<fs::path> folder) {
  assignIfChanged(folder_, std::move(folder), this, &DeckModel::folderChanged);
}
void DeckModel::setImporting(std::optional<std::string> text) {
  assignIfChanged(importing_, std::move(text), this, &DeckModel::importingChanged);
}
void DeckModel::setRedrawing(bool on) { assignIfChanged(redrawing_, on, this, &DeckModel::redrawingChanged); }

// The slide's clock restarts only when the slide number changes; stepping through the frames of
// one slide keeps its planned time running. It is set before the signal, so listeners read the new
// start.
void DeckModel::setPosition(SlidePosition p) {
  if (p.slide != position_.slide) slideSince_ = now();
  assignIfChanged(position_, p, this, &DeckModel::positionChanged);
}

void DeckModel::saveDeck() {
  if (!deck_ || !folder_) return;
  try {
    DeckFolder::save(*deck_, *folder_);
  } catch (const std::exception&) {
    // Best effort: the deck in memory keeps the change.
  }
}

// The deck is replaced before the position, so a deckChanged listener can meet an old position
// beyond the end of a shorter deck; slide() checks its range for such cases. Nothing is written to
// disk here.
void DeckModel::set(std::optional<SlideDeck> deck, std::optional<fs::path> folder) {
  setDeck(std::move(deck));
  setFolder(std::move(folder));
  setPosition({});
}

void DeckModel::next() {
  if (deck_) setPosition(deck_->step(position_, 1));
}

void DeckModel::previous() {
  if (deck_) setPosition(deck_->step(position_, -1));
}

// Out-of-range numbers are clamped and the frame goes back to 0: in a deck of 12, go(40) lands on
// index 11 and go(-3) on 0. An empty deck gives last = 0, which keeps the clamp's bounds in order.
void DeckModel::go(std::int64_t index) {
  if (!deck_) return;
  const auto last = std::max<std::int64_t>(static_cast<std::int64_t>(deck_->slides.size()) - 1, 0);
  setPosition({std::clamp<std::int64_t>(index, 0, last), 0});
}

std::optional<Slide> DeckModel::slide() const {
  if (!deck_ || position_.slide < 0 || position_.slide >= static_cast<std::int64_t>(deck_->slides.size()))
    return std::nullopt;
  return deck_->slides[static_cast<std::size_t>(position_.slide)];
}

// Looks one step ahead without moving. That step may be a further frame of the same slide, which
// is why the frame number is returned too; a step that leaves the position unchanged means the
// end.
std::optional<std::pair<Slide, std::int64_t>> DeckModel::upNext() const {
  if (!deck_) return std::nullopt;
  const SlidePosition ahead = deck_->step(position_, 1);
  if (ahead == position_ || ahead.slide >= static_cast<std::int64_t>(deck_->slides.size())) return std::nullopt;
  return std::make_pair(deck_->slides[static_cast<std::size_t>(ahead.slide)], ahead.frame);
}

std::optional<fs::path> DeckModel::url(const VideoRef& video) const {
  if (!folder_) return std::nullopt;
  return DeckFolder::resolve(*folder_, video.path);
}

// ---- auto-advance ---------------------------------------------------------------------------

std::optional<double> DeckModel::autoRemaining(Instant at) const {
  // The setting is optional, and comparing with true treats unset like off.
  if (!deck_ || deck_->autoAdvance != true) return std::nullopt;
  // The last slide has nothing to advance to, so it has no countdown.
  if (position_.slide + 1 >= static_cast<std::int64_t>(deck_->slides.size())) return std::nullopt;
  const auto current = slide();
  // Written as !(x > 0) so that a planned time that is not a number is refused along with 0 and
  // negatives.
  if (!current || !current->plannedSeconds || !(*current->plannedSeconds > 0)) return std::nullopt;
  // Goes below 0 once the slide is overdue: 30 planned seconds with 12 spent leave 18, with 33
  // spent leave -3.
  return *current->plannedSeconds - secondsBetween(slideSince_, at);
}

// Returns true only when it moved to the next slide, at most one per call. go() restarts the
// slide's clock, so an overdue slide does not eat into the time of the one after it.
bool DeckModel::tick(Instant at, bool running) {
  if (running) {
    lastTick_ = at;
    const auto left = autoRemaining(at);
    if (left && *left <= 0) {
      go(position_.slide + 1);
      return true;
    }
    return false;
  }
  // While paused, the slide's start moves along with the time since the last tick, so the
  // remaining time stands still: ticks one second apart push it one second each.
  double d = secondsBetween(lastTick_, at);
  if (!(d > 0)) d = 0;
  // One paused tick moves the start by 5 seconds at most. After a gap of 60 seconds the other 55
  // count as time spent on the slide.
  if (d > 5) d = 5;
  slideSince_ = addSeconds(slideSince_, d);
  lastTick_ = at;
  return false;
}

void DeckModel::setAutoAdvance(bool on) {
  if (!deck_) return;
  // The first test asks whether the setting is unset, not whether it is off: switching off a deck
  // that never had the setting changes and saves nothing.
  if ((!deck_->autoAdvance && !on) || deck_->autoAdvance == on) return;
  SlideDeck copy = *deck_;
  copy.autoAdvance = on;
  setDeck(std::move(copy));
  // The slide on show gets its full planned time from the moment of the switch, however long it
  // has been up.
  slideSince_ = now();
  saveDeck();
}

// ---- import ---------------------------------------------------------------------------------

void DeckModel::importFile(const fs::path& file, std::function<void(Presentation)> apply,
                           std::function<void(std::string)> fail) {
  // Files outside the deck extensions are loaded right here, so apply or fail runs before this
  // returns; a deck file reports on a later turn of the event loop.
  const std::string ext = deckFileExtension(file);
  if (!deckImportExtensions().count(ext)) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // When the size can't be read the file is not refused here; the loader gets to try it and to
    // report the failure.
    if (!ec && size > plainTextLimit) {
      fail("This file is too large to read as slides (over 25 MB).");
      return;
    }
    try {
      // Without a loader the throw lands in the catch below and reaches the caller through fail.
      // An exception from apply itself takes the same way.
      apply(services_.loadText ? services_.loadText(file) : throw Err("This kind of file can't be read here."));
    } catch (const std::exception& e) {
      fail(e.what());
    }
    return;
  }
  // One import at a time: while a progress text is set, a further request returns without calling
  // apply or fail.
  if (importing_) return;
  setImporting("Opening " + file.filename().string() + "\u2026");
  DeckImportOptions options;
  options.root = root_;
  if (services_.officeInstalled) {
    options.keynoteAvailable = services_.officeInstalled("com.apple.Keynote");
    options.powerPointAvailable = services_.officeInstalled("com.microsoft.Powerpoint");
  }
  QPointer<DeckModel> self(this);
  // The importer runs on a worker thread, so the text is copied and posted to the main thread,
  // where the model may be looked at. A text that arrives after the import ended is dropped;
  // otherwise it would bring the progress display back.
  options.progress = [self](const std::string& text) {
    QMetaObject::invokeMethod(
        qApp,
        [self, text] {
          if (self && self->importing_) self->setImporting(text);
        },
        Qt::QueuedConnection);
  };
  options.renderStyle = DeckRenderStyle::current();
  options.jsonTheme = DeckRendering::Theme::stage;
  runImport(file, ext, std::move(options), now(), std::move(apply), std::move(fail));
}

QCoro::Task<> DeckModel::runImport(fs::path file, std::string extension, DeckImportOptions options, Instant started,
                                   std::function<void(Presentation)> apply, std::function<void(std::string)> fail) {
  QPointer<DeckModel> self(this);
  std::optional<ImportedDeck> imported;
  std::string error;
  std::optional<Presentation> text;
  // Copies for the worker, which must not reach into the model: the model can be destroyed while
  // the import is still running.
  const DeckImporter importer = services_.importer;
  const TextLoader loadText = services_.loadText;
  WorkerThread worker([&] {
    try {
      if (!importer) throw Err("Deck import isn't available in this build.");
      imported = importer(file, options);
    } catch (const std::exception& e) {
      error = e.what();
      // A pptx that fails to import still gets a try as plain text. If that fails too, the error
      // kept is the import's.
      if (extension == "pptx" && loadText) {
        try {
          text = loadText(file);
        } catch (const std::exception&) {
        }
      }
    }
  });
  co_await worker.finished();
  // A worker that ends before the await finishes it in place; the outcome still comes on a later
  // turn, so importFile never calls back into its caller and the progress is always shown.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!self) co_return;
  // Cleared before any callback, so a callback already sees the import as finished and may start
  // another.
  setImporting(std::nullopt);
  if (!imported) {
    // After the text fallback both callbacks run: the slide texts are applied, and the reason the
    // full import failed is still reported.
    if (text) apply(*text);
    fail(error.empty() ? std::string("The file couldn't be imported.") : error);
    co_return;
  }
  set(imported->deck, imported->folder);
  // Comes after the deck is set, so whoever reacts to the new presentation finds its deck and
  // folder in place.
  apply(Presentation::fromDeck(imported->deck));
  ImportReport r;
  r.deck = imported->deck;
  r.folder = imported->folder;
  r.seconds = secondsBetween(started, now());
  // Runs before the report is stored, because its texts are part of the report that reportChanged
  // announces.
  if (onImported) r.applied = onImported(imported->deck, imported->folder);
  assignIfChanged(report_, std::optional<ImportReport>(std::move(r)), this, &DeckModel::reportChanged);
}

// The key is made of deck id, path, size and write time. It stays empty for a deck not drawn from
// deck JSON and for a file that can't be examined, and an empty key means no source.
const std::optional<JSONDeck>& DeckModel::jsonSource() const {
  std::string key;
  fs::path file;
  if (deck_ && deck_->rendering && folder_) {
    file = *folder_ / JSONDeck::sourceName;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // The write time is asked only if the size was read: a successful second call would clear ec
    // and hide the first failure.
    const auto written = ec ? fs::file_time_type() : fs::last_write_time(file, ec);
    if (!ec) {
      key = deck_->id.string() + "|" + file.string() + "|" + std::to_string(size) + "|" +
            std::to_string(written.time_since_epoch().count());
    }
  }
  if (key == sourceKey_) return source_;
  // Stored before reading, so a file that can't be read or parsed is not tried again on each call,
  // only once its key changes.
  sourceKey_ = key;
  source_.reset();
  if (key.empty()) return source_;
  const auto text = DeckFolder::readFile(file, 64u * 1024 * 1024);
  if (!text) return source_;
  try {
    source_ = json::decodeText<JSONDeck>(*text);
  } catch (const std::exception&) {
    source_.reset();
  }
  return source_;
}

// ---- look and redraw ------------------------------------------------------------------------

std::string DeckModel::lookSignatureOf(StageLook look, const SeriesBranding& b) {
  // The bars keep neighbouring values apart, so "a" and "bc" do not give the same text as "ab" and
  // "c".
  return std::string(rawText(look)) + "|" + b.background + "|" + b.text + "|" + b.accent + "|" + b.primary + "|" + b.warm;
}

// An unchanged look returns at once, so repeated calls cost one string comparison. The current
// style is set even without a deck, since importFile() and setTheme() read it later.
void DeckModel::syncLook(StageLook look, const SeriesBranding& branding) {
  std::string signature = lookSignatureOf(look, branding);
  if (signature == lookSignature_) return;
  lookSignature_ = std::move(signature);
  DeckRenderStyle style = DeckRenderStyle::stage(look, branding);
  DeckRenderStyle::setCurrent(style);
  if (!deck_ || !deck_->rendering || deck_->rendering->theme != DeckRendering::Theme::stage) return;
  // While a render runs its key is not yet the deck's: park the newest style whatever it is,
  // so a look that returns mid-render isn't left drawn in the style in between.
  if (redrawing_ || deck_->rendering->styleKey != style.key()) redraw(std::move(style));
}

// During a render only the newest requested style is kept; each further request overwrites the
// parked one.
void DeckModel::redraw(DeckRenderStyle style) {
  if (redrawing_) {
    pendingStyle_ = std::move(style);
    return;
  }
  if (!folder_ || !deck_) return;
  // A copy, because jsonSource() returns a reference to its cache and the document is moved into
  // the coroutine below.
  auto source = jsonSource();
  if (!source) return;
  setRedrawing(true);
  runRedraw(std::move(style), *folder_, deck_->id, std::move(*source));
}

QCoro::Task<> DeckModel::runRedraw(DeckRenderStyle style, fs::path folder, Uuid deckId, JSONDeck source) {
  QPointer<DeckModel> self(this);
  std::optional<JSONDeckRenderer::Output> out;
  try {
    out = co_await services_.render(std::move(source), style, folder);
  } catch (const std::exception&) {
    out.reset();
  }
  if (!self) co_return;
  if (!out) {
    lookSignature_.clear();  // the same look is tried again on the next call
  } else if (folder_ == folder && deck_ && deck_->id == deckId) {
    // Starts from the deck as it is now, not as it was when the render began, so edits made
    // meanwhile survive. A result for another deck or folder has been dropped by the test above.
    SlideDeck d = *deck_;
    const std::optional<std::string> oldKey = d.rendering ? std::optional(d.rendering->styleKey) : std::nullopt;
    const auto rendered = static_cast<std::int64_t>(out->frames.size());
    for (Slide& s : d.slides) {
      // sourceIndex counts from 1: with 10 frames drawn, 1 to 10 are accepted, and 3 takes
      // frames[2] and the video rectangle under key 2. Web slides and slides without a source
      // index keep what they have.
      if (s.kind != Slide::Kind::image || !s.sourceIndex || *s.sourceIndex < 1 || *s.sourceIndex > rendered) continue;
      const std::int64_t i = *s.sourceIndex;
      s.frames = {out->frames[static_cast<std::size_t>(i - 1)]};
      if (s.videoRef) {
        const auto rect = out->videoRects.find(i - 1);
        if (rect != out->videoRects.end()) s.videoRef->rect = rect->second;
      }
    }
    const std::string newKey = style.key();
    if (d.rendering) d.rendering->styleKey = newKey;
    setDeck(std::move(d));
    try {
      DeckFolder::save(*deck_, folder);
    } catch (const std::exception&) {
    }
    // Only a folder this system named, directly inside "frames/".
    if (oldKey && *oldKey != newKey && isStyleKey(*oldKey)) {
      std::error_code ec;
      fs::remove_all(folder / "frames" / *oldKey, ec);
    }
  }
  // Must be off before the parked style is redrawn, or redraw() would only park it again.
  setRedrawing(false);
  std::optional<DeckRenderStyle> pending = std::move(pendingStyle_);
  // Moving out of an optional leaves it engaged, so it is emptied by hand.
  pendingStyle_.reset();
  // If the look goes from A to B and back to A during B's render, A is parked; the deck's key is
  // then B, which differs, so A is drawn again. A parked style equal to the one just drawn is
  // dropped.
  if (pending && (!deck_ || !deck_->rendering || deck_->rendering->styleKey != pending->key())) redraw(std::move(*pending));
}

void DeckModel::setTheme(DeckRendering::Theme theme) {
  if (!deck_ || !deck_->rendering || deck_->rendering->theme == theme) return;
  SlideDeck d = *deck_;
  d.rendering->theme = theme;
  setDeck(std::move(d));
  saveDeck();
  // The old frames stay on show until the render ends. With the deck theme chosen, syncLook() no
  // longer redraws this deck.
  redraw(theme == DeckRendering::Theme::deck ? DeckRenderStyle::deckTheme() : DeckRenderStyle::current());
}

// ---- adaptation -----------------------------------------------------------------------------

namespace {

// The slide must have structured content: the second case reads it unchecked. qualifies() and
// adapt() test for it first.
bool picks(DeckModel::AdaptChoice choice, const Slide& s) {
  switch (choice) {
    case DeckModel::AdaptChoice::textSlides: return !s.restyleNote.has_value();
    case DeckModel::AdaptChoice::all:
      return !trimmedWhitespaceAndNewlines(s.structured->title).empty() || !s.structured->blocks.empty();
    case DeckModel::AdaptChoice::asDesigned: return false;
  }
  return false;
}

}  // namespace

bool DeckModel::qualifies(AdaptChoice choice, const Slide& slide) { return slide.structured && picks(choice, slide); }

std::int64_t DeckModel::count(AdaptChoice choice) const {
  if (!deck_) return 0;
  return std::count_if(deck_->slides.begin(), deck_->slides.end(),
                       [&](const Slide& s) { return qualifies(choice, s); });
}

void DeckModel::adapt(AdaptChoice choice) {
  if (!deck_) return;
  SlideDeck d = *deck_;
  for (Slide& s : d.slides) {
    if (!s.structured) continue;
    // A slide without frames has no designed picture to show, so it stays structured even under
    // asDesigned.
    s.display = picks(choice, s) || s.frames.empty() ? SlideDisplay::structured : SlideDisplay::asDesigned;
  }
  d.adaptConfirmed = true;
  setDeck(std::move(d));
  // Passes the position through step() with an offset of 0, after setDeck() so that the changed
  // deck answers.
  setPosition(deck_->step(position_, 0));
  saveDeck();
}

bool DeckModel::adaptPending() const {
  // Pending needs an explicit false; a deck where the answer is unset does not ask.
  if (!deck_ || deck_->adaptConfirmed != false) return false;
  return std::any_of(deck_->slides.begin(), deck_->slides.end(), [](const Slide& s) { return s.structured.has_value(); });
}

void DeckModel::setDisplay(SlideDisplay display, std::optional<Uuid> slideId) {
  if (!deck_) return;
  SlideDeck d = *deck_;
  // Choosing a display also answers the adapt question. As it is set before the comparison below,
  // the first choice is saved even if no slide changes.
  d.adaptConfirmed = true;
  for (Slide& s : d.slides) {
    if (!s.structured || (slideId && s.id != *slideId)) continue;
    if (display == SlideDisplay::asDesigned && s.frames.empty()) continue;
    s.display = display;
  }
  if (d == *deck_) return;
  setDeck(std::move(d));
  setPosition(deck_->step(position_, 0));
  saveDeck();
}

// Gives the slides that have both versions, then how many of those are not shown as designed. If 4
// of 10 slides have both and 3 of them are restyled, the result is {4, 3}.
std::pair<std::int64_t, std::int64_t> DeckModel::displayCounts() const {
  if (!deck_) return {0, 0};
  std::int64_t switchable = 0, structured = 0;
  for (const Slide& s : deck_->slides) {
    if (!s.structured || s.frames.empty()) continue;
    ++switchable;
    if (s.display != SlideDisplay::asDesigned) ++structured;
  }
  return {switchable, structured};
}

// Returns the message to show when the address is refused, and none on success.
std::optional<std::string> DeckModel::addWebSlide(const std::string& address) {
  const auto url = WebSlideLink::normalize(address);
  if (!url) return std::string("That doesn't look like a web address.");
  const std::string title = WebSlideLink::title(*url);
  Slide s;
  s.kind = Slide::Kind::web;
  s.title = title;
  s.url = *url;
  if (!deck_) {
    SlideDeck d;
    d.sourceName = title;
    d.renderer = "web";
    d.createdAt = wholeSecond(now());
    d.slides.push_back(std::move(s));
    // Taken before the deck is moved away, since the folder is named by its id. Deck and folder
    // must both be set before saveDeck(), which otherwise does nothing.
    const fs::path folder = root_ / d.id.string();
    setDeck(std::move(d));
    setFolder(folder);
  } else {
    SlideDeck d = *deck_;
    // Appended at the end, so the current position still points to the same slide.
    d.slides.push_back(std::move(s));
    setDeck(std::move(d));
  }
  saveDeck();
  return std::nullopt;
}

}  // namespace qv
