/*
 * Exercises the service that ties talk drafts to slide decks: it finds library decks, merges
 * patches into a draft's plan, takes uploads through a scratch folder into an import, reports on
 * the result and serves agent tool calls. Each test gets its own temporary library and a draft
 * store without a folder. The import tests replace the real importer with a callback, so the path
 * from upload bytes to a stored file, a recorded deck and a JSON report is followed without
 * converting anything. Importing and preview drawing run away from the main thread, so results are
 * awaited with QCoro::waitFor or by running the event loop until a condition holds.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/HeldFolder.h"
#include "Prep/PrepService.h"
#include "Prep/PrepTools.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/JSONDeck.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Titles count from one but frame paths from zero, so the first slide is "Slide 1" with
// "slides/0.png". The frames are bare references: no picture is written for them. With 0 the deck
// has no slides, which lets a test append its own.
SlideDeck makeDeck(int slides) {
  SlideDeck d;
  d.sourceName = "talk.pdf";
  d.renderer = "pdf";
  for (int i = 0; i < slides; ++i) {
    Slide s;
    s.title = "Slide " + std::to_string(i + 1);
    s.text = "Line of slide " + std::to_string(i + 1);
    s.frames = {FrameRef{"slides/" + std::to_string(i) + ".png", 10, 10}};
    d.slides.push_back(s);
  }
  return d;
}

// Member order matters. root() reads tmp while service is being constructed, and service is handed
// store, so both must be declared before it. Destruction runs the other way round, so the service
// is gone before the store and the temporary folder.
struct ServiceFixture : ::testing::Test {
  QTemporaryDir tmp;
  fs::path root() const { return fs::path(tmp.path().toStdString()) / "Decks"; }
  PrepStore store{std::nullopt};
  PrepService service{store, root()};

  // A deck stored in the library under its id.
  SlideDeck addDeck(int slides, std::vector<SlideReadability> readability = {}) {
    // The folder is named by the deck's id, which is how the service finds it again from a plan.
    // The returned copy keeps that id, so a test can change it and save it over the same folder.
    SlideDeck d = makeDeck(slides);
    const fs::path folder = root() / d.id.string();
    DeckFolder::save(d, folder);
    if (!readability.empty()) std::ofstream(folder / "readability.json") << SlideReadability::encodeList(readability);
    return d;
  }
  // The draft's plan points to the deck by its id as text, not by a path. With lower set, the
  // letters of the id are lowered while digits and hyphens stay, giving the same id in another
  // spelling. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  TalkDraft draftWithDeck(const SlideDeck& d, bool lower = false) {
    TalkPlan plan;
    std::string id = d.id.string();
    if (lower)
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    plan.deck = TalkPlan::DeckPlan{id, "talk.pdf", static_cast<int>(d.slides.size())};
    return store.create(plan, "Agent", TalkDraft::Status::preparing);
  }
};

// Surrounds one good deck with things a library listing must pass over: an empty folder with a
// valid id, a folder whose deck.json doesn't parse, a folder whose name isn't an id, and a loose
// file.
TEST_F(ServiceFixture, LibraryDecksAndContext) {
  const SlideDeck good = addDeck(3);
  fs::create_directories(root() / Uuid::random().string());
  std::ofstream(root() / Uuid::random().string() / "x");  // no folder: nothing made
  const fs::path broken = root() / Uuid::random().string();
  fs::create_directories(broken);
  std::ofstream(broken / "deck.json") << "{";
  fs::create_directories(root() / "not-a-uuid");
  std::ofstream(root() / "loose.txt") << "x";

  const auto decks = service.libraryDecks();
  ASSERT_EQ(decks.size(), 1u);
  EXPECT_EQ(decks[0].first, good.id.string());
  // The environment is asked for through a callback, so it can be set after the service was built.
  // What it returns has to come out of context() next to the deck ids and slide counts.
  service.environment = [] {
    PrepEnvironment e;
    e.translationLangs = std::set<std::string>{"de", "en"};
    return e;
  };
  const auto c = service.context();
  EXPECT_EQ(c.deckIds, (std::set<std::string>{good.id.string()}));
  EXPECT_EQ(c.slideCounts.at(good.id.string()), 3);
  EXPECT_EQ(c.translationLangs, (std::set<std::string>{"de", "en"}));

  // A lower-case id finds the upper-case folder; a bad id or a missing deck finds nothing.
  EXPECT_TRUE(service.deck(draftWithDeck(good, true).plan));
  TalkPlan p;
  p.deck = TalkPlan::DeckPlan{std::string("nope"), std::nullopt, std::nullopt};
  EXPECT_FALSE(service.deck(p));
  // This id is well formed but no folder has it, unlike "nope", which is no id at all. The plan
  // without a deck comes last. All three give an empty result rather than an exception.
  p.deck->deckId = Uuid::random().string();
  EXPECT_FALSE(service.deck(p));
  EXPECT_FALSE(service.deck(TalkPlan{}));
}

// draftID returns either an id or an error, and std::get throws if the other one is held, so each
// line also checks which kind came back.
TEST_F(ServiceFixture, DraftIDAndForbiddenKeys) {
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  EXPECT_EQ(std::get<Uuid>(service.draftID({{"talk_id", d.id.string()}})), d.id);
  struct Case {
    Json args;
    std::string named;
  };
  const Uuid gone = Uuid::random();
  // A number in talk_id is treated like a missing one. Text that is no id and a valid id without a
  // draft give the same kind of error, each naming the text that was sent.
  for (const auto& c : std::vector<Case>{{Json::object(), "(talk_id missing)"},
                                         {{{"talk_id", 7}}, "(talk_id missing)"},
                                         {{{"talk_id", "abc"}}, "abc"},
                                         {{{"talk_id", gone.string()}}, gone.string()}}) {
    SCOPED_TRACE(c.named);
    EXPECT_EQ(std::get<PrepStore::DraftError>(service.draftID(c.args)), PrepStore::DraftError::unknown(c.named));
  }
  // The key is matched without regard to case but returned as it was spelled. The last line shows
  // that the check stays at the top level: a "status" inside a poll passes.
  EXPECT_EQ(PrepService::forbiddenKey({{"Status", 1}}), "Status");
  EXPECT_EQ(PrepService::forbiddenKey({{"GO_LIVE", true}}), "GO_LIVE");
  EXPECT_EQ(PrepService::forbiddenKey({{"polls", {{{"status", "x"}}}}}), std::nullopt);
}

TEST_F(ServiceFixture, PatchMergesChecksAndStores) {
  TalkPlan start;
  start.talk = TalkPlan::Talk{};
  start.talk->title = "Old";
  start.qa = TalkPlan::QAPlan{};
  start.qa->moderation = true;
  const TalkDraft d = store.create(start, "Agent", TalkDraft::Status::preparing);
  // Submitted first, so that the patch below is seen to bring the draft back to preparing.
  store.submit(d.id, std::nullopt);

  // A merge, not a replacement: the presenter is added and the title "Old" stays, while a null
  // removes the whole qa section.
  const TalkDraft p = service.patch(d.id, {{"talk", {{"presenter", "Ana"}}}, {"qa", nullptr}});
  EXPECT_EQ(p.status, TalkDraft::Status::preparing);
  EXPECT_EQ(p.plan.talk->title, "Old");
  EXPECT_EQ(p.plan.talk->presenter, "Ana");
  EXPECT_FALSE(p.plan.qa);

  try {
    service.patch(d.id, {{"Status", "approved"}});
    FAIL();
  } catch (const PrepService::PlanRefused& e) {
    ASSERT_EQ(e.error().problems.size(), 1u);
    EXPECT_EQ(e.error().problems[0].path, "Status");
  }
  // An invalid result (a poll with one option) leaves the draft as it was.
  EXPECT_THROW(service.patch(d.id, {{"polls", {{{"kind", "single"}, {"question", "Q?"}, {"options", {"only"}}}}}}),
               PrepService::PlanRefused);
  // Compared with the plan after the first patch, so neither of the two refused ones left a trace.
  // Once approved, the draft refuses even a valid patch, and with the store's DraftError instead
  // of PlanRefused.
  EXPECT_EQ(store.draft(d.id)->plan, p.plan);
  store.markApproved(d.id);
  EXPECT_THROW(service.patch(d.id, {{"talk", {{"title", "New"}}}}), PrepStore::DraftError);
}

TEST_F(ServiceFixture, ImportReportShapes) {
  const TalkDraft none = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // A draft without a deck and an id without a draft give the same status, so the caller gets a
  // report in both cases and no exception.
  EXPECT_EQ(service.importReport(none.id)["status"], "no_deck");
  EXPECT_EQ(service.importReport(Uuid::random())["status"], "no_deck");

  // The first number of an entry is the slide number, counted from one: the entry for 2 has to
  // show up at index 1 of the report. Slide 1 gets no entry, which is why its report has no
  // "words".
  SlideDeck deck = addDeck(3, {{2, 11.5, 40, 1}, {3, 18.0, 5, 0}});
  {
    // The second slide: a video with notes; the third: a structured form.
    deck.slides[1].kind = Slide::Kind::video;
    deck.slides[1].videoRef = VideoRef{"media/v.mp4", std::nullopt, std::nullopt};
    deck.slides[1].notes = "Say hello";
    deck.slides[2].structured = StructuredSlide{};
    deck.slides[0].text = std::string(700, 'a');
    // The changes above touch just the local copy, so the deck is saved again for the service to
    // read. The readability list that addDeck wrote stays beside it, as the 11.5 below shows.
    DeckFolder::save(deck, root() / deck.id.string());
  }
  const TalkDraft d = draftWithDeck(deck);
  Json r = service.importReport(d.id);
  EXPECT_EQ(r["status"], "ready");
  // The video slide keeps the frame makeDeck gave it, so three slides still make three frames, and
  // the video is counted on top.
  EXPECT_EQ(r["summary"], "3 slides, 3 frames, 1 video");
  ASSERT_EQ(r["slides"].size(), 3u);
  // Slide text is cut for the report: 700 letters go in and 600 come out.
  EXPECT_EQ(r["slides"][0]["text"].get<std::string>().size(), 600u);
  EXPECT_EQ(r["slides"][1]["kind"], "video");
  EXPECT_EQ(r["slides"][1]["has_notes"], true);
  EXPECT_FALSE(r["slides"][1].contains("notes"));
  EXPECT_EQ(r["slides"][1]["smallest_text_pt"], 11.5);
  EXPECT_EQ(r["slides"][1]["words"], 40);
  EXPECT_EQ(r["slides"][1]["too_small_for_projector"], true);
  // A slide with large enough text leaves the member out instead of saying false. Slide 3 has an
  // entry with 18.0 and is not flagged, while slide 2 with 11.5 is, and it alone is listed in
  // small_text_slides.
  EXPECT_FALSE(r["slides"][2].contains("too_small_for_projector"));
  EXPECT_EQ(r["slides"][2]["restyle"], "proposed");
  EXPECT_EQ(r["slides"][0]["restyle"], "as designed");
  EXPECT_FALSE(r["slides"][0].contains("words"));
  EXPECT_EQ(r["small_text_slides"], Json::array({2}));
  EXPECT_EQ(r["adapt_to_theme"]["proposed_restyled"], 1);
  // No import ran here, the deck was put in the library directly, so there is no duration to
  // report. The deck's renderer is "pdf", so the part about a JSON deck is left out too.
  EXPECT_FALSE(r.contains("import_seconds"));
  EXPECT_FALSE(r.contains("deck_json"));

  // The callback is asked when a report is made, so the next report already has the notes. Before
  // this the agent learned just that notes exist, through has_notes.
  service.shareNotes = [] { return true; };
  r = service.importReport(d.id);
  EXPECT_EQ(r["slides"][1]["notes"], "Say hello");
  EXPECT_EQ(r["speaker_notes"], "included (the presenter shares notes with agents)");

  // A running import comes before the deck the plan already has: the whole report is these two
  // members, with no slides. The same holds for a recorded error below, after the running entry
  // has been cleared.
  service.importing[d.id] = "Importing x.pdf…";
  EXPECT_EQ(service.importReport(d.id), (Json{{"status", "importing"}, {"message", "Importing x.pdf…"}}));
  service.importing.clear();
  service.importErrors[d.id] = "Broken.";
  EXPECT_EQ(service.importReport(d.id), (Json{{"status", "failed"}, {"error", "Broken."}}));
}

// Slides are grouped by segment name into suggested timer parts. A's zero minutes give no part,
// B's 0.2 becomes 1, C's 2.25 becomes 2.5, and D's 3.0 and 4.74 together give 7.5. The last slide
// has no name or time and joins the segment before it, so D runs from slide 4 to 6.
TEST_F(ServiceFixture, DeckJSONSegments) {
  SlideDeck deck = addDeck(0);
  deck.renderer = "json";
  std::vector<std::pair<std::string, std::optional<double>>> slides = {
      {"A", 0}, {"B", 0.2}, {"C", 2.25}, {"D", 3.0}, {"D", 4.74}, {"", std::nullopt}};
  Json doc = {{"title", "Deck"}, {"summary", "S"}, {"slides", Json::array()}};
  JSONDeck source;
  source.title = "Deck";
  source.summary = "S";
  for (const auto& [seg, minutes] : slides) {
    JSONDeck::Slide s;
    s.segment = seg;
    s.minutes = minutes;
    source.slides.push_back(s);
    // One blank slide for each source slide, so the deck and deck-source.json agree on the count
    // of six.
    deck.slides.push_back(Slide{});
  }
  DeckFolder::save(deck, root() / deck.id.string());
  std::ofstream(root() / deck.id.string() / "deck-source.json") << Json(source).dump();
  const TalkDraft d = draftWithDeck(deck);
  const Json r = service.importReport(d.id);
  ASSERT_TRUE(r.contains("deck_json"));
  const Json& segs = r["deck_json"]["suggested_timer_segments"];
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0]["minutes"], 1);
  EXPECT_EQ(segs[1]["minutes"], 2.5);
  EXPECT_EQ(segs[2]["minutes"], 7.5);
  EXPECT_EQ(segs[2]["slides"], Json::array({4, 6}));
  // The source sets no theme, so this is the value used when none is given.
  EXPECT_EQ(r["deck_json"]["theme"], "stage");
}

// Separators and control characters become underscores, then leading dots go: "../../etc.pdf"
// turns into ".._.._etc.pdf" and then "_.._etc.pdf". The extension is compared without case and
// added if missing, so ".PDF" loses its dot, has no extension left and becomes "PDF.pdf". When
// nothing remains the name is "deck". The long name is cut in its stem: 251 letters and ".key"
// make 255 bytes. The length 8 is spelled out because the string would otherwise end at its NUL.
TEST(PrepServiceNames, ScratchNames) {
  struct Case {
    std::string given, ext, stored;
  };
  const std::vector<Case> cases = {
      {"a/b:c.pdf", "pdf", "a_b_c.pdf"},
      {"..pdf.pdf", "pdf", "pdf.pdf"},
      {"../../etc.pdf", "pdf", "_.._etc.pdf"},
      {std::string("x\0y\n.pdf", 8), "pdf", "x_y_.pdf"},
      {".PDF", "pdf", "PDF.pdf"},
      {"\u00DCbersicht.PDF", "pdf", "\u00DCbersicht.PDF"},
      {"...", "pdf", "deck.pdf"},
      {std::string(300, 'n') + ".key", "key", std::string(251, 'n') + ".key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(PrepService::scratchName(c.given, c.ext), c.stored);
  }
}

// ---- the import job ----------------------------------------------------------------------------

struct IngestFixture : ServiceFixture {
  // Set by the test on the main thread and read by an importer on another thread, so it must be
  // atomic.
  std::atomic<bool> release{false};
  std::atomic<int> seconds{0};
  // The scratch path the importer was last handed. Tests read its name and parents after the
  // import, when the file itself may already be gone.
  fs::path stored;

  void importer(std::function<PrepService::Imported(const fs::path&, const fs::path&)> f) { service.importDeck = f; }

  // Stands in for a real importer and keeps its contract: the deck is saved under its id in the
  // given library folder, and deck, folder and readability list are returned. The list is not
  // written here; storing it is left to the service. The source name is that of the scratch file,
  // so tests can tell it from the name the agent sent.
  PrepService::Imported fakeImport(const fs::path& file, const fs::path& rootFolder, std::string renderer = "pdf") {
    stored = file;
    SlideDeck d = makeDeck(2);
    d.renderer = renderer;
    d.sourceName = file.filename().string();
    const fs::path folder = rootFolder / d.id.string();
    DeckFolder::save(d, folder);
    return {d, folder, {{1, 12.0, 10, 1}}};
  }
};

TEST_F(IngestFixture, AQuickImportAnswersWithTheReportAndRecordsTheDeck) {
  importer([this](const fs::path& f, const fs::path& r) { return fakeImport(f, r); });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  const MCPToolResult r = QCoro::waitFor(service.ingest("%PDF-1.4 body", "dir/a:b.pdf", d.id, 25));
  ASSERT_FALSE(r.isError) << r.content[0]["text"];
  const Json report = json::parse(r.content[0]["text"].get<std::string>());
  EXPECT_EQ(report["status"], "ready");
  EXPECT_EQ(stored.filename(), "dir_a_b.pdf");
  // The layout is uploads folder, then one folder for this upload, then the file.
  EXPECT_EQ(stored.parent_path().parent_path().filename(), "quorvella-uploads");
  // The answer may come before the scratch folder is removed, so the test keeps the event loop
  // running until it has gone.
  EXPECT_TRUE(test::runUntil([&] { return !fs::exists(stored.parent_path()); }, std::chrono::seconds(30)));
  const TalkDraft after = *store.draft(d.id);
  ASSERT_TRUE(after.plan.deck);
  // The plan keeps the name as the agent sent it; the cleaned one is used just on disk.
  EXPECT_EQ(after.plan.deck->fileName, "dir/a:b.pdf");
  EXPECT_EQ(after.plan.deck->slideCount, 2);
  EXPECT_EQ(report["small_text_slides"], Json::array({1}));
  EXPECT_TRUE(report.contains("import_seconds"));
  // The readability list is kept beside the deck.
  EXPECT_EQ(PrepService::storedReadability(service.deck(after.plan)->second).size(), 1u);
}

TEST_F(IngestFixture, UploadsAreStoredWhereNoOtherUserCanReachThem) {
  importer([this](const fs::path& f, const fs::path& r) {
    // Taken while the import runs: the folder goes when it ends.
    struct stat info {};
    // lstat doesn't follow links, so a link in place of the folder would not pass for one with the
    // right mode.
    EXPECT_EQ(::lstat(f.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    return fakeImport(f, r);
  });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  const QByteArray before = qgetenv("TMPDIR");
  struct Case {
    std::string name;
    std::function<void(const fs::path& planted)> plant;
    // True if the planted folder may be used after its permissions are narrowed, false if the
    // service has to pick another folder beside it.
    bool usedAsIs;
  };
  const std::vector<Case> cases = {
      {"ours, too wide", [](const fs::path& p) { fs::create_directory(p), fs::permissions(p, fs::perms::all); }, true},
      {"a link to a folder", [](const fs::path& p) { fs::create_directory_symlink(p.parent_path(), p); }, false},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
      // Another user's, open to all: only a test run by root can make one.
      {"another user's", [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::all);
         if (::getuid() == 0) {
           EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
       }, ::getuid() != 0}};
  // What already stands at the uploads path decides where the file goes. A folder of the same user
  // is taken over and narrowed to its owner; a link, a file or a folder of another user is left
  // and a different name in the same temporary folder is used. Without root the last case can't
  // change the owner, so it repeats the first and expects the same outcome.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir temp;
    const fs::path planted = fs::path(temp.path().toStdString()) / "quorvella-uploads";
    c.plant(planted);
    qv::test::setProcessEnv("TMPDIR", temp.path().toLocal8Bit());
    const MCPToolResult r = QCoro::waitFor(service.ingest("%PDF-1.4 body", "a.pdf", d.id, 25));
    EXPECT_FALSE(r.isError) << r.content[0]["text"];
    EXPECT_EQ(stored.parent_path().parent_path() == planted, c.usedAsIs) << stored;
    EXPECT_EQ(stored.parent_path().parent_path().parent_path(), planted.parent_path());
    if (c.usedAsIs) {
      EXPECT_EQ(fs::status(planted).permissions(), fs::perms::owner_all);
    }
  }
  qv::test::setProcessEnv("TMPDIR", before);
}

// An upload's chunks arrive in any order, are handed over in index order and joined as they are
// written into the scratch file, off the main thread; a write that fails (a full disk) says so in
// a sentence and leaves no folder or part of the file.
TEST_F(IngestFixture, AnUploadIsJoinedInOrderAsItIsWrittenAndAFailedWriteLeavesNothing) {
  QTemporaryDir temp;
  test::ScopedEnv tmpdir("TMPDIR", temp.path().toLocal8Bit());
  const fs::path uploads = fs::path(temp.path().toStdString()) / "quorvella-uploads";
  std::string written;
  importer([&](const fs::path& f, const fs::path& r) {
    std::ifstream in(f, std::ios::binary);
    // Read while the import runs, because the scratch file is removed afterwards.
    written.assign(std::istreambuf_iterator<char>(in), {});
    return fakeImport(f, r);
  });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // The sizes differ, and so do the letters, so a wrong order or a lost chunk shows in the
  // comparison. Together they are 600,009 bytes, far beyond the 65,536 allowed further down.
  const std::vector<std::string> chunks = {"%PDF-1.4 " + std::string(300000, 'a'), std::string(200000, 'b'),
                                           std::string(100000, 'c')};
  const std::string key = d.id.string() + "/talk.pdf";
  std::optional<UploadAssembler::Complete> complete;
  for (int index : {2, 0, 1}) {
    auto step = service.uploads.addDecoded(key, "talk.pdf", index, 3, chunks[static_cast<std::size_t>(index)]);
    ASSERT_TRUE(std::holds_alternative<UploadAssembler::Step>(step));
    // A step is either progress or completion. The chunks are kept when it is completion, which
    // can't come before all three have arrived.
    if (auto* c = std::get_if<UploadAssembler::Complete>(&std::get<UploadAssembler::Step>(step))) complete = *c;
  }
  ASSERT_TRUE(complete);
  MCPToolResult r = QCoro::waitFor(service.ingest(std::move(complete->chunks), "talk.pdf", d.id, 25));
  ASSERT_FALSE(r.isError) << r.content[0]["text"];
  EXPECT_EQ(written, chunks[0] + chunks[1] + chunks[2]);
  EXPECT_TRUE(test::runUntil([&] { return fs::is_empty(uploads); }));

  // Files may grow to 64 KB here: the write of the same upload fails part way.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process when a file outgrows the limit. Ignored, it lets the
  // write fail with an error the service can report, so it has to be set before the limit is
  // lowered.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Just the soft limit is lowered. The hard one stays, so the process may raise the limit back
  // without special rights.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Uses the test's own chunks; those from the assembler were moved into the first import.
  r = QCoro::waitFor(service.ingest(chunks, "talk.pdf", d.id, 25));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.content[0]["text"], "Couldn't store the upload: File too large.");
  EXPECT_TRUE(fs::is_empty(uploads));
}

// A launch removes the upload folders a killed run left; one a running instance holds stays.
TEST_F(IngestFixture, ALaunchRemovesTheUploadsAKilledRunLeft) {
  QTemporaryDir temp;
  test::ScopedEnv tmpdir("TMPDIR", temp.path().toLocal8Bit());
  const fs::path uploads = fs::path(temp.path().toStdString()) / "quorvella-uploads";
  fs::create_directories(uploads);
  const fs::path left = uploads / Uuid::random().string();
  fs::create_directories(left);
  std::ofstream(left / "talk.pdf") << std::string(100000, 'x');
  // Holds its folder for as long as this object lives, that is, through the removal below. The
  // folder above has the same kind of name but no holder, which is the difference the removal must
  // notice.
  HeldFolder live(uploads / Uuid::random().string());
  std::ofstream(live.path() / "live.pdf") << "%PDF-";
  // Its name is no id, so it is not taken for an upload folder and stays, although nobody holds
  // it.
  fs::create_directories(uploads / "notes");
  PrepService::removeLeftoverUploads();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(live.path() / "live.pdf"));
  EXPECT_TRUE(fs::exists(uploads / "notes"));
}

TEST_F(IngestFixture, RefusalsAndFailures) {
  importer([](const fs::path&, const fs::path&) -> PrepService::Imported { throw Err("That file is broken."); });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // Refused before an import starts: the agent gets an error, but none is recorded for the draft.
  // The second upload does reach the importer, so its failure is kept and later reports repeat it,
  // without the "Import failed: " put before it in the answer.
  MCPToolResult r = QCoro::waitFor(service.ingest("hello", "notes.txt", d.id, 25));
  EXPECT_TRUE(r.isError);
  EXPECT_TRUE(service.importErrors.empty());
  r = QCoro::waitFor(service.ingest("%PDF-1.4", "a.pdf", d.id, 25));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.content[0]["text"], "Import failed: That file is broken.");
  EXPECT_EQ(service.importReport(d.id), (Json{{"status", "failed"}, {"error", "That file is broken."}}));
}

TEST_F(IngestFixture, ASlowImportAnswersThatItIsStillImportingAndFinishesLater) {
  importer([this](const fs::path& f, const fs::path& r) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fakeImport(f, r);
  });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  bool answered = false;
  MCPToolResult r;
  // The lambda is kept in a named variable because its captures live in the lambda object, and the
  // coroutine uses them after it has been suspended.
  auto task = [&]() -> QCoro::Task<> {
    r = co_await service.ingest("%PDF-1.4", "slow.pdf", d.id, 0.5);
    answered = true;
  };
  auto running = task();
  // Other calls are served while the file is stored and while the import runs.
  ASSERT_TRUE(test::runUntil([&] { return service.importReport(d.id)["message"] == "Importing slow.pdf…"; },
                             std::chrono::seconds(60)));
  // release is still false here, so the answer can't have come from a finished import; the short
  // wait of 0.5 ran out.
  ASSERT_TRUE(test::runUntil([&] { return answered; }, std::chrono::seconds(60)));
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(json::parse(r.content[0]["text"].get<std::string>())["status"], "importing");
  release = true;
  // The import goes on after the answer. When it ends, the deck is recorded in the draft and the
  // report changes from importing to ready, with no further call to ingest.
  ASSERT_TRUE(test::runUntil([&] { return service.importReport(d.id)["status"] == "ready"; }, std::chrono::seconds(60)));
  EXPECT_TRUE(store.draft(d.id)->plan.deck);
}

TEST_F(IngestFixture, ADeckJSONFillsAnEmptyTitleAndAClosedDraftKeepsItsPlan) {
  importer([this](const fs::path& f, const fs::path& r) {
    auto imported = fakeImport(f, r, "json");
    JSONDeck source;
    // Longer than the title kept in the plan: 150 letters go in and 120 come out. The title is
    // taken over because this draft has none.
    source.title = std::string(150, 't');
    std::ofstream(imported.folder / "deck-source.json") << Json(source).dump();
    return imported;
  });
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  ASSERT_FALSE(QCoro::waitFor(service.ingest("{\"slides\":[]}", "deck.json", d.id, 25)).isError);
  EXPECT_EQ(store.draft(d.id)->plan.talk->title, std::string(120, 't'));

  const TalkDraft closed = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // Closed before the upload. The importer still runs, but its deck is not written into an
  // approved plan, so the report says there is no deck.
  store.markApproved(closed.id);
  const MCPToolResult r = QCoro::waitFor(service.ingest("{\"slides\":[]}", "deck.json", closed.id, 25));
  EXPECT_EQ(json::parse(r.content[0]["text"].get<std::string>())["status"], "no_deck");
  EXPECT_FALSE(store.draft(closed.id)->plan.deck);
}


TEST_F(ServiceFixture, LargeChunksAreDecodedOffTheMainThread) {
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  QByteArray raw(1 << 20, 'x');
  // Replaces nine bytes with nine, so the size stays at 1,048,576, about 1.4 million characters in
  // base64.
  raw.replace(0, 9, "%PDF-1.7\n");
  auto upload = [&](const std::string& base64, int index) {
    Json args = {{"talk_id", d.id.string()}, {"file_name", "big.pdf"}, {"chunk_index", index}, {"total_chunks", 2},
                 {"data_base64", base64}};
    const MCPToolResult r = QCoro::waitFor(PrepTools::call("upload_deck", std::move(args), AgentPeer{}, service));
    return std::pair{r.isError, r.content[0]["text"].get<std::string>()};
  };
  auto [error, text] = upload(raw.toBase64().toStdString(), 0);
  EXPECT_FALSE(error) << text;
  EXPECT_EQ(Json::parse(text), (Json{{"status", "receiving"}, {"received_chunks", 1}, {"total_chunks", 2}}));
  // An exclamation mark is not in the base64 alphabet, so decoding fails although the chunk itself
  // is expected.
  std::tie(error, text) = upload(std::string(400000, '!'), 1);
  EXPECT_TRUE(error);
  EXPECT_EQ(text, "data_base64 of chunk 1 isn't valid base64.");
  // The refused chunk doesn't throw the upload away: chunk 0 is still waiting, byte for byte,
  // under the same key.
  ASSERT_EQ(service.uploads.pending.size(), 1u);
  EXPECT_EQ(service.uploads.pending.begin()->second.chunks.at(0), raw.toStdString());
}

// The preview draws on a worker: a render that can only finish once the main thread has gone
// on (a tick of its event loop) finishes, and the agent gets its pictures.
TEST_F(ServiceFixture, TheStagePreviewIsDrawnWhileTheMainThreadGoesOn) {
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // Both flags start with the value that fails the test, so a renderer that is never called can't
  // pass it.
  std::atomic<bool> ticked{false};
  std::atomic<bool> onMain{true};
  service.renderPreview = [&](const TalkPlan&, const std::optional<PrepService::DeckAndFolder>&,
                              const std::vector<int>& slides, int width, bool phone, bool) {
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
    // Waits for the main thread's timer, at most 6000 times 10 ms. If drawing blocked the main
    // thread, this would give up after a minute instead of hanging.
    for (int i = 0; i < 6000 && !ticked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slides, (std::vector<int>{1, 3}));
    EXPECT_EQ(width, 1920);
    EXPECT_FALSE(phone);
    std::vector<PreviewImage> images(2);
    images[0] = {std::string("Projector · one"), std::string("png-1")};
    images[1] = {std::string("Projector · two"), std::string("png-2")};
    return images;
  };
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ticked = true; });
  tick.start(10);
  // The arguments are partly out of shape: the text "2" is dropped from the slides, leaving 1 and
  // 3, and the width 5000 is brought down to 1920.
  const Json args = {{"talk_id", d.id.string()}, {"slides", {1, "2", 3}}, {"width", 5000}, {"include_phone", false}};
  MCPToolResult r = QCoro::waitFor(PrepTools::call("render_stage_preview", args, AgentPeer{}, service));
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(onMain);
  ASSERT_FALSE(r.isError) << r.content[0]["text"];
  // One text with the labels, then one entry per picture, so index 2 is the second picture,
  // encoded in base64.
  ASSERT_EQ(r.content.size(), 3u);
  EXPECT_EQ(r.content[0]["text"], "2 images: Projector · one | Projector · two");
  EXPECT_EQ(r.content[2]["data"], QByteArray("png-2").toBase64().toStdString());

  // Nothing drawn: the agent is told so.
  service.renderPreview = [](auto&&...) { return std::vector<PreviewImage>{}; };
  r = QCoro::waitFor(PrepTools::call("render_stage_preview", {{"talk_id", d.id.string()}}, AgentPeer{}, service));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.content[0]["text"], "Couldn't render the stage.");
}

}  // namespace
}  // namespace qv
