/*
 * Films a scripted demo talk by driving a private StageController that opens no windows. Each film
 * builds a show, gives the controller a shared box of inputs through its hooks, opens the show and
 * starts the stage. playFor() then runs a script by wall time that changes the box, and the
 * controller copies the box whenever it asks for inputs. Two films end as recordings, the third as
 * numbered PNG frames taken from an output's sink. Each returns an exit code, which run() combines
 * for the command line.
 */
#include "Stage/StageDemoRecord.h"

#include <QCoroTimer>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckIngest.h"
#include "Stage/StageController.h"
#include "Stage/StageSelfTest.h"
#include "Stage/StageShadow.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"

namespace qv::StageDemoRecord {

namespace {

using Kind = StageOutputConfig::Kind;
namespace fs = std::filesystem;

double demoWallSeconds() { return secondsSince1970(systemNow()); }

// One scripted pass: 33 ms on the event loop's timer, so the stage clock ticks meanwhile.
QCoro::Task<> pass() { co_await QCoro::sleepFor(std::chrono::milliseconds(33)); }

// Calls `step` with the wall seconds since the start after each pass, for `seconds`.
QCoro::Task<> playFor(double seconds, std::function<void(double)> step) {
  // The step comes after the pause, so it first sees about 0.033 s, and its last call can lie a
  // little past `seconds`. A slow pass is not made up for: the next step just gets a later time,
  // so scripts must compare with >= or > and not with equality.
  const double start = demoWallSeconds();
  while (demoWallSeconds() - start < seconds) {
    co_await pass();
    step(demoWallSeconds() - start);
  }
}

StageOutputConfig demoOutput(Kind kind, const char* name, std::int64_t width, std::int64_t height) {
  StageOutputConfig o;  // a fresh id, following the program at 30 fps, safe area 0.05, H.264
  o.kind = kind;
  o.name = name;
  o.width = width;
  o.height = height;
  return o;
}

// The show every film starts from: the event's templates at `aspect`, the brand, no cue rules,
// the public timer, the sponsors and the three demo layouts in front with slides the default.
struct DemoShow {
  StageShow show;
  // The three demo layouts are kept here as well, so that a script can switch to them by id after
  // the show has been opened.
  Layouts layouts;
};

DemoShow demoShow(double aspect, const fs::path& work, bool tallyAndLowerThird) {
  DemoShow made{StageTemplates::newShow(eventTitle, aspect, systemNow()), layouts({"th", "es"})};
  StageShow& show = made.show;
  const std::string name = brand(show);
  show.rules.clear();
  show.publicTimer = true;
  show.overlays.liveTally = tallyAndLowerThird;
  show.overlays.lowerThird = tallyAndLowerThird;
  show.overlays.transitions = true;
  // One folder for each brand: the ink depends on the brand, but the logo file names do not.
  show.branding.sponsorLogos = sponsorLogos(work / ("sponsors-" + name), sponsorInk(name));
  show.layouts.insert(show.layouts.begin(), {made.layouts.slides, made.layouts.rail, made.layouts.poll});
  show.defaultLayoutID = made.layouts.slides.id;
  return made;
}

// A private controller that draws only offscreen and saves only into the work folder.
std::unique_ptr<StageController> demoController(const fs::path& shows) {
  auto stage = std::make_unique<StageController>(ShowStore(shows));
  stage->media().passive = true;
  return stage;
}

// Starts the recording (and with it the stage clock); false after the failure line.
bool startFilm(StageController& stage, const fs::path& movie, const char* failure) {
  // startRecording() throws when the movie's folder can't be made or an earlier recording is still
  // being saved to the same file. It also starts a stage that isn't running, so the recorded films
  // have no start() of their own.
  try {
    stage.startRecording(movie);
    return true;
  } catch (const std::exception& e) {
    printResultLine(std::string(failure) + e.what());
    return false;
  }
}

// The caption zones of a wide layout show Thai beside English, one line each.
void captionsWithThai(StageLayout& layout) {
  for (auto& zone : layout.zones) {
    if (zone.element != StageElement::captions) continue;
    zone.style.alsoLanguages = {"th"};
    zone.style.lines = 1;
  }
}

void installBox(StageController& stage, const std::shared_ptr<StageInputs>& box, bool stepping) {
  // Each call returns a copy of the box, so a change made by the script shows with the next call.
  // The hooks share ownership and keep the box alive as long as the controller can ask for it.
  stage.hooks.inputs = [box] { return *box; };
  if (!stepping) return;
  stage.hooks.stepDeck = [box](std::int64_t by) {
    if (box->deck) box->position = box->deck->step(box->position, by);
  };
}

// Whole film-time events, each fired once on the first pass past its time, in script order.
class Once {
 public:
  // An event that is not due leaves no mark, so it can still fire. "pin" at 27.4 gives false at
  // 27.39, true at 27.42 and false from then on. When a late pass lies beyond several times, they
  // all fire in it, in the order of the calls.
  bool operator()(const std::string& key, bool due) {
    if (!due || fired_.count(key)) return false;
    fired_.insert(key);
    return true;
  }

