/*
 * Feeds engine output in pieces to KVScanOutputParser and checks which progress lines, log lines,
 * detections and questions come back. The tests first make files in a temporary folder, because
 * what is on disk decides how an ambiguous line is read, and then describe those files in the
 * engine's words, mostly through scanned(). parse() feeds the chunks, calls finish() and returns a
 * Seen filled by the callbacks of events(). The same output can therefore give a detection, a
 * question or nothing, depending on the tree and the options. The last test repeats this with
 * random trees and checks general rules instead of fixed lists.
 */
#include "core/scan/KVScanOutputParser.h"

#include "platform/base/Paths.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using korvane::core::KVScanOutputParser;
using korvane::test::TempDir;

namespace {

// Each list keeps the order of its own callback; the order between different callbacks is not
// recorded.
struct Seen {
  std::vector<std::string> progress, logged, detections, asked;
  int databaseNotes = 0;
};

// The callbacks hold a reference to seen, so it must outlive the parser they are given to. They
// copy the text out of the string views, which need not stay valid after the call.
KVScanOutputParser::Events events(Seen& seen) {
  return KVScanOutputParser::Events{[&](std::string_view line) { seen.progress.emplace_back(line); },
                                    [&](std::string_view text) { seen.logged.emplace_back(text); },
                                    [&](std::string_view line) { seen.detections.emplace_back(line); },
                                    [&] { ++seen.databaseNotes; },
                                    [&](std::vector<KVScanOutputParser::Candidate> candidates) {
                                      for (const auto& candidate : candidates) {
                                        // rfind() with position 0 can match only at the start, so
                                        // this checks that the candidate's line begins with its
                                        // own path and ": ". Groups of candidates are then
                                        // flattened into one list.
                                        EXPECT_EQ(candidate.line.rfind(candidate.path + ": ", 0), 0u);
                                        seen.asked.push_back(candidate.path);
                                      }
                                    }};
}

// A negative count gives a time in the past. The wall clock is used because file times are on that
// clock too.
timespec secondsFromNow(int seconds) {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  time.tv_sec += seconds;
  return time;
}

// The trees of these tests are made just before they are read; an engine
// said to have started later sees them as settled. One said to have started
// earlier sees every folder as changed during the scan.
KVScanOutputParser::Options settledTree(std::vector<std::string> items = {}) {
  KVScanOutputParser::Options options;
  options.items = std::move(items);
  options.engineStarted = secondsFromNow(10);
  return options;
}

// The default options are built anew at each call, so the engine's start lies ten seconds after
// that call. finish() is needed for a last line without a line break.
Seen parse(const std::vector<std::string>& chunks, KVScanOutputParser::Options options = settledTree()) {
  Seen seen;
  KVScanOutputParser parser(events(seen), std::move(options));
  for (const auto& chunk : chunks) parser.feed(chunk);
  parser.finish();
  return seen;
}

// What clamscan -v prints for one file it reads.
std::string scanned(const std::string& path, const std::string& result) {
  // The path goes in raw: a line break in a name spreads both the announcement and the record over
  // several lines, which is what the crafted names rely on.
  return "Scanning " + path + "\n" + path + ": " + result + "\n";
}

// Begins with an empty line, which the expected log leaves out. Several lines hold ": " just as
// file records do.
const char* kSummary =
    "\n----------- SCAN SUMMARY -----------\nKnown viruses: 1\nEngine version: 1.4.6\nScanned directories: 1\n"
    "Infected files: 1\nStart Date: 2026:12:20 21:09:08\nEnd Date:   2026:12:20 21:09:08\n";

// The path must contain a slash; without one, substr() would return the whole path and a folder
// would take the file's name. Slashes inside a crafted name become real nested folders.
void makeFile(const std::string& path, const std::string& content = "x") {
  korvane::paths::makeFolders(path.substr(0, path.rfind('/')));
  korvane::test::writeFile(path, content);
}

class ParserTest : public ::testing::Test {
 protected:
  std::string p(const std::string& name) const { return dir.path() + "/" + name; }
  TempDir dir;
};

}  // namespace

