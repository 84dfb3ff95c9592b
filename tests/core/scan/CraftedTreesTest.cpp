#include "core/scan/KVScanner.h"

#include "core/scan/OneFileCheck.h"
#include "tests/core/scan/ScannerFixture.h"

#include <unistd.h>

using namespace korvane::test;

// Names that try to hide a detection or to put one on another file, scanned
// by the real engine (which prints names as they are).
TEST_F(ScannerTest, CraftedNamesAgainstTheRealEngine) {
  const std::string victim = t("victim");
  korvane::test::writeFile(victim, "clean");
  const std::string fake = victim + ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  const std::vector<std::string> clean = {
      t("w\n") + fake + "\n/z",
      t("s\nScanning ") + victim + "\n" + fake + "\n/z",
      t("n: Korvane.Test.Pattern.UNOFFICIAL FOUND\nmore"),
      t("evil FOUND"),
      t("x: Other FOUND"),
  };
  const std::vector<std::string> infected = {
      t("line\nbreak"), t("colon: in name"),       t("i\n/x: OK"), t("j\nScanning ") + victim,
      t("k\n"),         t("\xff\xfe latin1 \xe9"), t("-dash"),     t("--file-list=x"),
  };
  const std::vector<std::string> expected = makeTree(clean, infected);

  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    scan({dir / "t"});
    EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "file list " << fileList;
  }
}

// a folder whose name is a file's name and a line break, a clean file that
// spells its neighbour's detection, and a path of about 3,400 bytes with line
// breaks in it (as deep as the engines descend). Both engines see the same tree.
TEST_F(ScannerTest, CraftedTreesAgainstBothEngines) {
  const std::string sig = ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  // (The engines descend 15 folders at most.)
  std::string deep = t("deep");
  for (int i = 0; i < 13; ++i) deep += "/" + std::string(250, static_cast<char>('a' + i)) + "\n: OK";
  deep += "/end";
  const std::vector<std::string> clean = {
      t("okname\n") + t("okname") + sig,        // beside a clean file of that name
      t("pre\n") + t("pre") + sig + "\n/tail",  // beside an infected one
      t("plain"),
      t("okname"),
  };
  const std::vector<std::string> infected = {t("pre"), t("ends: OK"), t("two\nends: OK"), deep};
  const std::vector<std::string> expected = makeTree(clean, infected);

  for (bool fileList : {true, false}) {
    delegate.fileList = fileList;
    delegate.detections.clear();
    scan({dir / "t"});
    EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "clamscan, file list " << fileList;
  }
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  scanner.reset();
  delegate.detections.clear();
  scan({dir / "t"});
  EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << "clamdscan";
  engine.stopClamd();
}

// The engine asked about one file settles what the scan's output leaves open:
// the answer names exactly that file, whatever its name holds.
TEST_F(ScannerTest, OneFileCheckWithBothEngines) {
  const std::string infected = t("a\n") + t("b") + kFound + "\n-x: OK";
  const std::string clean = t("c\n") + t("d") + kFound;
  makeParents(infected);
  makeParents(clean);
  TestEngine::writeInfectedFile(infected);
  korvane::test::writeFile(clean, "clean");
  ASSERT_TRUE(engine.startClamd().has_value());
  for (const char* program : {"bin/clamscan", "bin/clamdscan"}) {
    const std::string engineProgram = engine.prefix() + "/" + program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, infected),
              infected + ": Korvane.Test.Pattern.UNOFFICIAL FOUND")
        << program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, clean), std::nullopt) << program;
    EXPECT_EQ(korvane::core::detectionInOneFile(engineProgram, {}, t("missing")), std::nullopt) << program;
  }
  EXPECT_EQ(korvane::core::detectionInOneFile(dir / "no-engine", {}, infected), std::nullopt);
  engine.stopClamd();
}