 private:
  std::set<std::string> fired_;
};

enum class Mark { cloud, peaks, river, bean };

struct Sponsor {
  const char* stem;
  const char* name;
  Mark mark;
};

constexpr Sponsor sponsors[] = {
    {"cloud-nine", "Cloud Nine", Mark::cloud},
    {"doi-peaks", "Doi Peaks", Mark::peaks},
    {"ping-river", "Ping River", Mark::river},
    {"bean-there", "Bean There", Mark::bean},
};

// Used both for measuring and for drawing, so that the crop in sponsorLogos() fits the drawn name.
// The size is in canvas units, before scaling.
QFont logoFont() {
  QFont font;
  font.setPixelSize(44);
  font.setWeight(QFont::ExtraBold);
  return font;
}

// The mark inside r, in coordinates whose y grows upwards.
void drawMark(QPainter& p, Mark mark, const QRectF& r, const QColor& ink) {
  const double h = r.height();
  const double minX = r.left();
  const double midY = r.center().y();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  switch (mark) {
    case Mark::cloud: {
      QPainterPath path;
      // The three ellipses overlap; the default odd-even rule would leave holes where two of them
      // cross.
      path.setFillRule(Qt::WindingFill);
      path.addEllipse(QRectF(minX, midY - 0.22 * h, 0.55 * h, 0.44 * h));
      path.addEllipse(QRectF(minX + 0.22 * h, midY - 0.05 * h, 0.6 * h, 0.5 * h));
      path.addEllipse(QRectF(minX + 0.5 * h, midY - 0.22 * h, 0.5 * h, 0.44 * h));
      p.drawPath(path);
      break;
    }
    case Mark::peaks: {
      const QPointF points[] = {{minX, midY - 0.3 * h},
                                {minX + 0.42 * h, midY + 0.32 * h},
                                {minX + 0.6 * h, midY + 0.06 * h},
                                {minX + 0.74 * h, midY + 0.22 * h},
                                {minX + 1.05 * h, midY - 0.3 * h}};
      p.drawPolygon(points, 5);
      break;
    }
    case Mark::river: {
      QPen pen(ink, 0.11 * h);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      for (const double y : {midY + 0.2 * h, midY, midY - 0.2 * h}) {
        QPainterPath wave(QPointF(minX, y));
        wave.cubicTo(QPointF(minX + 0.3 * h, y + 0.16 * h), QPointF(minX + 0.6 * h, y - 0.16 * h),
                     QPointF(minX + 0.95 * h, y));
        p.drawPath(wave);
      }
      break;
    }
    case Mark::bean: {
      const QRectF e(minX + 0.1 * h, midY - 0.36 * h, 0.56 * h, 0.72 * h);
      p.drawEllipse(e);
      QPainterPath cut(QPointF(e.center().x(), e.top() + 4));
      cut.cubicTo(QPointF(e.center().x() - 0.35 * e.width(), e.center().y()),
                  QPointF(e.center().x() + 0.35 * e.width(), e.center().y()),
                  QPointF(e.center().x(), e.bottom() - 4));
      // Clear mode erases to transparency whatever the pen's color, so the cut shows what lies
      // behind the logo. This needs an image with an alpha channel.
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, 0.07 * h));
      p.setBrush(Qt::NoBrush);
      p.drawPath(cut);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    }
  }
}