TEST_F(ParserTest, ReadsTheEngineOutputForms) {
  for (const char* name : {"ok", "inf", "off"}) makeFile(p(name));
  makeFile(p("empty"), "");
  // "link" and "exc" are named in the output but not made on disk; their folder is there, and that
  // is enough here for no question to arise.
  const Seen seen = parse({scanned(p("ok"), "OK") + scanned(p("inf"), "Win.Test FOUND") + p("empty") +
                           ": Empty file\n" + p("link") + ": Symbolic link\n" +
                           scanned(p("off"), "Korvane.Pattern.UNOFFICIAL FOUND") + p("exc") + ": Excluded\n" +
                           kSummary});
  EXPECT_EQ(seen.progress,
            (std::vector<std::string>{"Scanning " + p("ok"), "Scanning " + p("inf"), "Scanning " + p("off")}));
  EXPECT_EQ(seen.detections,
            (std::vector<std::string>{p("inf") + ": Win.Test FOUND", p("off") + ": Korvane.Pattern FOUND"}));
  EXPECT_TRUE(seen.asked.empty());
  // The log keeps the ".UNOFFICIAL" that the detection drops. "Scanning" lines go to progress
  // alone.
  const std::vector<std::string> expectedLog = {p("ok") + ": OK",
                                                p("inf") + ": Win.Test FOUND",
                                                p("empty") + ": Empty file",
                                                p("link") + ": Symbolic link",
                                                p("off") + ": Korvane.Pattern.UNOFFICIAL FOUND",
                                                p("exc") + ": Excluded",
                                                "----------- SCAN SUMMARY -----------",
                                                "Known viruses: 1",
                                                "Engine version: 1.4.6",
                                                "Scanned directories: 1",
                                                "Infected files: 1",
                                                "Start Date: 2026:12:20 21:09:08",
                                                "End Date:   2026:12:20 21:09:08"};
  EXPECT_EQ(seen.logged, expectedLog);
}

TEST_F(ParserTest, LinesCutAcrossChunksAreSeenWhole) {
  makeFile(p("a"));
  makeFile(p("inf"));
  const std::string output = scanned(p("a"), "OK") + scanned(p("inf"), "Win.Test FOUND") + p("e") + ": Empty file\n";
  // Runs from 1 to size - 1, so both chunks hold at least one byte and every possible cut is
  // tried, also inside a path or " FOUND".
  for (std::size_t cut = 1; cut < output.size(); ++cut) {
    const Seen seen = parse({output.substr(0, cut), output.substr(cut)});
    EXPECT_EQ(seen.detections, std::vector<std::string>{p("inf") + ": Win.Test FOUND"}) << cut;
    // Three records are logged, but two files are announced: the empty one has no "Scanning" line.
    EXPECT_EQ(seen.logged.size(), 3u) << cut;
    EXPECT_EQ(seen.progress.size(), 2u) << cut;
  }
  Seen byteByByte;
  KVScanOutputParser parser(events(byteByByte), settledTree());
  for (char c : output) parser.feed(std::string(1, c));
  // The output ends in a line break, so nothing may be left over even before finish().
  EXPECT_EQ(parser.partialOutput(), "");
  parser.finish();
  EXPECT_EQ(byteByByte.detections, std::vector<std::string>{p("inf") + ": Win.Test FOUND"});
}

TEST_F(ParserTest, NotesAndLooseLines) {
  makeFile(p("x"));
  makeFile(p("unterminated"));
  // The first announcement names a file "x: Evil FOUND", so the next line is that file's OK and no
  // detection of "x". The last chunk has no line break, so its detection depends on finish().
  const Seen seen = parse({"Scanning " + p("x") + ": Evil FOUND\n" + p("x") + ": Evil FOUND: OK\n",
                           "LibClamAV Warning: *** The virus database is older than 7 days! ***\n", "x\n\n",
                           "relative/path: Evil FOUND\n", p("unterminated") + ": Evil FOUND"});
  EXPECT_EQ(seen.detections, std::vector<std::string>{p("unterminated") + ": Evil FOUND"});
  EXPECT_EQ(seen.databaseNotes, 1);
  // The bare "x" and the empty line are dropped, the relative path is logged without being
  // reported, and the database warning is both counted and logged.
  EXPECT_EQ(seen.logged,
            (std::vector<std::string>{p("x") + ": Evil FOUND: OK",
                                      "LibClamAV Warning: *** The virus database is older than 7 days! ***",
                                      "relative/path: Evil FOUND", p("unterminated") + ": Evil FOUND"}));
}

