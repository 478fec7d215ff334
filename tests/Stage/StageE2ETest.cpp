// The go-live and scenes checks of scripted runs on the real program, offscreen: a three-slide
// deck, phones on real sockets asking questions, the report and capture lines, the desk keys,
// the captured frames and the stored show; and the image statistics on known pictures.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

#include "App/AppModelFixture.h"
#include "Stage/ScenesE2E.h"
#include "support/AppEnvironment.h"
#include "support/Peers.h"

using namespace qv;
using namespace qv::test;

namespace {

// A PDF of `pages` plain pages, numbered.
QString writeDeck(const TempDir& dir, int pages) {
  const QString path = dir.file("e2e-deck.pdf");
  QPdfWriter pdf(path);
  // The page size is set before the painter opens the writer, because the first page takes the
  // layout in force when painting begins.
  pdf.setPageSize(QPageSize(QSizeF(320, 180), QPageSize::Point));
  // Declared after the writer, so it is destroyed first: painting ends, then the writer closes,
  // and the PDF is complete by the time the caller has the path.
  QPainter painter(&pdf);
  for (int i = 0; i < pages; ++i) {
    // Painting starts on an existing first page, so a break is added only from the second page on:
    // 3 pages take 2 breaks and carry the labels 1 to 3.
    if (i) pdf.newPage();
    painter.drawText(QRect(0, 0, pdf.width(), pdf.height()), Qt::AlignCenter, QString("Slide %1").arg(i + 1));
  }
  return path;
}

// What a test needs to reach the running show: port and slug connect a TestAttendee, and the full
// link is compared with the one in the reports.
struct Live {
  std::uint16_t port = 0;
  std::string slug;
  QString join;
};

// Waits for the join line of the go-live.
std::optional<Live> joined(AppProcess& app) {
  // Capture 1 is the whole link, 2 the port and 3 the slug, such as "red-fox-42". The closing
  // newline matters because output arrives in pieces: without it, a slug ending in 42 could be
  // read as ending in 4.
  const QRegularExpression line(R"(join (http://[0-9.]+:([0-9]+)/m/([a-z]+-[a-z]+-[0-9]+))\n)");
  // A timeout gives an empty optional rather than a failure here, so callers assert on the result
  // before they use it.
  if (!runUntil([&] { return line.match(QString::fromUtf8(app.err)).hasMatch(); }, std::chrono::seconds(90)))
    return std::nullopt;
  const auto m = line.match(QString::fromUtf8(app.err));
  return Live{static_cast<std::uint16_t>(m.captured(2).toUInt()), m.captured(3).toStdString(), m.captured(1)};
}

QProcessEnvironment scriptedEnvironment(const TempDir& home, const std::map<QString, QString>& extra) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_SHOWS_DIR", home.file("shows"));
  // Inserted last, so a test's own value replaces a default of the same name set above.
  for (const auto& [name, value] : extra) env.insert(name, value);
  return env;
}

// The JSON objects of the lines "quorvella: <prefix>{...}", in order.
std::vector<QJsonObject> jsonLines(const QByteArray& err, const QString& prefix) {
  std::vector<QJsonObject> out;
  for (const QString& line : QString::fromUtf8(err).split('\n')) {
    // The line has to begin with the program name and prefix; the same words further along a line
    // do not count.
    if (!line.startsWith("quorvella: " + prefix)) continue;
    // Parsing starts at the first brace, which skips anything between prefix and object. A capture
    // line has its name there, as in "scenes: captured join {...}".
    const QString json = line.mid(line.indexOf('{'));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    // A line that fails to parse is reported above but still adds an empty object, so positions in
    // the result keep matching the lines.
    out.push_back(doc.object());
  }
  return out;
}

// What ffprobe reads of a movie's streams, each "key=value" on its own line (their codec and
// decoded frame count), and what it complained of.
struct MovieProbe {
  QString info;
  QByteArray errors;
};

MovieProbe probeMovie(const QString& movie) {
  QProcess ffprobe;
  // With -count_frames the frames are really decoded, so the number reflects what can be read back
  // and not what the header claims. At level "error" the error stream stays empty unless something
  // is wrong with the file.
  ffprobe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames",
                            "-of", "default=noprint_wrappers=1", movie});
  EXPECT_TRUE(ffprobe.waitForFinished(120000));
  return {QString::fromUtf8(ffprobe.readAllStandardOutput()), ffprobe.readAllStandardError()};
}

}  // namespace

