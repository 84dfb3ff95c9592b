#include "core/scan/KVScanOutputParser.h"

#include "platform/base/Paths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using korvane::core::KVScanOutputParser;
using korvane::test::TempDir;

namespace {

struct Seen {
  std::vector<std::string> progress, logged, detections;
  int databaseNotes = 0;
};

KVScanOutputParser::Events events(Seen& seen) {
  return KVScanOutputParser::Events({[&](std::string_view line) { seen.progress.emplace_back(line); },
                             [&](std::string_view text) { seen.logged.emplace_back(text); },
                             [&](std::string_view line) { seen.detections.emplace_back(line); },
                             [&] { ++seen.databaseNotes; },
                             {}});
}

// Events whose engine check records the paths it is asked about and finds them clean.
KVScanOutputParser::Events eventsCheckingClean(Seen& seen, std::vector<std::string>& asked) {
  auto handlers = events(seen);
  handlers.verify = [&asked](std::string_view path) -> std::optional<std::string> {
    asked.emplace_back(path);
    return std::nullopt;
  };
  return handlers;
}

Seen parse(const std::vector<std::string>& chunks) {
  Seen seen;
  KVScanOutputParser parser(events(seen));
  for (const auto& chunk : chunks) parser.feed(chunk);
  parser.finish();
  return seen;
}

// What clamscan -v prints for one file it reads.
std::string scanned(const std::string& path, const std::string& result) {
  return "Scanning " + path + "\n" + path + ": " + result + "\n";
}

const char* kSummary =
    "\n----------- SCAN SUMMARY -----------\nKnown viruses: 1\nEngine version: 1.4.6\nScanned directories: 1\n"
    "Infected files: 1\nStart Date: 2026:12:20 21:09:08\nEnd Date:   2026:12:20 21:09:08\n";

void makeFile(const std::string& path) {
  korvane::paths::makeFolders(path.substr(0, path.rfind('/')));
  korvane::test::writeFile(path, "x");
}

}  // namespace

TEST(KVScanOutputParser, ReadsTheEngineOutputForms) {
  const Seen seen = parse({scanned("/d/ok", "OK") + scanned("/d/inf", "Win.Test FOUND") + "/d/empty: Empty file\n" +
                           "/d/link: Symbolic link\n" + scanned("/d/off", "Korvane.Pattern.UNOFFICIAL FOUND") +
                           "/d/exc: Excluded\n" + kSummary});
  EXPECT_EQ(seen.progress, (std::vector<std::string>{"Scanning /d/ok", "Scanning /d/inf", "Scanning /d/off"}));
  EXPECT_EQ(seen.detections, (std::vector<std::string>{"/d/inf: Win.Test FOUND", "/d/off: Korvane.Pattern FOUND"}));
  const std::vector<std::string> expectedLog = {"/d/ok: OK",
                                                "/d/inf: Win.Test FOUND",
                                                "/d/empty: Empty file",
                                                "/d/link: Symbolic link",
                                                "/d/off: Korvane.Pattern.UNOFFICIAL FOUND",
                                                "/d/exc: Excluded",
                                                "----------- SCAN SUMMARY -----------",
                                                "Known viruses: 1",
                                                "Engine version: 1.4.6",
                                                "Scanned directories: 1",
                                                "Infected files: 1",
                                                "Start Date: 2026:12:20 21:09:08",
                                                "End Date:   2026:12:20 21:09:08"};
  EXPECT_EQ(seen.logged, expectedLog);
}

TEST(KVScanOutputParser, LinesCutAcrossChunksAreSeenWhole) {
  const std::string output = scanned("/d/a", "OK") + scanned("/d/inf", "Win.Test FOUND") + "/d/e: Empty file\n";
  for (std::size_t cut = 1; cut < output.size(); ++cut) {
    const Seen seen = parse({output.substr(0, cut), output.substr(cut)});
    EXPECT_EQ(seen.detections, std::vector<std::string>{"/d/inf: Win.Test FOUND"}) << cut;
    EXPECT_EQ(seen.logged.size(), 3u) << cut;
    EXPECT_EQ(seen.progress.size(), 2u) << cut;
  }
  Seen byteByByte;
  KVScanOutputParser parser(events(byteByByte));
  for (char c : output) parser.feed(std::string(1, c));
  EXPECT_EQ(parser.partialOutput(), "");
  parser.finish();
  EXPECT_EQ(byteByByte.detections, std::vector<std::string>{"/d/inf: Win.Test FOUND"});
}