TEST_F(ParserTest, UnofficialIsReplacedOnlyAtTheEnd) {
  makeFile(p("x.UNOFFICIAL FOUND"));
  const Seen seen = parse({scanned(p("x.UNOFFICIAL FOUND"), "Sig.UNOFFICIAL FOUND")});
  // The name itself holds ".UNOFFICIAL FOUND" and must survive: "x.UNOFFICIAL FOUND:
  // Sig.UNOFFICIAL FOUND" becomes "x.UNOFFICIAL FOUND: Sig FOUND".
  EXPECT_EQ(seen.detections, std::vector<std::string>{p("x.UNOFFICIAL FOUND") + ": Sig FOUND"});
}

// Output the engine prints for crafted trees, each read against that tree:
// what is reported at once, and what is put to the engine to decide.
TEST_F(ParserTest, CraftedNamesAreReportedOnlyAsTheirOwnRecordsOrAskedAbout) {
  struct Case {
    // Shown when a check fails, to tell which case it was.
    const char* what;
    std::vector<std::string> files, folders, links;  // made on disk (names below the test folder)
    std::string output;                              // what the engine printed
    // Whole detection lines in the first list, bare paths in the second.
    std::vector<std::string> reported, asked;
  };
  // The table is written with this folder's path, which rebase() below swaps for that of each
  // case's own tree.
  const std::string d = dir.path();
  const std::string sig = ": Sig FOUND";
  // In the case of the joined name, the text reads either as two records, "e" empty and "inf"
  // infected, or as one record of a file called "e: Empty file", line break, ".../inf". Both
  // readings fit files on disk, so both paths are asked about. In the case before it the joined
  // name is a folder, so only "inf" is left to ask about.
  const std::vector<Case> cases = {
      {"a clean file spelling the record of a path that is not there",
       {"c: Sig FOUND"},
       {},
       {},
       scanned(d + "/c: Sig FOUND", "OK"),
       {},
       {}},
      {"the same beside a real detection",
       {"c: Sig FOUND", "inf"},
       {},
       {},
       scanned(d + "/c: Sig FOUND", "OK") + scanned(d + "/inf", "Sig FOUND"),
       {d + "/inf" + sig},
       {}},
      {"an empty file named like a record and a line break",
       {"f: Sig FOUND\n"},
       {},
       {},
       d + "/f: Sig FOUND\n: Empty file\n",
       {},
       {}},
      {"a link whose name spells a detection line",
       {"victim"},
       {},
       {"l\n" + d + "/victim: Sig FOUND\n"},
       d + "/l\n" + d + "/victim: Sig FOUND\n: Symbolic link\n",
       {},
       {d + "/victim"}},
      {"a name holding the record of its neighbour",
       {"w\n" + d + "/victim: Sig FOUND\n/z", "victim"},
       {},
       {},
       scanned(d + "/w\n" + d + "/victim: Sig FOUND\n/z", "OK"),
       {},
       {d + "/victim"}},
      {"an unannounced record whose name may go on, hiding another file's record",
       {"e", "inf"},
       {"e: Empty file\n" + d + "/inf"},
       {},
       d + "/e: Empty file\n" + d + "/inf: Sig FOUND\n",
       {},
       {d + "/inf"}},
      {"a clean file of the joined name beside an infected one",
       {"e: Empty file\n" + d + "/inf", "inf", "e"},
       {},
       {},
       d + "/e: Empty file\n" + d + "/inf: Sig FOUND\n",
       {},
       {d + "/inf", d + "/e: Empty file\n" + d + "/inf"}},
      {"a name ending in a line break", {"k\n"}, {}, {}, scanned(d + "/k\n", "Sig FOUND"), {}, {d + "/k\n"}},
  };
  for (const Case& c : cases) {
    // A tree for each case, so that files left by one cannot change how the next is read.
    TempDir tree;
    const auto rebase = [&](std::string text) {
      // The search goes on behind the inserted path, so replaced text is not searched again and
      // the loop ends even if the new path contains the old one.
      for (std::size_t at = 0; (at = text.find(d, at)) != std::string::npos; at += tree.path().size()) {
        text.replace(at, d.size(), tree.path());
      }
      return text;
    };
    for (const auto& name : c.folders) korvane::paths::makeFolders(rebase(tree.path() + "/" + name));
    for (const auto& name : c.files) makeFile(rebase(tree.path() + "/" + name));
    for (const auto& name : c.links) {
      const std::string link = rebase(tree.path() + "/" + name);
      // symlink() makes no parent folders, and the link's name contains slashes from the path
      // spelled in it.
      korvane::paths::makeFolders(link.substr(0, link.rfind('/')));
      ASSERT_EQ(symlink((tree.path() + "/victim").c_str(), rebase(tree.path() + "/" + name).c_str()), 0) << c.what;
    }
    const Seen seen = parse({rebase(c.output), kSummary});
    std::vector<std::string> reported, asked;
    for (const auto& line : c.reported) reported.push_back(rebase(line));
    for (const auto& path : c.asked) asked.push_back(rebase(path));
    // The order of the questions is not checked, so both sides are sorted; detections are compared
    // in order.
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> seenAsked = seen.asked;
    std::sort(seenAsked.begin(), seenAsked.end());
    EXPECT_EQ(seen.detections, reported) << c.what;
    EXPECT_EQ(seenAsked, asked) << c.what;
  }
}

