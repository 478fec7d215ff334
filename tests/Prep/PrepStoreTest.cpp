/*
 * Checks how talk drafts are kept, changed and decided, and how they survive on disk. A store
 * given a folder writes one file per draft and reads the files back when it is built, so tests
 * open a second store on the same folder to see what was really saved; without a folder the rules
 * are tested in memory. Time comes from a clock the tests move by hand, which makes timestamps and
 * the thirty-day limit exact. Drafts go from preparing to submitted and on to approved or
 * rejected, and the tests follow what each step keeps, clears, signals or refuses.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Prep/PrepStore.h"
#include "Shared/Slides/SlideDeck.h"
#include "support/Files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

// Sets the talk section even for an empty title, which is not the same as having no section: the
// agent summary shows "" for the first and "Untitled talk" for the second.
TalkPlan titledPrepStoreTest(const std::string& title) {
  TalkPlan p;
  p.talk = TalkPlan::Talk{};
  p.talk->title = title;
  return p;
}

struct StoreFixture : ::testing::Test {
  QTemporaryDir tmp;
  // Two levels below the temporary folder and not created here, so a store that saves has to make
  // both.
  fs::path folder() const { return fs::path(tmp.path().toStdString()) / "Quorvella" / "Drafts"; }
  // Starts a quarter of a second past a whole one, so that the loss of fractions in the files
  // becomes visible.
  ManualClock clock{instantFromSecondsSince1970(1'780'000'000.25)};
};

TEST_F(StoreFixture, FirstChangeCreatesTheFolderAndRoundTripsWholeSeconds) {
  PrepStore store(folder(), clock.clock());
  EXPECT_TRUE(store.drafts().empty());
  TalkDraft d = store.create(titledPrepStoreTest("Rust at the edge"), "Claude", TalkDraft::Status::preparing);
  // The reason is trimmed before it is kept. Rejecting also sets the decision time, which is read
  // further down without a check.
  store.reject(d.id, std::string("  too long\n"));
  ASSERT_TRUE(fs::exists(folder() / d.fileName()));
  const std::string bytes = readFile(folder() / d.fileName());
  EXPECT_NE(bytes.find("\"created_at\": \"2026-05-28T"), std::string::npos);
  EXPECT_EQ(bytes.find("submitted_at"), std::string::npos);  // unset members are left out

  PrepStore again(folder(), clock.clock());
  ASSERT_EQ(again.drafts().size(), 1u);
  const TalkDraft& back = again.drafts()[0];
  // The store in memory still has the .25, but the file keeps whole seconds. The three times are
  // cut the same way before the two drafts are compared.
  TalkDraft expected = *store.draft(d.id);
  expected.createdAt = wholeSecond(expected.createdAt);
  expected.updatedAt = wholeSecond(expected.updatedAt);
  expected.decidedAt = wholeSecond(*expected.decidedAt);
  EXPECT_EQ(back, expected);
  EXPECT_EQ(back.rejectReason, "too long");
}

TEST_F(StoreFixture, UnreadableFilesAreSkippedAndLeftAlone) {
  fs::create_directories(folder());
  PrepStore writer(folder(), clock.clock());
  const TalkDraft good = writer.create(titledPrepStoreTest("Good"), "Agent", TalkDraft::Status::preparing);
  // A valid file, from which the damaged ones are made by changing one thing at a time.
  std::string text = readFile(folder() / good.fileName());

  struct Case {
    const char* name;
    std::string bytes;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    // The searched text must be in the file: if it isn't, find gives npos and replace throws, so a
    // changed file format shows at once.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Broken syntax, a required member left out, a status word that doesn't exist and a date that
  // can't be read. Each one costs its own file and not the rest of the folder.
  const std::vector<Case> bad = {
      {"broken.draft.json", "{ not json"},
      {"noflag.draft.json", replaced("\"edited_by_presenter\": false,", "")},
      {"status.draft.json", replaced("\"status\": \"preparing\"", "\"status\": \"pending\"")},
      {"date.draft.json", replaced("\"updated_at\": \"", "\"updated_at\": \"yesterday ")},
  };
  for (const auto& c : bad) writeFile(folder() / c.name, c.bytes);
  // The content is valid but the name doesn't end in ".draft.json", so it isn't counted below.
  writeFile(folder() / "notes.txt", text);
  // An extra member is ignored; a file named otherwise loads under the id inside it.
  writeFile(folder() / "renamed.draft.json", replaced("{", "{\n  \"extra\": 1,"));

  PrepStore store(folder(), clock.clock());
  // Two files carry the same id and both are loaded; the store doesn't merge them.
  ASSERT_EQ(store.drafts().size(), 2u);
  EXPECT_EQ(store.drafts()[0].id, good.id);
  EXPECT_EQ(store.drafts()[1].id, good.id);
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readFile(folder() / c.name), c.bytes);
  }
  // Removing takes both copies out of memory but deletes only the file named by the id.
  store.remove(good.id);
  EXPECT_TRUE(store.drafts().empty());
  EXPECT_FALSE(fs::exists(folder() / good.fileName()));
  EXPECT_TRUE(fs::exists(folder() / "renamed.draft.json"));
}

TEST_F(StoreFixture, ReviewRules) {
  PrepStore store(std::nullopt, clock.clock());
  int submissions = 0;
  // The check inside shows that the status has already changed when the callback runs.
  store.onSubmitted = [&](const TalkDraft& d) {
    ++submissions;
    EXPECT_EQ(d.status, TalkDraft::Status::submitted);
  };
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing);
  // The clock is moved between steps so that a timestamp that should be renewed can be told from
  // one that should stay.
  clock.advance(5);
  TalkDraft s = store.submit(d.id, std::string("check the polls"));
  EXPECT_EQ(submissions, 1);
  EXPECT_EQ(s.submittedAt, clock.now());

  // An agent's edit sends it back to preparing, keeping the submission's time and note.
  clock.advance(5);
  // The flag says whether the presenter makes the change; false means an agent.
  TalkDraft a = store.update(d.id, false, [](TalkPlan& p) { p.talk = TalkPlan::Talk{}; });
  EXPECT_EQ(a.status, TalkDraft::Status::preparing);
  EXPECT_EQ(a.submittedAt, s.submittedAt);
  EXPECT_EQ(a.submitNote, "check the polls");
  EXPECT_EQ(a.updatedAt, clock.now());

  // Submitting again without a note clears it; the presenter's edit keeps it submitted.
  clock.advance(5);
  s = store.submit(d.id, std::nullopt);
  EXPECT_EQ(submissions, 2);
  EXPECT_FALSE(s.submitNote);
  TalkDraft p = store.update(d.id, true, [](TalkPlan&) {});
  EXPECT_EQ(p.status, TalkDraft::Status::submitted);
  EXPECT_TRUE(p.editedByPresenter);

  // A failing change leaves everything as it was.
  EXPECT_THROW(store.update(d.id, false, [](TalkPlan&) { throw Err("nope"); }), Err);
  // An agent's edit that succeeds would have moved the draft to preparing, so the status shows
  // that the failed one was dropped as a whole.
  EXPECT_EQ(store.draft(d.id)->status, TalkDraft::Status::submitted);

  store.reject(d.id, std::string("Wrong date"));
  // A rejected draft can still be approved, and the old reason stays with it. Approval is what
  // closes a draft: submitting it afterwards is refused.
  store.markApproved(d.id);
  EXPECT_EQ(store.draft(d.id)->status, TalkDraft::Status::approved);
  EXPECT_EQ(store.draft(d.id)->rejectReason, "Wrong date");
  try {
    store.submit(d.id, std::nullopt);
    FAIL();
  } catch (const PrepStore::DraftError& e) {
    EXPECT_EQ(std::string(e.what()), "Draft " + d.id.string() +
                                         " is approved and can't be changed. Create a new draft with create_talk (it "
                                         "can start from this one's plan via get_talk).");
  }
  const Uuid other = Uuid::random();
  try {
    store.update(other, false, [](TalkPlan&) {});
    FAIL();
  } catch (const PrepStore::DraftError& e) {
    EXPECT_EQ(e, PrepStore::DraftError::unknown(other.string()));
    EXPECT_EQ(std::string(e.what()),
              "No draft talk " + other.string() + ". Call list_talks for the ids, or create_talk to start one.");
  }
  // Deciding on an id without a draft does nothing, where update throws for the same id.
  store.markApproved(other);
  store.reject(other, std::nullopt);
  EXPECT_EQ(store.drafts().size(), 1u);

  // Only-white reasons leave none; a reasonless rejection clears the old reason.
  store.reject(d.id, std::string(" \n "));
  EXPECT_FALSE(store.draft(d.id)->rejectReason);
}

TEST_F(StoreFixture, TemplatesAndFilesArriveSubmitted) {
  PrepStore store(std::nullopt, clock.clock());
  std::optional<TalkDraft> seen;
  store.onSubmitted = [&](const TalkDraft& d) { seen = d; };
  // Created as submitted, a draft gets its submission time and triggers the callback just as if
  // submit had been called.
  const TalkDraft d = store.create(TalkPlan{}, "Template: Panel", TalkDraft::Status::submitted);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->id, d.id);
  EXPECT_EQ(d.submittedAt, clock.now());
}

TEST_F(StoreFixture, SweepsDecidedDraftsAfterThirtyDays) {
  fs::create_directories(folder());
  // With a fraction in the clock, a decision exactly thirty days old would be read back from its
  // file slightly older and fall over the limit.
  clock.set(instantFromSecondsSince1970(1'780'000'000));  // files keep whole seconds
  const Instant start = clock.now();
  struct Case {
    const char* name;
    double decidedAgo;  // < 0: no decision time; judged by updatedAt, set this long ago
    TalkDraft::Status status;
    bool kept;
  };
  // Thirty days are 2,592,000 seconds. One second more is too old, exactly that many is not. The
  // third case has no decision time and is judged by its last update, 2,600,000 seconds ago. A
  // draft still in preparation stays whatever its age.
  const std::vector<Case> cases = {
      {"rejected 30 d + 1 s", 2'592'001, TalkDraft::Status::rejected, false},
      {"approved exactly 30 d", 2'592'000, TalkDraft::Status::approved, true},
      {"closed, no decision, old update", -2'600'000, TalkDraft::Status::approved, false},
      {"preparing for a year", -31'536'000, TalkDraft::Status::preparing, true},
  };
  std::vector<Uuid> ids;
  {
    PrepStore writer(folder(), clock.clock());
    for (const auto& c : cases) {
      TalkDraft d = writer.create(TalkPlan{}, c.name, TalkDraft::Status::preparing);
      d.status = c.status;
      if (c.decidedAgo >= 0) d.decidedAt = addSeconds(start, -c.decidedAgo);
      d.updatedAt = addSeconds(start, c.decidedAgo < 0 ? c.decidedAgo : 0);
      // Written over the store's own file by hand, because the store would stamp its own times.
      // The writer's copy in memory stays unchanged and goes away with this block.
      writeFile(folder() / d.fileName(), d.encode());
      ids.push_back(d.id);
    }
  }
  // Building the store does the sweep: the drafts must be missing from memory and their files from
  // the folder straight afterwards.
  PrepStore store(folder(), clock.clock());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(store.draft(ids[i]).has_value(), cases[i].kept);
    EXPECT_EQ(fs::exists(folder() / (ids[i].string() + ".draft.json")), cases[i].kept);
  }
}

TEST_F(StoreFixture, OpenAndPendingNewestFirstStable) {
  PrepStore store(std::nullopt, clock.clock());
  int changed = 0;
  QObject::connect(&store, &PrepStore::draftsChanged, [&] { ++changed; });
  const TalkDraft a = store.create(TalkPlan{}, "A", TalkDraft::Status::preparing);
  clock.advance(300);
  const TalkDraft b = store.create(TalkPlan{}, "B", TalkDraft::Status::submitted);
  const TalkDraft c = store.create(TalkPlan{}, "C", TalkDraft::Status::preparing);
  const TalkDraft gone = store.create(TalkPlan{}, "D", TalkDraft::Status::preparing);
  store.markApproved(gone.id);
  // Four creations and one approval, each with one signal.
  EXPECT_EQ(changed, 5);
  std::vector<std::string> open;
  for (const auto& d : store.open()) open.push_back(d.preparedBy);
  // B and C were made at the same moment and keep the order of their creation; A is 300 seconds
  // older and comes last. D is approved and so not open. Of these, just B waits for a decision.
  EXPECT_EQ(open, (std::vector<std::string>{"B", "C", "A"}));
  ASSERT_EQ(store.pending().size(), 1u);
  EXPECT_EQ(store.pending()[0].id, b.id);
  (void)a;
  (void)c;
}

TEST_F(StoreFixture, AgentSummary) {
  PrepStore store(std::nullopt, clock.clock());
  const TalkDraft d = store.create(TalkPlan{}, "Codex", TalkDraft::Status::preparing);
  json::Json s = d.mcpSummary();
  EXPECT_EQ(s["title"], "Untitled talk");
  EXPECT_EQ(s["talk_id"], d.id.string());
  EXPECT_EQ(s["updated_at"], isoSeconds(clock.now()));
  // Members that don't apply are left out instead of being false or empty. They appear below,
  // after the presenter's edit and the rejection.
  EXPECT_FALSE(s.contains("edited_by_presenter"));
  EXPECT_FALSE(s.contains("reject_reason"));
  store.update(d.id, true, [](TalkPlan& p) { p = titledPrepStoreTest(""); });
  store.reject(d.id, std::string("no"));
  s = store.draft(d.id)->mcpSummary();
  EXPECT_EQ(s["title"], "");
  EXPECT_EQ(s["edited_by_presenter"], true);
  EXPECT_EQ(s["reject_reason"], "no");
  EXPECT_EQ(s["status"], "rejected");
}

TEST_F(StoreFixture, AFailedWriteIsReportedAndChangesNothing) {
  fs::create_directories(folder().parent_path());
  // A file at this path keeps the folder from being created, so the write fails whatever rights
  // the test runs with.
  writeFile(folder(), "a file where the folder should be");
  PrepStore store(folder(), clock.clock());
  EXPECT_THROW(store.create(TalkPlan{}, "Agent", TalkDraft::Status::preparing), PrepStore::SaveError);
  EXPECT_TRUE(store.drafts().empty());
}

// A decision that can't be written is not kept: the file would bring the draft back undecided.
TEST_F(StoreFixture, ADecisionThatCannotBeWrittenLeavesTheDraftUndecided) {
  PrepStore store(folder(), clock.clock());
  const TalkDraft d = store.create(TalkPlan{}, "Agent", TalkDraft::Status::submitted);
  fs::rename(folder(), folder().string() + ".aside");
  writeFile(folder(), "a file where the folder should be");
  EXPECT_THROW(store.markApproved(d.id), PrepStore::SaveError);
  EXPECT_THROW(store.reject(d.id, std::string("no")), PrepStore::SaveError);
  // Compares the whole draft, so the times and the reason must be untouched too, not just the
  // status.
  EXPECT_EQ(store.draft(d.id), d);
  // The file has to go first, as a folder can't be renamed onto it.
  fs::remove(folder());
  fs::rename(folder().string() + ".aside", folder());
  store.markApproved(d.id);
  // A new store reads from disk, which shows that the repeated decision was written and not just
  // kept in memory.
  EXPECT_EQ(PrepStore(folder(), clock.clock()).draft(d.id)->status, TalkDraft::Status::approved);
}

}  // namespace
}  // namespace qv