// Draws on a canvas of 520 by 120 units, which at scale 2 is 1040 by 240 pixels. If the image
// can't be allocated, a null one is returned and the caller skips that sponsor.
QImage sponsorLogo(const Sponsor& sponsor, const QColor& ink, double scale) {
  QImage image(QSize(static_cast<int>(520 * scale), static_cast<int>(120 * scale)),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  p.save();
  // Flips the y axis for drawMark(): a y of 110 lands 120 - 110 = 10 units from the top. The
  // restore() has to come before the text, which would otherwise be drawn upside down.
  p.translate(0, 120);
  p.scale(1, -1);
  drawMark(p, sponsor.mark, QRectF(6, 10, 120, 100), ink);
  p.restore();
  p.setFont(logoFont());
  p.setPen(ink);
  // The name's baseline 32 points above the bottom edge.
  p.drawText(QPointF(136, 120 - 32), QString::fromUtf8(sponsor.name));
  return image;
}

// The frame folder is emptied of earlier frames only; a folder holding anything else is
// someone's and is left alone.
bool clearFrameFolder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    return true;
  }
  // Deletion waits until every entry has been checked. If a foreign file comes up after a hundred
  // frames, the folder is refused with nothing removed.
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file() follows links, so a link named like a frame has to be ruled out
    // separately.
    const bool frame = entry.is_regular_file(ec) && !entry.is_symlink(ec) && name.starts_with("frame_") &&
                       name.ends_with(".png");
    if (!frame) return false;
    frames.push_back(entry.path());
  }
  for (const auto& file : frames) fs::remove(file, ec);
  return true;
}

// The demo talk's own deck, as the demo snapshots show it.
std::optional<Deck> sampleDeck(const fs::path& folder) {
  auto made = DemoSnapshot::deck(folder);
  if (!made) return std::nullopt;
  return Deck{std::move(made->first), std::move(made->second)};
}

}  // namespace

std::vector<std::string> sponsorLogos(const fs::path& folder, const QColor& ink) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::vector<std::string> paths;
  constexpr double scale = 2;
  for (const Sponsor& sponsor : sponsors) {
    const double w = QFontMetricsF(logoFont()).horizontalAdvance(QString::fromUtf8(sponsor.name));
    const QImage full = sponsorLogo(sponsor, ink, scale);
    if (full.isNull()) continue;
    // The name starts at 136, so 150 leaves 14 units to its right. A name 220 wide gives (220 +
    // 150) × 1040 / 520 = 740 pixels; the minimum keeps the crop of a long name inside the image.
    const int width = std::min(static_cast<int>((w + 150) * full.width() / 520.0), full.width());
    const QImage crop = full.copy(0, 0, width, full.height());
    if (crop.isNull()) continue;
    const fs::path file = folder / (std::string(sponsor.stem) + ".png");
    crop.save(QString::fromStdString(file.string()), "PNG");
    paths.push_back(file.string());
  }
  return paths;
}

QColor sponsorInk(const std::string& brand) {
  if (brand == "editorial") return QColor::fromRgbF(0.106f, 0.102f, 0.09f, 0.85f);
  return QColor::fromRgbF(1, 1, 1, 0.82f);
}

// talk.mov becomes talk-wall.mov in the same folder.
fs::path wallPath(const fs::path& movie) {
  fs::path stem = movie;
  stem.replace_extension();
  return stem.string() + "-wall.mov";
}