TEST(GoLiveE2EProcess, ReportsEverySecondAndPressesTheKeysAfterThePopUp) {
  struct Row {
    const char* value;
    bool runs;
  };
  // Exactly "1" switches the script on. With "true" the program still goes live and prints its
  // join line, but no "golive: " line may follow.
  for (const Row& row : std::vector<Row>{{"1", true}, {"true", false}}) {
    SCOPED_TRACE(row.value);
    // Declared before the process in each pass, so the process object is destroyed before the
    // folder it works in.
    TempDir home;
    AppProcess app(scriptedEnvironment(home, {{"QUORVELLA_E2E_GOLIVE", row.value},
                                              {"QUORVELLA_E2E_START_TIMER", "1"},
                                              {"QUORVELLA_E2E_POPUP", "1"},
                                              {"QUORVELLA_E2E_KEYS", "bq9"},
                                              {"QUORVELLA_E2E_DECK", writeDeck(home, 3)}}),
                   {"--autolive"});
    const std::optional<Live> live = joined(app);
    ASSERT_TRUE(live) << app.err.toStdString();
    if (!row.runs) {
      // Silence has no event to wait for, so the test allows a fixed time: 2.5 seconds has room
      // for two of the once-a-second reports.
      runFor(std::chrono::milliseconds(2500));
      EXPECT_FALSE(app.err.contains("golive: ")) << app.err.toStdString();
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return app.err.contains("golive: deck imported (3 slides)"); }, std::chrono::seconds(60)))
        << app.err.toStdString();
    // Reports come before any question, and no key is pressed without the pop-up.
    ASSERT_TRUE(runUntil([&] { return app.err.count("golive: report ") >= 2; }, std::chrono::seconds(30)));
    EXPECT_FALSE(app.err.contains("golive: desk key"));

    TestAttendee phone(live->port, live->slug, "e2e-000001", "en");
    phone.send(R"({"type":"question.ask","text":"Will the slides be shared?"})");
    // 9 is the last key of "bq9", so once its line appears the lines for b and q are already
    // there.
    ASSERT_TRUE(runUntil([&] { return app.err.contains("golive: desk key 9"); }, std::chrono::seconds(60)))
        << app.err.toStdString();
    runFor(std::chrono::milliseconds(1500));  // one more report after the keys
    const QString err = QString::fromUtf8(app.err);
    // The pop-up line must come first, with anything in between, and then the three key lines
    // directly after one another. A dot does not match a newline, hence the (.|\n) group. The keys
    // b and q are handled, while 9 has no action and is reported as ignored.
    EXPECT_TRUE(QRegularExpression("stage: Q&A pop-up \\S+\\n(.|\\n)*"
                                   "quorvella: golive: desk key b \u2192 handled\\n"
                                   "quorvella: golive: desk key q \u2192 handled\\n"
                                   "quorvella: golive: desk key 9 \u2192 ignored\\n")
                    .match(err)
                    .hasMatch())
        << err.toStdString();
    // The pattern above would still match if keys were pressed again later; the count rules that
    // out.
    EXPECT_EQ(app.err.count("golive: desk key"), 3);

    const std::vector<QJsonObject> reports = jsonLines(app.err, "golive: report ");
    // Two reports were seen before the question and at least one more is due after the keys.
    // Stopping here on fewer also keeps front() and back() valid.
    ASSERT_GE(reports.size(), 3u);
    // QJsonObject::keys() returns sorted names and the comparison is exact, so this list must stay
    // alphabetical and has to change whenever a report field is added or removed.
    const QStringList keys{"blackout", "deskOverlap", "elements",          "join",           "linkPending", "notice",
                           "panels",   "programFullscreen", "programSize", "programWindows", "scene"};
    for (const QJsonObject& r : reports) EXPECT_EQ(r.keys(), keys);
    // The first report precedes the question and the keys, so it shows the untouched state; the
    // last one follows them.
    const QJsonObject& first = reports.front();
    const QJsonObject& last = reports.back();
    EXPECT_EQ(first["join"].toString(), live->join);
    EXPECT_EQ(first["scene"].toString(), "slides");
    EXPECT_FALSE(first["blackout"].toBool());
    EXPECT_FALSE(first["linkPending"].toBool());
    EXPECT_EQ(first["programWindows"].toInt(), 1);
    EXPECT_EQ(first["programSize"].toArray().size(), 2);
    EXPECT_TRUE(first["elements"].toArray().contains("slide"));
    // After "b" the program is blacked out.
    EXPECT_TRUE(last["blackout"].toBool());
    // The join link's slashes are escaped in the line itself.
    EXPECT_TRUE(app.err.contains("\"join\":\"http:\\/\\/")) << app.err.toStdString();
  }
}