// A folder that changed while the engine walked it may have held a name that
// has gone since; its lines are not taken as read.
TEST_F(ParserTest, AFolderChangedDuringTheScanIsAskedAbout) {
  makeFile(p("inf"));
  makeFile(p("plain"));
  const std::string output = scanned(p("plain"), "OK") + scanned(p("inf"), "Sig FOUND");
  KVScanOutputParser::Options changed;
  // The start time alone differs from settledTree(), under which this record of "inf" would be
  // reported.
  changed.engineStarted = secondsFromNow(-10);
  const Seen seen = parse({output}, changed);
  EXPECT_TRUE(seen.detections.empty());
  EXPECT_EQ(seen.asked, std::vector<std::string>{p("inf")});

  // A line in a folder that is not there is not taken as read either.
  const Seen missing = parse({p("gone/x") + ": Empty file\n" + scanned(p("inf"), "Sig FOUND")});
  // The folder of "inf" is there and settled; the unsettled line before it is enough to turn its
  // detection into a question.
  EXPECT_TRUE(missing.detections.empty());
  EXPECT_EQ(missing.asked, std::vector<std::string>{p("inf")});
}

TEST_F(ParserTest, ALinkHandedOverAsAnItemIsReported) {
  makeFile(p("target"));
  ASSERT_EQ(symlink(p("target").c_str(), p("item").c_str()), 0);
  const std::string output = scanned(p("item"), "Sig FOUND");
  // The same output gives no detection when the link is not among the items. When it is, the
  // detection carries the link's path, not its target's.
  EXPECT_TRUE(parse({output}).detections.empty());
  EXPECT_EQ(parse({output}, settledTree({p("item")})).detections, std::vector<std::string>{p("item") + ": Sig FOUND"});
}

// The engine told to move or remove what it finds: a detection of a file that
// is gone stands on the engine's report that it took it away, and on nothing else.
TEST_F(ParserTest, FilesTheEngineTookAway) {
  makeFile(p("victim"));
  // A name cannot make a file that is there stand as taken away.
  const std::string spelled = p("w\n") + p("victim") + ": Sig FOUND\n" + p("victim") + ": Removed.";
  // Announcing this clean file prints ".../victim: Sig FOUND" and ".../victim: Removed." as
  // complete lines of their own. Since victim is still on disk, it has to be asked about.
  makeFile(spelled);
  auto removing = settledTree();
  removing.engineRemovesDetections = true;
  const std::string moved = p("moved");
  const std::string removed = p("removed");
  const Seen seen = parse(
      {scanned(moved, "Sig FOUND") + moved + ": moved to '/q/moved'\n" + scanned(removed, "Sig FOUND") + removed +
       ": Removed.\n" + scanned(p("never"), "Sig FOUND") + scanned(p("x"), "OK") + scanned(spelled, "OK")},
      removing);
  // "never" is not on disk and no line says it was moved or removed, so its detection is neither
  // reported nor asked about.
  EXPECT_EQ(seen.detections, (std::vector<std::string>{moved + ": Sig FOUND", removed + ": Sig FOUND"}));
  EXPECT_EQ(seen.asked, std::vector<std::string>{p("victim")});
  // Only when the scan asked the engine to take files away.
  EXPECT_EQ(parse({scanned(moved, "Sig FOUND") + moved + ": moved to '/q/moved'\n"}).detections,
            std::vector<std::string>{});
}

TEST_F(ParserTest, EachFileIsReportedOnceAndAskedAboutOnce) {
  makeFile(p("inf"));
  makeFile(p("w\n") + p("inf") + ": Sig FOUND");
  const std::string spelled = p("w\n") + p("inf") + ": Sig FOUND";
  // The name in spelled repeats the detection line of "inf" inside a clean file's output, and it
  // too is printed twice.
  const Seen seen = parse({scanned(p("inf"), "Sig FOUND") + scanned(p("inf"), "Sig FOUND") + scanned(spelled, "OK") +
                           scanned(spelled, "OK")});
  EXPECT_EQ(seen.detections, std::vector<std::string>{p("inf") + ": Sig FOUND"});
  // Being reported does not keep a path from being asked about: "inf" is in both lists, once in
  // each.
  EXPECT_EQ(seen.asked, std::vector<std::string>{p("inf")});
}

