/*
 * Pins down the JSON form of SourceRecord and how ShowStore treats it on disk. Decoding forgives
 * damaged optional fields but insists on a known kind, and encoding leaves out what is unset. The
 * labels, equality and hash of StagePermission are checked as well. The store test plants a
 * hand-made file, and its steps build on each other: the first list() gives the record an id, the
 * second must find the same id, and save() writes the show that the second one returned.
 */
#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/SourceRecord.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unordered_set>

#include "support/TempDir.h"

#include "FileFixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Kind = SourceRecord::Kind;

TEST(SourceRecordTest, DecodesKeyByKey) {
  // Rows that must fail carry a null check; the loop looks at fails first, so it is not called.
  struct Case {
    std::string json;
    bool fails;
    std::function<void(const SourceRecord&)> check;
  };
  const std::vector<Case> cases{
      {R"({"kind":"camera"})", false,
       [](const SourceRecord& s) {
         EXPECT_EQ(s.kind, Kind::camera);
         EXPECT_FALSE(s.id.isNil());
         EXPECT_EQ(s.name, "");
         EXPECT_EQ(s.ref, "");
         // Comparing with a record that has just the id and kind set also covers the fields not
         // named above.
         SourceRecord bare;
         bare.id = s.id;
         bare.kind = Kind::camera;
         EXPECT_EQ(s, bare);
       }},
      {R"({"kind":"video"})", true, nullptr},
      {R"({"kind":"Window"})", true, nullptr},
      {R"({"id":"6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10"})", true, nullptr},
      {R"({"kind":null})", true, nullptr},
      {R"({"kind":"file","name":5,"byteCount":"12","scope":"global","fetchedAt":"yesterday","bookmark":"@@"})", false,
       [](const SourceRecord& s) {
         // A wrong type or an unreadable value falls back to the default and doesn't fail the
         // record: the text "12" is not turned into a count, and the unknown scope becomes show.
         EXPECT_EQ(s.name, "");
         EXPECT_FALSE(s.byteCount);
         EXPECT_FALSE(s.fetchedAt);
         EXPECT_FALSE(s.bookmark);
         EXPECT_EQ(s.scope, SourceRecord::Scope::show);
       }},
      {R"({"kind":"window","id":"6f1e1e43-2d1b-4f5b-9b4a-0e8e3d2b1a10","name":"Notes","ref":"gedit",
           "bundleID":"gedit","windowTitle":"Notes","cachedPath":"cache/x","fetchedAt":"2026-03-05T18:30:00Z",
           "checksum":"ab","byteCount":12,"bookmark":"AAEC","scope":"series","later":true})", false,
       [](const SourceRecord& s) {
         // The id was given in lower case; its text form is upper case.
         EXPECT_EQ(s.id.string(), "6F1E1E43-2D1B-4F5B-9B4A-0E8E3D2B1A10");
         EXPECT_EQ(s.windowTitle, "Notes");
         EXPECT_EQ(s.byteCount, 12);
         // AAEC is Base64 for the bytes 0, 1 and 2. The explicit length is needed because the
         // leading zero byte would end a plain C string at once.
         EXPECT_EQ(s.bookmark, std::string("\x00\x01\x02", 3));
         EXPECT_EQ(isoSeconds(*s.fetchedAt), "2026-03-05T18:30:00Z");
         EXPECT_EQ(s.scope, SourceRecord::Scope::series);
         // The unknown key "later" was passed over on reading, and what was read survives being
         // written and read again.
         EXPECT_EQ(json::decodeAs<SourceRecord>(json::encode(s)), s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.fails) {
      EXPECT_THROW(json::decodeAs<SourceRecord>(json::parse(c.json)), json::DecodingError);
    } else {
      c.check(json::decodeAs<SourceRecord>(json::parse(c.json)));
    }
  }
  // A missing id is a new one at each read.
  const auto j = json::parse(R"({"kind":"camera"})");
  EXPECT_NE(json::decodeAs<SourceRecord>(j).id, json::decodeAs<SourceRecord>(j).id);
}