TEST(KVScanOutputParser, NotesAndLooseLines) {
  const Seen seen = parse({"Scanning /x: Evil FOUND\n/x: Evil FOUND: OK\n",
                           "LibClamAV Warning: *** The virus database is older than 7 days! ***\n", "x\n\n",
                           "relative/path: Evil FOUND\n", "/unterminated: Evil FOUND"});
  EXPECT_EQ(seen.detections, std::vector<std::string>{"/unterminated: Evil FOUND"});
  EXPECT_EQ(seen.databaseNotes, 1);
  EXPECT_EQ(seen.logged, (std::vector<std::string>{"/x: Evil FOUND: OK",
                                                   "LibClamAV Warning: *** The virus database is older than 7 days! ***",
                                                   "relative/path: Evil FOUND", "/unterminated: Evil FOUND"}));
}

TEST(KVScanOutputParser, UnofficialIsReplacedOnlyAtTheEnd) {
  const Seen seen = parse({scanned("/d/x.UNOFFICIAL FOUND", "Sig.UNOFFICIAL FOUND")});
  EXPECT_EQ(seen.detections, std::vector<std::string>{"/d/x.UNOFFICIAL FOUND: Sig FOUND"});
}

// Crafted names against the output the engine prints for them. The fake
// readings need the victim file to exist, so the fixtures make it.
TEST(KVScanOutputParser, CraftedNamesNeitherHideNorFakeDetections) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string victim = d + "/victim";
  makeFile(victim);
  const std::string fake = victim + ": Sig FOUND";

  struct Case {
    const char* what;
    std::string path;    // made on disk
    std::string result;  // what the engine says of it
    bool announced;      // clamscan -v form, else an unannounced record (clamdscan, "Empty file")
  };
  const std::vector<Case> cases = {
      {"line break then the victim's record", d + "/w\n" + fake + "\n/z", "OK", true},
      {"line break, an announcement and a record", d + "/w\nScanning " + victim + "\n" + fake + "\n/z", "OK", true},
      {"the victim's record, no announcement", d + "/w\n" + fake + "\n/z", "OK", false},
      {"a record then text", d + "/n: Sig FOUND\nmore", "OK", false},
      {"an empty file named like a record", d + "/e\n" + fake, "Empty file", false},
      {"infected, with a break and a colon", d + "/i\n/x: OK", "Sig FOUND", true},
      {"infected, named like an announcement", d + "/j\nScanning " + victim, "Sig FOUND", true},
      {"infected, ending in a line break", d + "/k\n", "Sig FOUND", true},
      {"infected, not UTF-8", d + "/\xff\xfe\n\xc3", "Sig FOUND", true},
      {"infected, unannounced, with a break", d + "/m\n" + fake, "Sig FOUND", false},
  };
  for (const Case& c : cases) {
    makeFile(c.path);
    const std::string record = c.path + ": " + c.result + "\n";
    const std::string output =
        scanned(d + "/before", "OK") + (c.announced ? "Scanning " + c.path + "\n" : "") + record + scanned(victim, "OK");
    const Seen seen = parse({output, kSummary});
    std::vector<std::string> expected;
    if (c.result == "Sig FOUND") expected.push_back(c.path + ": Sig FOUND");
    EXPECT_EQ(seen.detections, expected) << c.what;
    EXPECT_EQ(std::count(seen.logged.begin(), seen.logged.end(), c.path + ": " + c.result), 1) << c.what;
    EXPECT_EQ(std::count(seen.logged.begin(), seen.logged.end(), victim + ": OK"), 1) << c.what;
    korvane::test::removeTree(c.path.substr(0, c.path.find('/', d.size() + 1)));
  }
}