// The tree changes between the engine's walk and the reading of its output:
// the folder that makes a name run across a line break is removed first (a
// stand-in runs the real engine, removes it, then prints what the engine said).
TEST_F(ScannerTest, ATreeChangedDuringTheScanCannotPutADetectionOnAnotherFile) {
  const std::string victim = t("q");
  korvane::test::writeFile(victim, "clean");
  const std::string spelled = t("q\n") + victim + ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  makeParents(spelled);
  korvane::test::writeFile(spelled, "clean");
  TestEngine::writeInfectedFile(t("inf"));
  const std::string real = TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder();
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "if [ \"$1\" = -rv ]; then\n"
                        "  " +
                            real + " \"$@\" > '" + (dir / "out") +
                            "'; status=$?\n"
                            "  rm -rf '" +
                            t("q\n") +
                            "'\n"
                            "  cat '" +
                            (dir / "out") +
                            "'; exit $status\n"
                            "fi\n"
                            "exec " +
                            real + " \"$@\"\n");
  delegate.fileList = false;
  scan({dir / "t"});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_NE(korvane::test::readFile(dir / "out").find(spelled + ": OK"), std::string::npos);
}

// Extra options that make the engine move what it finds: the detection is
// still reported though the file can no longer be asked about.
TEST_F(ScannerTest, ClamdscanDetectionsOfFilesTheEngineMovedAway) {
  ASSERT_TRUE(engine.startClamd().has_value());
  delegate.clamd = true;
  TestEngine::writeInfectedFile(t("inf"));
  korvane::test::makeFolder(dir / "moved");
  delegate.extraArgs = "--move=" + (dir / "moved");
  scan({t("inf")});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_FALSE(korvane::test::exists(t("inf")));
  EXPECT_TRUE(korvane::test::exists(dir / "moved/inf"));
  engine.stopClamd();
}

// The shapes that used to fool the reading, as tables of trees scanned by the
// real clamscan and clamdscan. Items, when given, are handed over in that
// order, so that the records the shape needs follow each other.
TEST_F(ScannerTest, ShapesThatOnceFooledTheReadingWithBothEngines) {
  const std::string sig = ": Korvane.Test.Pattern.UNOFFICIAL FOUND";
  struct Case {
    const char* what;
    std::vector<std::string> clean, empty, infected, folders, links;  // names below t/
    std::vector<std::string> items;                                   // names below t/; none: t itself
  };
  const std::string T = t("");
  const std::vector<Case> cases = {
      {"a clean file spelling the detection of a path that is not there",
       {"c" + sig + "x", "a" + sig},
       {},
       {},
       {},
       {},
       {}},
      {"the same beside a real detection", {"a" + sig, "n: Other FOUND"}, {}, {"inf"}, {}, {}, {}},
      {"an empty file named like a detection and a line break", {}, {"f" + sig + "\n"}, {"inf"}, {}, {}, {}},
      {"a link whose name spells a detection line", {"victim"}, {}, {}, {}, {"l\n" + T + "victim" + sig + "\n"}, {}},
      {"an empty file's record, then a folder of the joined name hiding a detection",
       {},
       {"e"},
       {"inf"},
       {"e: Empty file\nScanning " + T + "inf\n" + T + "inf", "e: OK\n" + T + "inf"},
       {},
       {"e", "inf"}},
      {"a clean file of the joined name beside them",
       {"e: Empty file\nScanning " + T + "inf\n" + T + "inf", "e: OK\n" + T + "inf"},
       {"e"},
       {"inf"},
       {},
       {},
       {"e", "inf"}},
      {"many empty files named like records, and one detection",
       {},
       [] {
         std::vector<std::string> names;
         for (int i = 0; i < 300; ++i) names.push_back("many/a" + std::to_string(i) + ": OK\nzzz");
         return names;
       }(),
       {"many/inf"},
       {},
       {},
       {}},
  };
  ASSERT_TRUE(engine.startClamd().has_value());
  for (bool clamd : {false, true}) {
    delegate.clamd = clamd;
    scanner.reset();
    for (const Case& c : cases) {
      korvane::test::removeTree(dir / "t");
      korvane::test::makeFolder(dir / "t");
      for (const auto& name : c.folders) korvane::paths::makeFolders(t(name));
      std::vector<std::string> clean, infected;
      for (const auto& name : c.clean) clean.push_back(t(name));
      for (const auto& name : c.infected) infected.push_back(t(name));
      const std::vector<std::string> expected = makeTree(clean, infected);
      for (const auto& name : c.empty) {
        makeParents(t(name));
        korvane::test::writeFile(t(name), "");
      }
      for (const auto& name : c.links) {
        makeParents(t(name));
        ASSERT_EQ(symlink(t("victim").c_str(), t(name).c_str()), 0) << c.what;
      }
      std::vector<std::string> items;
      for (const auto& name : c.items) items.push_back(t(name));
      if (items.empty()) items.push_back(dir / "t");
      delegate.detections.clear();
      scan(items);
      EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << (clamd ? "clamdscan: " : "clamscan: ") << c.what;
      ASSERT_FALSE(delegate.finished.empty());
      EXPECT_EQ(delegate.finished.back().code, expected.empty() ? 0 : 1) << c.what;
    }
  }
  engine.stopClamd();
}

