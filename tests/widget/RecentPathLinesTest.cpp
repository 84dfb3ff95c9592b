/*
 * Checks which lines recentPathLines() picks from a scan log and how much of the file is read to
 * find them. Small logs go through linesOf(), which writes one to a temporary folder and opens a
 * FileReader on it. The tests on large logs keep the reader themselves, since they look at
 * bytesRead() after the call, and one also compares readCalls() before and after.
 */
#include "widget/RecentPathLines.h"

#include "tests/support/TempDir.h"
#include "widget/FileReader.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvane;

namespace {

std::string linesOf(const std::string& contents) {
  test::TempDir dir;
  test::writeFile(dir / "KorvaneSentry-scan.log", contents);
  // An empty file still gets a reader and yields "", so the marker text keeps a failed open from
  // passing as an empty log.
  auto reader = widget::FileReader::initWithFilePath(dir / "KorvaneSentry-scan.log");
  return reader ? widget::recentPathLines(*reader) : "(no reader)";
}

// Read system calls this process has made (pread included), as the kernel counts them.
std::uint64_t readCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return 0;
}

// Six lines, the first one empty and none starting with a slash: more than the five wanted, so
// path lines before them are found only by looking past them.
const char* const kSummary =
    "\n----------- SCAN SUMMARY -----------\nKnown viruses: 1\nScanned files: 3\nInfected files: 0\n"
    "Time: 0.010 sec (0 m 0 s)\n";

}  // namespace

TEST(RecentPathLines, TakesTheNewestFivePathLinesOldestFirst) {
  struct Case {
    const char* name;
    std::string log;
    std::string expected;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"no line feed", "/home/u/a.txt: OK", "/home/u/a.txt: OK\n"},
      {"five of seven, one detection",
       "/1: OK\n/2: OK\n/3: OK\n/4: Eicar-Test-Signature FOUND\n/5: OK\n/6: OK\n/7: OK\n",
       "/3: OK\n/4: Eicar-Test-Signature FOUND\n/5: OK\n/6: OK\n/7: OK\n"},
      {"summary lines are not paths", std::string("/a: OK\n/b: OK\n/c: OK\n") + kSummary, "/a: OK\n/b: OK\n/c: OK\n"},
      {"lone slashes and short lines are skipped", "/x: OK\n/\n\nA\n/y: OK\n/\n", "/x: OK\n/y: OK\n"},
      {"header lines between scans", "/old: OK\n--- Korvane Sentry scan 2026-12-20 ---\nScanning 2 files\n/new: OK\n",
       "/old: OK\n/new: OK\n"},
      {"a name that is not UTF-8 is kept, with a replacement character",
       "/a: OK\n/home/u/caf\xE9.exe: Eicar FOUND\n/b: OK\n",
       "/a: OK\n/home/u/caf\xEF\xBF\xBD.exe: Eicar FOUND\n/b: OK\n"},
      {"a line break in a file name cannot make its second half a path line", "/home/u/odd\nname: OK\n",
       "/home/u/odd\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.log), c.expected) << c.name;
}

TEST(RecentPathLines, HugeLogCostsOnlyItsLastLines) {
  test::TempDir dir;
  const std::string path = dir / "KorvaneSentry-scan.log";
  const std::string tail = "\n/p/1: OK\n/p/2: OK\n/p/3: OK\n/p/4: Eicar FOUND\n/p/5: OK\n/p/6: OK\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const off_t bulk = off_t{1} << 30;  // sparse: no disk space used
  ASSERT_EQ(::ftruncate(fd, bulk), 0);
  // The hole reads as zero bytes without a line feed, so the tail opens with one to end that
  // gigabyte-long line before /p/1.
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), bulk), static_cast<ssize_t>(tail.size()));
  ::close(fd);

  auto reader = widget::FileReader::initWithFilePath(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(widget::recentPathLines(*reader), "/p/2: OK\n/p/3: OK\n/p/4: Eicar FOUND\n/p/5: OK\n/p/6: OK\n");
  // The last five lines take 54 of the tail's 64 bytes, so one window covers them and the line
  // feed before them.
  EXPECT_LE(reader->bytesRead(), 4096u);
}

TEST(RecentPathLines, LogWithoutRecentPathLinesIsReadInLargePieces) {
  // A log whose end holds no path line is walked back to its start: a damaged
  // tail without line feeds, or many summary lines.
  const std::string sizes[] = {"/first: OK\n" + std::string(2'000'000, '\0'), [] {
                                 std::string log = "/first: OK\n";
                                 while (log.size() < 2'000'000) log += "Scanned files: 3\n";
                                 return log;
                               }()};
  for (const auto& contents : sizes) {
    test::TempDir dir;
    test::writeFile(dir / "log", contents);
    auto reader = widget::FileReader::initWithFilePath(dir / "log");
    ASSERT_NE(reader, nullptr);
    const std::uint64_t before = readCalls();
    EXPECT_EQ(widget::recentPathLines(*reader), "/first: OK\n");
    // A chunk that straddles the window's start is read again with the next window, at most 9
    // bytes each time; 1% leaves room for that.
    EXPECT_LE(reader->bytesRead(), contents.size() + contents.size() / 100);
    // For 2,000,011 bytes the limit is 976 + 10 = 986 calls; one call a window needs about 489,
    // one call a step about 200,000.
    EXPECT_LT(readCalls() - before, 2 * contents.size() / widget::FileReader::kWindowSize + 10)
        << "the ten-byte steps are taken in memory, not one system call each";
  }
}
