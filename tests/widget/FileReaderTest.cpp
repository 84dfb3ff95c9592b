/*
 * Writes files into a temporary folder and reads them back through FileReader, from the end or
 * from the start. Backward results are compared with a simple splitter that works on the whole
 * string in memory. Forward lines keep their line feed and backward lines lose it, so the expected
 * values differ by direction. Other tests pin the position bookkeeping, the paths that yield no
 * reader, and files rewritten after the reader was made.
 */
#include "widget/FileReader.h"

#include "platform/base/SystemLog.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace korvane;
using widget::FileReader;

namespace {

// An empty line is still a value and keeps the loop going; only an empty optional ends it.
std::vector<std::string> allBackwards(FileReader& reader) {
  std::vector<std::string> lines;
  while (auto line = reader.readLineBackwards()) lines.push_back(*line);
  return lines;
}

// What backward reading must give: the pieces between delimiters, last first.
std::vector<std::string> expectedBackwards(const std::string& contents) {
  // Splitting "ab\ncd\n" gives "ab", "cd" and "", so the result is "", "cd", "ab": a final line
  // feed counts as having an empty piece after it.
  std::vector<std::string> pieces;
  // Without this return the loop would give one empty piece, but an empty file has no line at all.
  if (contents.empty()) return pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = contents.find('\n', start);
    if (end == std::string::npos) {
      pieces.push_back(contents.substr(start));
      break;
    }
    pieces.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return {pieces.rbegin(), pieces.rend()};
}

// The file name is fixed because tests reopen or rewrite dir / "log" and expect that name in the
// logged message.
std::unique_ptr<FileReader> readerOver(const test::TempDir& dir, const std::string& contents) {
  const std::string path = dir / "log";
  test::writeFile(path, contents);
  return FileReader::initWithFilePath(path);
}

}  // namespace

TEST(FileReader, BackwardReadingGivesEveryLineLastFirst) {
  const std::string ten(10, 'x');
  // Lines shorter than, equal to, and longer than the 10-byte step, delimiters
  // on the step boundaries, at the start and at the end.
  const std::vector<std::string> contents = {
      "abc", "ab\ncd\n", "\nab", "\n", "\n\n\n", "AAAAA\n" + std::string(20, 'B'), ten, ten + "\n", "\n" + ten,
      ten + "\n" + ten, "123456789\n" + ten + "\n1", std::string(9, 'y') + "\n" + std::string(31, 'z') + "\n\nq",
      "/a/b: OK\n/c d/é: Eicar FOUND\n\n----------- SCAN SUMMARY -----------\nInfected files: 1\n",
      // Across the reader's windows: lines of every length up to 40 over 20 KB,
      // and one line longer than a window.
      [] {
        std::string log;
        for (int i = 0; log.size() < 20'000; ++i) {
          // Lengths run from 0 to 40 and letters through the alphabet, so neighbouring lines
          // differ and a lost or swapped line shows up.
          log += std::string(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26)) + "\n";
        }
        // The 7 extra bytes keep the long line from being a whole number of windows; the short
        // line after it is read first.
        return log + std::string(3 * FileReader::kWindowSize + 7, 'W') + "\n/tail: OK";
      }()};
  for (const auto& text : contents) {
    test::TempDir dir;
    auto reader = readerOver(dir, text);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(allBackwards(*reader), expectedBackwards(text)) << "contents: " << text.substr(0, 200);
    EXPECT_FALSE(reader->readLineBackwards()) << "nothing after the first line: " << text.substr(0, 200);
    auto forward = FileReader::initWithFilePath(dir / "log");
    // Joining the lines must restore the text exactly, including whether it ends in a line feed.
    std::string again;
    while (auto line = forward->readLine()) again += *line;
    EXPECT_EQ(again, text) << "forward reading gives the file back";
  }
}

TEST(FileReader, EmptyFileHasNoLineAndFileWithoutLineFeedIsOneLine) {
  test::TempDir dir;
  auto empty = readerOver(dir, "");
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->readLineBackwards());
  EXPECT_EQ(empty->bytesRead(), 0u);

  auto single = readerOver(dir, "no line feed at all, longer than one step");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->readLineBackwards(), "no line feed at all, longer than one step");
  // With no line feed in the file, the search has reached the start: the chunk size is zero and
  // the delimiter range has no location.
  EXPECT_EQ(single->chunkSize(), 0u);
  EXPECT_FALSE(single->prevDelimiterRange().location);
  EXPECT_FALSE(single->readLineBackwards());
}

TEST(FileReader, KeepsTrackOfWhereTheDelimiterWasFound) {
  test::TempDir dir;
  auto reader = readerOver(dir, "ab\ncd\n");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->totalFileLength(), 6u);
  // Backward reading starts at the end, as if a delimiter stood just past the last byte, at offset
  // 6.
  EXPECT_EQ(reader->currentInset(), 6u);
  EXPECT_EQ(reader->prevDelimiterRange(), (FileReader::Range{6, 1}));
  // The real line feed at offset 5 touches that assumed delimiter, so the first line is empty. The
  // next search stops at offset 2 and gives bytes 3 and 4, "cd".
  EXPECT_EQ(reader->readLineBackwards(), "");
  EXPECT_EQ(reader->prevDelimiterRange(), (FileReader::Range{5, 1}));
  EXPECT_EQ(reader->readLineBackwards(), "cd");
  EXPECT_EQ(reader->currentInset(), 2u);
  EXPECT_EQ(reader->readLineBackwards(), "ab");
  EXPECT_EQ(reader->currentInset(), 0u);
  EXPECT_EQ(reader->chunkSize(), 0u);
}