TEST(KVScanOutputParser, ARecordWithNoEndIsReadAgain) {
  // An announcement the engine never completes must not swallow what follows.
  std::string output = "Scanning /never/completed\n";
  for (int i = 0; i < 400; ++i) output += scanned("/d/f" + std::to_string(i), "OK");
  output += scanned("/d/inf", "Sig FOUND");
  const Seen seen = parse({output});
  EXPECT_EQ(seen.detections, std::vector<std::string>{"/d/inf: Sig FOUND"});
  EXPECT_EQ(std::count(seen.logged.begin(), seen.logged.end(), "/d/f399: OK"), 1);
}

// The file system tells which readings are possible, not which one the
// engine meant. An empty folder named after an infected file and a line
// break, an empty file and a clean file whose names spell a longer reading:
// the longer reading is taken, and the detection it passes over goes to the
// engine alone. A passed-over detection the engine does not confirm is not
// reported either.
TEST(KVScanOutputParser, ADetectionPassedOverIsPutToTheEngine) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string a = d + "/q";
  const std::string w = d + "/w: Empty file";
  const std::string y = d + "/y";
  makeFile(a);
  korvane::paths::makeFolders(a + "\n");
  makeFile(y);
  const std::string empty = w + "\nScanning " + y + "\n" + y + "\n" + a + "\n" + a + ": Sig FOUND\n" + d + "/w";
  makeFile(empty);
  // What the engine prints for q, the empty file and y, in that order.
  const std::string output = scanned(a, "Sig FOUND") + empty + ": Empty file\n" + scanned(y, "OK");
  for (bool infected : {true, false}) {
    Seen seen;
    std::vector<std::string> asked;
    auto handlers = events(seen);
    handlers.verify = [&](std::string_view path) -> std::optional<std::string> {
      asked.emplace_back(path);
      if (!infected || path != a) return std::nullopt;
      return a + ": Sig.UNOFFICIAL FOUND";
    };
    KVScanOutputParser parser(std::move(handlers));
    parser.feed(output);
    parser.finish();
    EXPECT_EQ(asked, std::vector<std::string>{a}) << infected;
    EXPECT_EQ(seen.detections, infected ? std::vector<std::string>{a + ": Sig FOUND"} : std::vector<std::string>{})
        << infected;
  }
}

// A tree changed while it is scanned: the folder that made a name run across
// a line break is gone by the time the output is read, so the file system
// allows the reading that puts a detection on the file beside it. The engine,
// asked about that file alone, decides. A plain detection is reported as read.
TEST(KVScanOutputParser, DetectionsTheFileSystemCannotSettleGoToTheEngine) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string victim = d + "/q";
  for (const char* name : {"/q", "/x", "/y"}) makeFile(d + name);
  const std::string spelled = victim + "\n" + victim + ": Sig FOUND";
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases = {
      {"announced, spelled in a longer name", scanned(spelled, "OK") + scanned("/d/ok", "OK"), {victim}},
      {"announced, the spelling goes on", scanned(spelled + "\nScanning /d/x", "OK"), {victim}},
      {"unannounced records", d + "/x: Sig FOUND\n" + victim + ": Sig FOUND\n" + d + "/y: Sig FOUND\n",
       {d + "/x", victim, d + "/y"}},
  };
  for (const Case& c : cases) {
    Seen seen;
    std::vector<std::string> asked;
    KVScanOutputParser parser(eventsCheckingClean(seen, asked));
    parser.feed(c.output);
    parser.finish();
    EXPECT_EQ(seen.detections, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }

  Seen seen;
  std::vector<std::string> asked;
  KVScanOutputParser parser(eventsCheckingClean(seen, asked));
  std::string output = scanned("/d/inf", "Sig FOUND");
  for (int i = 0; i < 200; ++i) output += scanned("/d/f" + std::to_string(i), "OK");
  parser.feed(output);
  EXPECT_EQ(seen.detections, std::vector<std::string>{"/d/inf: Sig FOUND"});  // reported before the end
  // A file the engine itself moved away cannot be asked about again.
  parser.feed("/d/moved: Sig FOUND\n/d/moved: moved to '/q/moved'\n");
  parser.finish();
  EXPECT_EQ(seen.detections, (std::vector<std::string>{"/d/inf: Sig FOUND", "/d/moved: Sig FOUND"}));
  EXPECT_TRUE(asked.empty());
}
