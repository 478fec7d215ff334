/*
 * Checks how crash data is reduced to what a report may carry. Free text has personal parts
 * replaced and its length bounded, a diagnostic keeps a fixed choice of fields and a flat list of
 * frames, and the report wraps such diagnostics with facts about the program and system. The
 * functions are called directly on literal input, with no files or network.
 */
#include <gtest/gtest.h>

#include "Update/CrashScrub.h"

using namespace qv;
using nlohmann::json;

TEST(CrashScrub, TextReplacements) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"open /Users/ann/My Talk/deck.pdf, retry", "open /Users/<path>, retry"},
      {"at /home/ann/x (line 3)", "at /home/<path>(line 3)"},
      {"/users/ann/file", "/users/<path>"},
      {"/private/var/folders/ab/cd", "/private/var/folders/<path>"},
      {"/tmp/a/b and /Applications/X", "/tmp/a/b and /Applications/X"},
      {"mail Ann.Lee@Example.org now", "mail <email> now"},
      {"build 1.2.3.4 of 1.2.3", "build <ip> of 1.2.3"},
      {"peer 2001:0db8:85a3:0000:0000:8a2e:0370:7334 up", "peer <ip> up"},
      {"short fe80::1 stays", "short fe80::1 stays"},
      {"host anns-MacBook-Pro.local", "host <host>.local"},
      {"host Ann's-iPhone-12 x", "host <host> x"},
  };
  for (const Case& c : cases) EXPECT_EQ(crashscrub::text(c.in), c.out) << c.in;
  EXPECT_EQ(crashscrub::text(std::string(400, 'x')).size(), 300u);
  // Characters are user-perceived ones: an accented letter in two code points counts once.
  std::string accents;
  // Each letter takes 3 bytes, one for the e and two for the combining accent. Cutting 301 of them
  // to 300 leaves 900 bytes, with no accent parted from its letter.
  for (int i = 0; i < 301; ++i) accents += "e\xCC\x81";
  EXPECT_EQ(crashscrub::text(accents).size(), 300u * 3);
}

TEST(CrashScrub, DiagnosticKeepsTheFieldsAndBoundsTheFrames) {
  const json d = json::parse(R"({
    "diagnosticMetaData": {"exceptionType": "1", "signal": 11, "exceptionCode": 2.9,
                           "terminationReason": "from /home/ann/x", "objectiveCexceptionReason": {"exceptionType": "NSX"},
                           "extra": 1},
    "callStackTree": {"callStacks": [
      {"threadAttributed": false, "callStackRootFrames": [{"binaryName": "other"}]},
      {"threadAttributed": true, "callStackRootFrames": [
        {"binaryName": "quorvella", "binaryUUID": "ab12", "offsetIntoBinaryTextSegment": 4096,
         "subFrames": [{"offsetIntoBinaryTextSegment": 8}]}]}]}})");
  const json r = crashscrub::diagnostic(d);
  // A string where a number belongs is dropped rather than converted, whereas the fraction 2.9
  // below is cut to 2.
  EXPECT_FALSE(r.contains("exceptionType"));
  EXPECT_EQ(r["signal"], 11);
  EXPECT_EQ(r["exceptionCode"], 2);
  EXPECT_EQ(r["terminationReason"], "from /home/<path>");
  EXPECT_EQ(r["objcExceptionType"], "NSX");
  EXPECT_FALSE(r.contains("extra"));
  // Nested frames become a flat list, parent before child. A missing name turns into "?", a
  // missing uuid is left out, and a present one is put in upper case.
  EXPECT_EQ(r["frames"], json::parse(R"([{"image":"quorvella","uuid":"AB12","offset":4096},{"image":"?","offset":8}])"));

  // No attributed stack: the first one; none at all: an empty list; no metadata: frames only.
  EXPECT_EQ(crashscrub::diagnostic(json::parse(R"({"callStackTree":{"callStacks":[
      {"callStackRootFrames":[{"binaryName":"first"}]},{"callStackRootFrames":[{"binaryName":"second"}]}]}})"))["frames"][0]["image"],
            "first");
  EXPECT_EQ(crashscrub::diagnostic(json::object()), json::parse(R"({"frames":[]})"));

  // 100 levels deep: 64 records; 300 siblings: the first 128.
  json deep = json::object({{"binaryName", "f0"}});
  // Each round wraps the tree built so far, so f99 ends up outermost and f0 deepest.
  for (int i = 1; i < 100; ++i) deep = json{{"binaryName", "f" + std::to_string(i)}, {"subFrames", json::array({deep})}};
  json tree = {{"callStackTree", {{"callStacks", json::array({{{"threadAttributed", true}, {"callStackRootFrames", json::array({deep})}}})}}}};
  EXPECT_EQ(crashscrub::diagnostic(tree)["frames"].size(), 64u);
  json wide = json::array();
  // The offset repeats the index, so offset 127 in the last kept frame shows that the first 128
  // were taken in order. The names of 100 characters test the cut to 80.
  for (int i = 0; i < 300; ++i) wide.push_back({{"binaryName", std::string(100, 'b')}, {"offsetIntoBinaryTextSegment", i}});
  tree["callStackTree"]["callStacks"][0]["callStackRootFrames"] = wide;
  const json frames = crashscrub::diagnostic(tree)["frames"];
  ASSERT_EQ(frames.size(), 128u);
  EXPECT_EQ(frames[127]["offset"], 127);
  EXPECT_EQ(frames[0]["image"].get<std::string>().size(), 80u);
}

TEST(CrashScrub, ReportDocument) {
  crashscrub::ReportInfo info;
  info.os = "Linux 6.1.0";
  info.arch = "x86_64";
  // Version and build are not set above, so "0.0.0" and "0" are the defaults of ReportInfo.
  const json r = crashscrub::report({}, info);
  EXPECT_EQ(r, json::parse(R"({"schema":1,"app":"com.quorvella.presenter","version":"0.0.0","build":"0",
                               "os":"Linux 6.1.0","arch":"x86_64","diagnostics":[]})"));
  const crashscrub::ReportInfo here = crashscrub::currentInfo();
  EXPECT_TRUE(here.os.rfind("Linux ", 0) == 0) << here.os;
  // Two dots mean a version of three numbers, as in "Linux 6.1.0".
  EXPECT_EQ(std::count(here.os.begin(), here.os.end(), '.'), 2) << here.os;
  EXPECT_FALSE(here.arch.empty());
}