// A clamd of ours that answers settles the doubtful detections of a clamscan
// scan: clamscan is not started again for them.
TEST_F(ScannerTest, DoubtfulDetectionsGoThroughOurOwnClamd) {
  ASSERT_TRUE(engine.startClamd().has_value());
  const std::string runs = dir / "checks";
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "case \"$*\" in *--follow-file-symlinks=1*) echo run >> '" +
                            runs +
                            "';; esac\n"
                            "exec " +
                            TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder() +
                            " \"$@\"\n");
  const std::string victim = t("victim");
  const std::vector<std::string> expected = makeTree({victim, t("w\n") + victim + kFound + "\n/z"},
                                                     {t("inf"), t("line\nbreak")});
  for (const bool own : {true, false}) {
    delegate.ownSocket = own ? std::optional<std::string>(engine.socketPath()) : std::nullopt;
    delegate.detections.clear();
    korvane::test::writeFile(runs, "");
    scan({dir / "t"});
    EXPECT_EQ(sorted(delegate.detections), sorted(expected)) << own;
    EXPECT_EQ(korvane::test::readFile(runs).empty(), own) << "clamscan started for the checks " << own;
  }
  const std::string log = korvane::test::readFile(delegate.logPath);
  EXPECT_NE(log.find("checked again with the engine"), std::string::npos) << log;
  EXPECT_NE(log.find("Checked again with the engine: "), std::string::npos) << log;
  engine.stopClamd();
}