// Live with the sample talk and a recording stopped mid-talk: the program window keeps drawing
// while the file is saved, and the file is a whole H.264 movie.
TEST(GoLiveE2EProcess, StoppingARecordingMidTalkKeepsTheProgramDrawing) {
  QV_REQUIRE_PEER("ffprobe");
  TempDir home;
  const QString movie = home.file("talk.mov");
  AppProcess app(scriptedEnvironment(home, {{"QUORVELLA_E2E_GOLIVE", "1"},
                                            {"QUORVELLA_E2E_START_TIMER", "1"},
                                            {"QUORVELLA_E2E_DECK", writeDeck(home, 3)},
                                            {"QUORVELLA_E2E_RECORD", movie},
                                            {"QUORVELLA_E2E_RECORD_SECONDS", "4"}}),
                 {"--autolive"});
  ASSERT_TRUE(joined(app)) << app.err.toStdString();
  ASSERT_TRUE(runUntil([&] { return app.err.contains("golive: recording to "); }, std::chrono::seconds(60)))
      << app.err.toStdString();
  // Captures are the path, the frames written, the frames dropped and the program frames drawn
  // during the save. The newline makes sure the last number has arrived in full.
  const QRegularExpression saved(R"(golive: recording saved (\S+) frames=(\d+) dropped=(\d+) program frames while saving=(\d+)\n)");
  ASSERT_TRUE(runUntil([&] { return saved.match(QString::fromUtf8(app.err)).hasMatch(); }, std::chrono::seconds(240)))
      << app.err.toStdString();
  const auto m = saved.match(QString::fromUtf8(app.err));
  EXPECT_EQ(m.captured(1), movie);
  // This one count ties three sources together: the script's saved line, the stage's finished line
  // and the frames ffprobe decodes.
  const int frames = m.captured(2).toInt();
  EXPECT_GT(frames, 0);
  // A stop that waited on the main thread would draw nothing until the file was closed.
  EXPECT_GT(m.captured(4).toInt(), 0) << app.err.toStdString();
  EXPECT_TRUE(app.err.contains("stage: recording finished, " + QByteArray::number(frames) + " frames in "))
      << app.err.toStdString();

  const MovieProbe probe = probeMovie(movie);
  EXPECT_TRUE(probe.info.contains("codec_name=h264")) << probe.info.toStdString();
  EXPECT_TRUE(probe.info.contains("nb_read_frames=" + QString::number(frames)))
      << probe.info.toStdString() << m.captured(0).toStdString();
  EXPECT_TRUE(probe.errors.isEmpty());
}

// A termination signal mid-recording ends the process only once the file is whole.
TEST(GoLiveE2EProcess, ATerminationSignalMidRecordingLeavesAWholeMovie) {
  QV_REQUIRE_PEER("ffprobe");
  TempDir home;
  const QString movie = home.file("talk.mov");
  // An hour-long recording cannot run out during the test, so the termination signal is what ends
  // it.
  AppProcess app(scriptedEnvironment(home, {{"QUORVELLA_E2E_GOLIVE", "1"},
                                            {"QUORVELLA_E2E_RECORD", movie},
                                            {"QUORVELLA_E2E_RECORD_SECONDS", "3600"}}),
                 {"--autolive"});
  ASSERT_TRUE(joined(app)) << app.err.toStdString();
  ASSERT_TRUE(app.says("golive: recording to ")) << app.err.toStdString();
  // Gives the recording time to collect frames, since the count is checked to be above zero at the
  // end.
  runFor(std::chrono::seconds(3));
  app.process.terminate();
  ASSERT_TRUE(runUntil([&] { return app.process.state() == QProcess::NotRunning; }, std::chrono::seconds(240)));
  // The order is reversed from the script's saved line: here capture 1 is the frame count and
  // capture 2 the path.
  const QRegularExpression finished(R"(stage: recording finished, (\d+) frames in (\S+), \d+ dropped)");
  // Matched after the process has exited, so the finished line must have been written on the way
  // out.
  const auto m = finished.match(QString::fromUtf8(app.err));
  ASSERT_TRUE(m.hasMatch()) << app.err.toStdString();
  EXPECT_EQ(m.captured(2), movie);
  const MovieProbe probe = probeMovie(movie);
  EXPECT_TRUE(probe.info.contains("codec_name=h264")) << probe.info.toStdString();
  EXPECT_TRUE(probe.info.contains("nb_read_frames=" + m.captured(1))) << probe.info.toStdString();
  EXPECT_GT(m.captured(1).toInt(), 0);
}