// Random trees of names built from the reading's own cues, and the output
// both engines print for them: whatever the names, a detection is reported
// only as an infected file's own record, and every infected file is either
// reported or put to the engine.
TEST_F(ParserTest, RandomCraftedTreesNeitherFakeNorHideDetections) {
  // The line break and the slash stand twice so that they are drawn more often.
  const std::vector<std::string> tokens = {"a",  "b",         "\n",         "\n", ": ", " FOUND", "Sig",
                                           "OK", "Scanning ", "Empty file", "/",  "/",  "\n/",    ": Sig FOUND"};
  // A fixed seed lets a failing round be repeated; adding or moving a draw changes the names in
  // all later rounds.
  std::mt19937 random(20261221);
  for (int round = 0; round < 150; ++round) {
    TempDir tree;
    struct File {
      std::string path;
      enum { Clean, Infected, Empty } kind;
    };
    std::vector<File> files;
    const int count = 2 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int pieces = 1 + static_cast<int>(random() % 6);
      for (int j = 0; j < pieces; ++j) name += tokens[random() % tokens.size()];
      std::string path = tree.path() + "/" + name;
      // A path ending in a slash would name a folder, so "a/" becomes "a/f".
      if (path.back() == '/' || path.find("//") != std::string::npos) path += "f";
      const auto slash = path.rfind('/');
      korvane::paths::makeFolders(path.substr(0, slash));
      struct stat info = {};
      // The path is already taken by an earlier file or folder. Writing it again could give one
      // path two kinds, and the expectations would contradict each other.
      if (lstat(path.c_str(), &info) == 0) continue;
      const int kind = static_cast<int>(random() % 3);
      try {
        korvane::test::writeFile(path, kind == 2 ? "" : "x");
      } catch (const std::exception&) {
        continue;  // a file stands where the name needs a folder
      }
      // Only what is really a regular file on disk gets output, since the parser judges the lines
      // against the disk.
      if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // The numbers must agree with the write above: 2 is the empty file there and here.
      files.push_back({path, kind == 0 ? File::Clean : kind == 1 ? File::Infected : File::Empty});
    }
    std::shuffle(files.begin(), files.end(), random);
    // Two forms of output for the same tree: the first announces files before their records, the
    // second has bare records, so a name there has no "Scanning" line to confirm it.
    std::string clamscan, clamdscan;
    std::vector<std::string> infected;
    for (const File& file : files) {
      if (file.kind == File::Empty) {
        clamscan += file.path + ": Empty file\n";
        continue;
      }
      clamscan += scanned(file.path, file.kind == File::Infected ? "Sig FOUND" : "OK");
      if (file.kind == File::Infected) {
        infected.push_back(file.path);
        clamdscan += file.path + ": Sig FOUND\n";
      } else if (random() % 2 == 0) {
        // About half of the clean files get an OK line and the others go unmentioned, as do the
        // empty ones, so the parser cannot count on a record for every file.
        clamdscan += file.path + ": OK\n";
      }
    }
    for (const std::string& output : {clamscan, clamdscan}) {
      const Seen seen = parse({output, kSummary});
      for (const std::string& line : seen.detections) {
        // 11 is the length of ": Sig FOUND"; what precedes it must be exactly the path of an
        // infected file.
        EXPECT_NE(std::find(infected.begin(), infected.end(), line.substr(0, line.size() - 11)), infected.end())
            << "round " << round << ": reported " << line;
        EXPECT_EQ(line.substr(line.size() - 11), ": Sig FOUND") << "round " << round;
      }
      for (const std::string& path : infected) {
        const bool reported = std::find(seen.detections.begin(), seen.detections.end(), path + ": Sig FOUND") !=
                              seen.detections.end();
        const bool asked = std::find(seen.asked.begin(), seen.asked.end(), path) != seen.asked.end();
        // Either is enough, and both together are allowed. A question about a clean file is no
        // failure here, since asking does not yet claim a detection.
        EXPECT_TRUE(reported || asked) << "round " << round << ": neither reported nor asked: " << path;
      }
    }
  }
}