fs::path overlayPath(const fs::path& movie) {
  fs::path stem = movie;
  stem.replace_extension();
  return stem.string() + "-overlay";
}

// Seconds that move the present time to 19:42:10 today: 2530 at 19:00:00, -1070 at 20:00:00. Empty
// if Qt finds that local time invalid.
std::optional<double> clockOffsetTo1942() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime target(now.date(), QTime(19, 42, 10));
  if (!target.isValid()) return std::nullopt;
  return static_cast<double>(now.msecsTo(target)) / 1000.0;
}

// Returns 1 when the recording can't start and 2 when the recorder reports an error. The script's
// times are seconds of film, so a smaller `seconds` just ends the film before the later events.
QCoro::Task<int> film(fs::path movie, std::optional<Deck> deck, fs::path work, double seconds) {
  auto stage = demoController(work / "Shows");
  DemoShow made = demoShow(16.0 / 9.0, work, true);
  StageShow& show = made.show;
  show.outputs = {demoOutput(Kind::projector, "Projector", 1920, 1080),
                  demoOutput(Kind::recording, "Recording", 1920, 1080)};
  auto box = std::make_shared<StageInputs>(baseInputs(deck));
  installBox(*stage, box, true);
  stage->open(show);
  if (!startFilm(*stage, movie, "RECORD FAIL ")) co_return 1;

  Once once;
  const PollFull poll = samplePoll("open");
  const auto& steps = stepTimes();
  co_await playFor(seconds, [&](double e) {
    box->captions = captions(e);
    // One more every 2.2 seconds from 38: at 23 s it is 38 + 10 = 48, and from 57.2 s on it stays
    // at 64.
    box->attendees = 38 + std::min<std::int64_t>(static_cast<std::int64_t>(e / 2.2), 26);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (once("step" + std::to_string(i), e >= steps[i])) stage->step(1);
    }
    if (once("section1", e >= 7.8)) box->timer.nextSection(systemNow());
    if (once("q-th", e >= 22)) {
      box->questions = {DemoSnapshot::thaiQuestion(3, false, false)};
      stage->blurb(std::string("qth"), 5.2);
    }
    if (once("pin", e >= 27.4)) {
      box->questions = {DemoSnapshot::thaiQuestion(14, false, true)};
      stage->switchLayout(made.layouts.rail.id);
    }
    // Builds the whole list anew: the Thai question, then the first `count` of the others.
    // otherQuestions() has to give at least that many.
    const auto withOthers = [](std::int64_t likes, double factor, std::size_t count) {
      std::vector<QuestionFull> list = {DemoSnapshot::thaiQuestion(likes, false, true)};
      const auto others = DemoSnapshot::otherQuestions(factor);
      list.insert(list.end(), others.begin(), others.begin() + static_cast<std::ptrdiff_t>(count));
      return list;
    };
    if (once("q-es", e >= 28.8)) box->questions = withOthers(17, 0.5, 1);
    if (once("q-zh", e >= 30.4)) box->questions = withOthers(21, 0.8, 2);
    if (once("q-en", e >= 32.2)) box->questions = withOthers(24, 1, 3);
    if (once("poll", e >= 34.4)) {
      box->poll = poll;
      box->pollOpen = true;
      box->timer.nextSection(systemNow());
      stage->switchLayout(made.layouts.poll.id);
    }
    // Renewed on every pass while the poll is open; the time left runs from 10.6 s at 34.4 to 0 at
    // 45. The block stands before "close" so that the closing pass still takes its last votes.
    // Once pollOpen is false, later passes no longer set the tally back to open.
    if (box->pollOpen) {
      box->tally = sampleTally(votes(e, 35.2, 43.6), "open");
      box->pollRemaining = std::max(45 - e, 0.0);
    }
    if (once("close", e >= 45)) {
      box->pollOpen = false;
      if (box->poll) box->poll->state = "closed";
      if (box->tally) box->tally->state = "closed";
      box->pollRemaining.reset();
    }
    if (once("back", e >= 46.4)) stage->switchLayout(made.layouts.slides.id);
    // Due at the same time as "back" but under its own key, since once() answers true a single
    // time for each key.
    if (once("q-answered", e >= 46.4)) {
      for (auto& q : box->questions) {
        if (q.id != "qth") continue;
        q.answered = true;
        q.pinned = false;
      }
    }
  });

  const double fps = stage->measuredFPS();
  // The coroutine resumes only when the recorder has set its result, so the controller lives on
  // until the file is finished, and is stopped after that.
  const auto result = co_await stage->stopRecording();
  stage->stop();
  printResultLine(formatResult("RECORD DEMO OK file=%s frames=%lld compositor_fps=%.1f",
                               movie.string().c_str(), static_cast<long long>(result ? result->frames : 0),
                               fps));
  co_return (result && result->error) ? 2 : 0;
}