TEST(SourceRecordTest, EncodesPresentKeysOnly) {
  SourceRecord s;
  s.kind = Kind::screen;
  json::Json j = json::encode(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The list is exact: an unset optional such as checksum must not appear, while the empty name
  // and ref are still written.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "name", "ref", "scope"}));
  SourceRecord series = s;
  series.scope = SourceRecord::Scope::series;
  EXPECT_NE(series, s);
}

TEST(SourceRecordTest, KindsAndPermissions) {
  for (Kind k : allCases<Kind>()) {
    SCOPED_TRACE(std::string(rawText(k)));
    // The capture kinds are listed by hand, so a new kind is expected not to be one until it is
    // added here. The count of 8 below fails too when a kind is added.
    const bool capture = k == Kind::window || k == Kind::screen || k == Kind::keynote || k == Kind::powerpoint;
    EXPECT_EQ(SourceRecord::isCapture(k), capture);
  }
  EXPECT_EQ(allCases<Kind>().size(), 8u);
  // Two automation targets have a readable name; one without a name shows its id as given.
  const std::vector<std::pair<StagePermission, std::string>> labels{
      {StagePermission::screenRecording(), "Screen Recording"},
      {StagePermission::accessibility(), "Accessibility"},
      {StagePermission::camera(), "Camera"},
      {StagePermission::automation("com.apple.iWork.Keynote"), "Automation (Keynote)"},
      {StagePermission::automation("com.microsoft.Powerpoint"), "Automation (PowerPoint)"},
      {StagePermission::automation("org.libreoffice.Impress"), "Automation (org.libreoffice.Impress)"},
  };
  for (const auto& [p, label] : labels) EXPECT_EQ(p.label(), label);
  // Five entries collapse into three: the camera, "a" and "b". Equality and the hash must
  // therefore agree and both take the automation target into account.
  std::unordered_set<StagePermission, StagePermissionHash> set{
      StagePermission::camera(), StagePermission::camera(), StagePermission::automation("a"),
      StagePermission::automation("b"), StagePermission::automation("a")};
  EXPECT_EQ(set.size(), 3u);
}

using test::readFile;

// In the store: a record of a kind this version doesn't know stays in the file as it was, the
// others load, and an id given on reading is saved so the next read finds the same record.
TEST(SourceRecordTest, ShowStoreKeepsUnknownKindsAndSavesGivenIds) {
  test::TempDir temp;
  ShowStore store(fs::path(temp.pathStd()));
  StageShow show("Media", instantFromSecondsSince1970(1'780'000'000));
  // Starting from a written show keeps the rest of the document valid. The folder entry has no id,
  // and the hologram entry has an unknown kind and an extra key.
  json::Json document = show.write();
  document["sources"] = json::parse(R"([{"kind":"folder","name":"Photos","ref":"photos"},
                                        {"kind":"hologram","name":"Later","ref":"x","depth":3}])");
  const fs::path file = fs::path(temp.pathStd()) / show.id.string() / "show.json";
  fs::create_directories(file.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before list() reads it.
  std::ofstream(file) << document.dump();

  auto first = store.list();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0].sources.size(), 1u);
  EXPECT_EQ(first[0].sources[0].name, "Photos");
  auto second = store.list();
  ASSERT_EQ(second.size(), 1u);
  // Had the first read not saved the id, the second would have made a new one.
  EXPECT_EQ(second[0].sources[0].id, first[0].sources[0].id);

  // second[0] holds one source, yet the file must end up with two: saving puts the unknown entry
  // back in its place, with its extra key.
  store.save(second[0], instantFromSecondsSince1970(1'780'000'100));
  const auto saved = json::parse(readFile(file));
  ASSERT_EQ(saved["sources"].size(), 2u);
  EXPECT_EQ(saved["sources"][1], json::parse(R"({"kind":"hologram","name":"Later","ref":"x","depth":3})"));
}

}  // namespace
}  // namespace qv