TEST(ScenesE2EProcess, WalksTheScenesAndCapturesEachStop) {
  TempDir home;
  const QString frames = home.file("frames");
  // The QR cue is cut to 2 seconds here so that its hiding can be observed; the stored rule is
  // checked against the full time at the end.
  AppProcess app(scriptedEnvironment(home, {{"QUORVELLA_E2E_GOLIVE", "1"},
                                            {"QUORVELLA_E2E_SCENES", "1"},
                                            {"QUORVELLA_E2E_SCENES_DIR", frames},
                                            {"QUORVELLA_E2E_QR_SECONDS", "2"},
                                            {"QUORVELLA_E2E_DECK", writeDeck(home, 3)}}),
                 {"--autolive"});
  const std::optional<Live> live = joined(app);
  ASSERT_TRUE(live) << app.err.toStdString();
  // The phones join only after this capture, because the next stop is the questions scene and the
  // earlier ones are to run without any question.
  ASSERT_TRUE(runUntil([&] { return app.err.contains("scenes: captured slides-again"); }, std::chrono::seconds(120)))
      << app.err.toStdString();
  TestAttendee a(live->port, live->slug, "e2e-000001", "en");
  TestAttendee b(live->port, live->slug, "e2e-000002", "en");
  a.send(R"({"type":"question.ask","text":"Where can I find the slides?"})");
  b.send(R"({"type":"question.ask","text":"How long did the project take?"})");
  // Waiting for either outcome ends the wait at once on a failure, instead of letting the two
  // minutes run out.
  ASSERT_TRUE(runUntil([&] { return app.err.contains("scenes: done") || app.err.contains("scenes: FAIL"); },
                       std::chrono::seconds(120)))
      << app.err.toStdString();
  const QString err = QString::fromUtf8(app.err);
  EXPECT_FALSE(err.contains("scenes: FAIL")) << err.toStdString();

  const auto hidden = QRegularExpression(R"(scenes: qr hidden by the cue after (\d+\.\d) s\n)").match(err);
  ASSERT_TRUE(hidden.hasMatch()) << err.toStdString();
  // The cue is set to 2 seconds and the line prints one decimal, so a tenth is allowed for timing:
  // 1.9 passes and 1.8 does not.
  EXPECT_GE(hidden.captured(1).toDouble(), 1.9);
  EXPECT_TRUE(err.contains("scenes: qr back on Q, still on after the cue time: true"));
  // Three slides, starting from the first, make two steps to the last.
  EXPECT_TRUE(err.contains("scenes: at the last slide after 2 steps")) << err.toStdString();

  // The parsed objects lack the capture names, so those are collected separately from the same
  // lines; index i then means the same capture in both lists.
  const std::vector<QJsonObject> captures = jsonLines(app.err, "scenes: captured ");
  QStringList names;
  for (auto it = QRegularExpression("scenes: captured (\\S+) ").globalMatch(err); it.hasNext();)
    names << it.next().captured(1);
  EXPECT_EQ(names, (QStringList{"slides", "join", "slides-again", "qa", "end", "blackout", "back"}));
  // Fatal, unlike the check of the names, because the loop and the look at captures[5] index by
  // position. A short name list is harmless there, as value() returns an empty string past the
  // end.
  ASSERT_EQ(captures.size(), 7u);
  // The scene reported at each stop, which is not always its name: "slides-again" and "back" show
  // slides, and "blackout" leaves the scene at "end" because it covers the program without
  // changing scene.
  const QStringList scenes{"slides", "join", "slides", "qa", "end", "end", "slides"};
  for (std::size_t i = 0; i < captures.size(); ++i) {
    SCOPED_TRACE(names.value(static_cast<qsizetype>(i)).toStdString());
    const QJsonObject& c = captures[i];
    EXPECT_EQ(c["scene"].toString(), scenes[static_cast<qsizetype>(i)]);
    EXPECT_EQ(c["blackout"].toBool(), names.value(static_cast<qsizetype>(i)) == "blackout");
    EXPECT_EQ(c["size"].toArray().size(), 2);
    EXPECT_TRUE(c.contains("luma") && c.contains("leftWhite"));
    // Files are named after the stop and not the scene, so "slides", "slides-again" and "back"
    // each keep their own picture.
    EXPECT_TRUE(QFile::exists(frames + "/program-" + names.value(static_cast<qsizetype>(i)) + ".png"));
  }
  EXPECT_EQ(captures[5]["luma"].toDouble(), 0.0);  // blacked out

  // The shortened cue ran in the live show only; the stored show keeps its ten minutes.
  int stored = 0;
  QDirIterator shows(home.file("shows"), {"show.json"}, QDir::Files, QDirIterator::Subdirectories);
  while (shows.hasNext()) {
    QFile f(shows.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QJsonValue& rule : QJsonDocument::fromJson(f.readAll()).object()["rules"].toArray()) {
      if (rule["preset"].toString() != "qr-10min") continue;
      ++stored;
      // 600 seconds is the ten minutes of the preset; a 2 here would mean that the shortened cue
      // had leaked into the saved show.
      EXPECT_EQ(rule["trigger"]["liveElapsedAtLeast"]["seconds"].toInt(), 600);
    }
  }
  // Without this the loop would pass with no show file or no matching rule found.
  EXPECT_GE(stored, 1);
}