QCoro::Task<int> ledWall(fs::path movie, std::optional<Deck> deck, fs::path work) {
  constexpr double aspect = 32.0 / 9.0;
  auto stage = demoController(work / "ShowsWall");
  DemoShow made = demoShow(aspect, work, false);
  StageShow& show = made.show;
  StageLayout wall = StageTemplates::make("slide-captions", aspect, SafeArea::uniform(0.05));
  captionsWithThai(wall);
  for (auto& zone : wall.zones) {
    if (zone.element == StageElement::joinQR || zone.element == StageElement::timer) zone.visible = true;
  }
  show.layouts.push_back(wall);
  show.defaultLayoutID = wall.id;
  show.outputs = {demoOutput(Kind::projector, "LED wall", 1920, 1080),
                  demoOutput(Kind::recording, "Recording", 3840, 1080)};

  auto box = std::make_shared<StageInputs>(baseInputs(deck));
  box->position = SlidePosition{2, 1};
  // Gives the timer a moment 75 seconds back as the section's start, so the film doesn't open on a
  // fresh section.
  box->timer.nextSection(addSeconds(systemNow(), -75));
  installBox(*stage, box, true);
  stage->open(show);
  if (!startFilm(*stage, movie, "WALL FAIL ")) co_return 1;

  Once once;
  co_await playFor(10, [&](double t) {
    box->captions = captions(t + 17);
    box->attendees = 61;
    if (once("step", t > 5)) stage->step(1);
    if (once("blurb", t > 2.5)) {
      std::vector<QuestionFull> list = {DemoSnapshot::thaiQuestion(9, false, false)};
      const auto others = DemoSnapshot::otherQuestions(0.7);
      list.insert(list.end(), others.begin(), others.end());
      box->questions = std::move(list);
      stage->blurb(std::string("qth"), 6);
    }
  });

  const auto result = co_await stage->stopRecording();
  stage->stop();
  printResultLine("WALL OK file=" + movie.string() +
                  " frames=" + std::to_string(result ? result->frames : 0));
  co_return (result && result->error) ? 2 : 0;
}