TEST(FileReader, LineThatIsNotUtf8EndsDecodedReadingButKeepsItsBytes) {
  test::TempDir dir;
  // The byte E9 opens a three-byte sequence in UTF-8, and the dot after it cannot continue one, so
  // the line does not decode.
  const std::string bad = "/home/u/caf\xE9.exe: Eicar FOUND";
  {
    auto reader = readerOver(dir, "/older: OK\n" + bad + "\n/newer: OK");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->readLineBackwards(), "/newer: OK");
    // Decoded reading ends at the bad line and does not skip to the older one; the raw calls below
    // get past it with a fresh reader.
    EXPECT_FALSE(reader->readLineBackwards());
  }
  auto raw = readerOver(dir, "/older: OK\n" + bad + "\n/newer: OK");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->readRawLineBackwards(), "/newer: OK");
  EXPECT_EQ(raw->readRawLineBackwards(), bad);
  EXPECT_EQ(raw->readRawLineBackwards(), "/older: OK");
}

TEST(FileReader, NoReaderForWhatCannotBeRead) {
  test::TempDir dir;
  test::makeFolder(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // An empty path, a missing file, a folder, a FIFO and a character device: only the first two
  // name nothing that exists.
  const std::string paths[] = {"", dir / "missing", dir / "folder", dir / "fifo", "/dev/null"};
  for (const std::string& path : paths) {
    // A FIFO without a writer must not keep the reader waiting.
    auto made = std::async(std::launch::async, [path] { return FileReader::initWithFilePath(path); });
    // Opening a FIFO for reading can block until a writer appears; the separate thread and the 5 s
    // limit turn such a hang into a failure.
    if (made.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // The future from std::async waits for its thread when destroyed, so a blocked open must be
      // released before continue. O_NONBLOCK makes this open fail at once, not wait, if no reader
      // is there.
      const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);  // lets the waiting open return
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "still waiting to open " << path;
      continue;
    }
    EXPECT_EQ(made.get(), nullptr) << path;
  }
}

TEST(FileReader, SaysTheLengthAndNameOfTheFile) {
  test::TempDir dir;
  std::vector<std::string> lines;
  auto old = systemlog::setSink([&](std::string_view line) { lines.emplace_back(line); });
  auto reader = readerOver(dir, "12345\n");
  // Restored before the assertions, because a failing ASSERT returns early and the sink refers to
  // the local lines.
  systemlog::setSink(old);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"6 characters in log"});
}

TEST(FileReader, ForwardReadingGivesLinesWithTheirDelimiters) {
  test::TempDir dir;
  auto reader = readerOver(dir, "first line\n  \tpadded line \t\n" + std::string(25, 'L') + "\nlast");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->readLine(), "first line\n");
  // Only the leading blanks go; the trailing space, tab and line feed stay.
  EXPECT_EQ(reader->readTrimmedLine(), "padded line \t\n");
  EXPECT_EQ(reader->readLine(), std::string(25, 'L') + "\n");
  EXPECT_EQ(reader->readLine(), "last");
  EXPECT_FALSE(reader->readLine());
}

TEST(FileReader, EnumerationStopsWhenAsked) {
  test::TempDir dir;
  auto reader = readerOver(dir, "a\nb\nc\nd\n");
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> seen;
  reader->enumerateLinesUsingBlock([&](const std::string& line, bool& stop) {
    seen.push_back(line);
    // The flag is set after the line was recorded, so "b\n" is still delivered and the next
    // readLine continues with "c\n".
    stop = line == "b\n";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a\n", "b\n"}));
  EXPECT_EQ(reader->readLine(), "c\n");
}

TEST(FileReader, ReadsOnlyWhatExistedWhenItWasMade) {
  test::TempDir dir;
  auto reader = readerOver(dir, "/a: OK\n");
  ASSERT_NE(reader, nullptr);
  // The reader was made over 7 bytes, so it starts behind the first line feed and never gives the
  // line added here.
  test::writeFile(dir / "log", "/a: OK\n/b: written later\n");
  EXPECT_EQ(reader->readLineBackwards(), "");
  EXPECT_EQ(reader->readLineBackwards(), "/a: OK");
}

TEST(FileReader, FileThatShrankEndsReading) {
  test::TempDir dir;
  auto reader = readerOver(dir, "/a: OK\n/b: OK\n/c: OK\n");
  ASSERT_NE(reader, nullptr);
  // The reader was made over 21 bytes that are now gone; it must answer with no line, and do so
  // again when asked twice.
  test::writeFile(dir / "log", "");
  EXPECT_FALSE(reader->readLineBackwards());
  EXPECT_FALSE(reader->readLineBackwards());
}