TEST(ScenesE2E, ImageStatisticsOnAGridOfSamples) {
  struct Row {
    const char* name;
    QSize size;
    QColor left, right;  // the left two-fifths and the rest
    double luma, leftWhite;
  };
  // Luma is a mean from 0 to 1: white on 40 of 100 columns gives 0.4. Grey is 128 / 255 = 0.50196,
  // expected as 0.502, so the result is rounded to three decimals. Grey also counts as not white,
  // and the third row shows that leftWhite ignores the black right part.
  for (const Row& row : std::vector<Row>{
           {"white", {1920, 1080}, Qt::white, Qt::white, 1, 1},
           {"black", {1920, 1080}, Qt::black, Qt::black, 0, 0},
           {"small white left", {100, 100}, Qt::white, Qt::black, 0.4, 1},
           {"grey", {640, 360}, QColor(128, 128, 128), QColor(128, 128, 128), 0.502, 0},
       }) {
    SCOPED_TRACE(row.name);
    QImage image(row.size, QImage::Format_RGB32);
    image.fill(row.right);
    // The left part is painted over the full fill. The painter is a temporary that ends with this
    // statement, so the image is no longer being painted on when it is measured.
    QPainter(&image).fillRect(QRect(0, 0, 2 * row.size.width() / 5, row.size.height()), row.left);
    const ScenesE2E::ImageStats s = ScenesE2E::measure(image);
    EXPECT_EQ(s.width, row.size.width());
    EXPECT_EQ(s.height, row.size.height());
    EXPECT_DOUBLE_EQ(s.luma, row.luma);
    EXPECT_DOUBLE_EQ(s.leftWhite, row.leftWhite);
  }
}

TEST(ScenesE2E, CueTimeIsAWholeSignedInteger) {
  struct Row {
    const char* text;
    std::optional<long long> value;
  };
  // The whole text must be one integer with an optional sign. Empty text, a lone sign, a leading
  // space, a unit or a fraction gives no value, which stays distinct from a valid 0.
  for (const Row& row : std::vector<Row>{{"5", 5}, {"+5", 5}, {"-3", -3}, {"0", 0}, {"", std::nullopt},
                                         {"5s", std::nullopt}, {" 5", std::nullopt}, {"1.5", std::nullopt},
                                         {"-", std::nullopt}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ScenesE2E::integer(row.text), row.value);
  }
}