QCoro::Task<int> overlayFrames(fs::path dir, std::optional<Deck> deck, fs::path work) {
  if (!clearFrameFolder(dir)) {
    printResultLine("OVERLAY FAIL dir=" + dir.string() + " holds other files");
    co_return 2;
  }
  constexpr double aspect = 16.0 / 9.0;
  auto stage = demoController(work / "ShowsOverlay");
  DemoShow made = demoShow(aspect, work, false);
  StageShow& show = made.show;
  StageLayout overlay = StageTemplates::make("stream-overlay", aspect, SafeArea::uniform(0.05));
  captionsWithThai(overlay);
  show.layouts.push_back(overlay);
  StageOutputConfig stream = demoOutput(Kind::stream, "OBS overlay", 1920, 1080);
  stream.layoutID = overlay.id;
  show.outputs = {demoOutput(Kind::projector, "Projector", 1920, 1080), stream};

  auto box = std::make_shared<StageInputs>(baseInputs(deck));
  installBox(*stage, box, false);
  stage->open(show);
  stage->start();

  // Every second frame becomes the next numbered file; the files are written beside the clock.
  struct Counters {
    std::int64_t delivered = 0;
    std::int64_t written = 0;
  };
  auto counters = std::make_shared<Counters>();
  // The sink below borrows this pool by reference, so the pool has to outlast the delivery of
  // frames. Hence the stage is stopped first and the pool drained after it.
  QThreadPool writers;
  writers.setMaxThreadCount(2);
  if (StageFrameSource* source = stage->frameSource(stream.id)) {
    source->addSink([counters, dir, &writers](const StageVideoFrame& video) {
      // Counting from 1, the 2nd frame becomes frame_0000.png and the 4th frame_0001.png, 15 a
      // second out of 30. A frame without a picture uses up no file number, so the sequence has no
      // gaps.
      if (++counters->delivered % 2 == 1) return;
      if (!video.picture) return;
      const fs::path file = dir / formatResult("frame_%04lld.png", static_cast<long long>(counters->written));
      ++counters->written;
      // Quality 80 is zlib's fastest level: overlay frames are mostly transparent, so the files
      // stay small and the writers keep up with 15 a second.
      writers.start(
          [picture = video.picture, file] { picture->save(QString::fromStdString(file.string()), "PNG", 80); });
    });
  }

  Once once;
  co_await playFor(8, [&](double t) {
    box->captions = captions(t + 23);
    if (once("blurb", t > 0.6)) {
      box->questions = {DemoSnapshot::thaiQuestion(12, false, true)};
      stage->blurb(std::string("qth"), 3.2);
    }
    if (once("poll", t > 4.2)) {
      box->poll = samplePoll("closed");
      box->tally = sampleTally({21, 9, 14, 6}, "closed");
    }
  });
  stage->stop();
  // Waits for the queued saves, so the result line is printed only after the last of them has run.
  writers.waitForDone();
  printResultLine("OVERLAY OK dir=" + dir.string() + " frames=" + std::to_string(counters->written));
  co_return counters->written > 0 ? 0 : 2;
}

QCoro::Task<int> run(fs::path movie) {
  // Set before a controller exists, so that rebuildOutputs() opens no projector windows.
  StageController::headless = true;
  const char* secondsValue = std::getenv("QUORVELLA_DEMO_SECONDS");
  const char* extrasValue = std::getenv("QUORVELLA_DEMO_EXTRAS");
  const bool extras = extrasValue && std::string(extrasValue) == "1";
  const double seconds =
      StageRecordTest::seconds(secondsValue ? std::optional<std::string>(secondsValue) : std::nullopt, 63.5);
  if (const auto offset = clockOffsetTo1942()) StageRender::setClockOffset(*offset);
  // Holds the deck, the logos and the shows of all the films, so it has to last until the final
  // one is done.
  const ScratchFolder work("qv-record-demo-");
  const std::optional<Deck> deck = sampleDeck(work.path() / "deck");

  // If the main film fails, its code is returned and the extras are left out. The overlay is still
  // made when the wall fails, and a failure of either gives 2.
  const int code = co_await film(movie, deck, work.path(), seconds);
  if (code != 0) co_return code;
  if (!extras) co_return 0;
  const int wall = co_await ledWall(wallPath(movie), deck, work.path());
  const int overlay = co_await overlayFrames(overlayPath(movie), deck, work.path());
  co_return (wall != 0 || overlay != 0) ? 2 : 0;
}

// Empty when the option is absent or is the last argument with no path after it. Otherwise the
// films are run to their end and their exit code is returned.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  const auto at = std::find(arguments.begin(), arguments.end(), "--record-demo");
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  const fs::path movie = fs::absolute(*(at + 1));
  return runToolTask([&]() { return run(movie); });
}

}  // namespace qv::StageDemoRecord