// The engine prints a detection and then works on: the detection is reported
// and in the scan log while the engine still runs.
TEST_F(ScannerTest, ADetectionArrivesWhileTheEngineWorksOn) {
  TestEngine::writeInfectedFile(t("inf"));
  letTheTreeSettle();
  const std::string release = dir / "release";
  // The scan's own run works on after printing; a check of its detection would not.
  const std::string real = TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder();
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "case \"$*\" in *--follow-file-symlinks=1*) exec " +
                            real + " \"$@\";; esac\n" + real +
                            " \"$@\"\n"
                            "while [ ! -e '" +
                            release + "' ]; do sleep 0.05; done\n");
  begin({t("inf")});
  ASSERT_TRUE(loop.runUntil([&] { return !delegate.detections.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_TRUE(loop.runUntil(
      [&] { return korvane::test::readFile(delegate.logPath).find(t("inf") + ": ") != std::string::npos; },
      std::chrono::seconds(10)));
  EXPECT_EQ(ended(), 0u);
  korvane::test::writeFile(release, "");
  ASSERT_TRUE(loop.runUntil([&] { return ended() > 0; }, std::chrono::seconds(60)));
}

// A stop while doubtful detections are checked ends the checks at once, and
// the scan log says what was left unchecked.
//
// Every detection is doubtful only while the folder counts as changed during
// the scan: the stand-in changes it after the engine started and prints the
// real engine's output in one piece, so no later read can count it settled.
TEST_F(ScannerTest, AStopEndsTheChecksAtOnce) {
  const std::string checking = dir / "checking";
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "case \"$*\" in *--follow-file-symlinks=1*)\n"
                        "  : > '" +
                            checking +
                            "'; exec sleep 600;; esac\n"
                            "out=$(" +
                            TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder() +
                            " \"$@\"); status=$?\n"
                            "rm '" +
                            t("gone") +
                            "'\n"
                            "printf '%s\\n' \"$out\"\n"
                            "exit $status\n");
  makeTree({t("victim"), t("w\n") + t("victim") + kFound + "\n/z", t("gone")}, {t("inf")});
  begin({dir / "t"});
  ASSERT_TRUE(loop.runUntil([&] { return korvane::test::exists(checking); }, std::chrono::seconds(120)));
  scanner->stop();
  // Well before the check's own end (600 s), however busy the machine.
  ASSERT_TRUE(loop.runUntil([&] { return ended() > 0; }, std::chrono::seconds(120)));
  ASSERT_EQ(delegate.finished.size(), 1u);
  EXPECT_TRUE(delegate.finished.back().stopRequested);
  EXPECT_TRUE(delegate.detections.empty());
  const std::string log = korvane::test::readFile(delegate.logPath);
  EXPECT_NE(log.find("Stopped before "), std::string::npos) << log;
}

// A folder changed during the scan, but before the engine printed what
// follows (as when the user's program quarantines a file it reported): the
// later detections in it are read as printed, not put to the engine again.
// (Lines read before the change was seen may count as changed; the clean
// files between reach beyond them.)
//
// How the reader took the output in chunks decides which lines may count as
// changed: a chunk counts as printed after a moment only from the read two
// chunks before it, and a loaded machine may read all of "pad" at once. So
// the stand-in goes on only once the scan has read its last lines (the first
// one also after its change and the clock's tick margin), and "next" puts a
// read of its own between "pad" and the lines after it.
TEST_F(ScannerTest, AFolderChangedBeforeTheEnginePrintedIsReadAsPrinted) {
  korvane::test::writeFile(t("a"), "clean");
  korvane::test::writeFile(t("between"), "clean");
  korvane::test::makeFolder(t("pad"));
  for (int i = 0; i < 300; ++i) korvane::test::writeFile(t("pad/file" + std::to_string(i)), "clean");
  korvane::test::makeFolder(t("next"));
  korvane::test::writeFile(t("next/file"), "clean");
  TestEngine::writeInfectedFile(t("inf"));
  letTheTreeSettle();
  const std::string checks = dir / "checks";
  const std::string aRead = dir / "a-read";
  const std::string padRead = dir / "pad-read";
  const std::string nextRead = dir / "next-read";
  const std::string betweenRead = dir / "between-read";
  const auto waitFor = [](const std::string& file) {
    return "i=0; while [ ! -e '" + file + "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n";
  };
  const std::string real = TestEngine::systemProgram("clamscan") + " --database=" + engine.databaseFolder();
  engine.replaceProgram("bin/clamscan",
                        "#!/bin/sh\n"
                        "case \"$*\" in *--follow-file-symlinks=1*)\n"
                        "  echo run >> '" +
                            checks + "'; exec " + real + " \"$@\";; esac\n" + real + " -v --no-summary '" + t("a") +
                            "'\nrm '" + t("a") + "'\nsleep 0.2\n" + waitFor(aRead) + real + " -rv --no-summary '" +
                            t("pad") + "'\n" + waitFor(padRead) + real + " -rv --no-summary '" + t("next") + "'\n" +
                            waitFor(nextRead) + real + " -v --no-summary '" + t("between") + "'\n" +
                            waitFor(betweenRead) + real + " -v --no-summary '" + t("inf") + "'\n");
  delegate.onProgress = [&] {
    const std::string& message = delegate.messages.back();
    if (message.find(t("a")) != std::string::npos) korvane::test::writeFile(aRead, "");
    if (message.find(t("pad/")) != std::string::npos) korvane::test::writeFile(padRead, "");
    if (message.find(t("next/")) != std::string::npos) korvane::test::writeFile(nextRead, "");
    if (message.find(t("between")) != std::string::npos) korvane::test::writeFile(betweenRead, "");
  };
  scan({dir / "t"});
  EXPECT_EQ(delegate.detections, std::vector<std::string>{t("inf") + kFound});
  EXPECT_FALSE(korvane::test::exists(checks)) << "checked again with the engine";
}
