#pragma once
// A line reader over one file that reads backwards from the end in small steps,
// so the last lines of a very large log cost a few reads. Lines are separated
// by "\n"; the delimiters belong to no line. Forward reading is offered too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvane::widget {

class FileReader {
 public:
  // Where a backward search last found the delimiter; no location and length 0
  // when the last chunk held none.
  struct Range {
    std::optional<std::uint64_t> location;
    std::uint64_t length = 0;
    bool operator==(const Range&) const = default;
  };

  static constexpr std::size_t kChunkSize = 10;
  // The steps are taken in memory, over windows read from the file this large.
  static constexpr std::size_t kWindowSize = 4096;

  // No reader when the path is empty, names nothing, is not a regular file, or
  // cannot be opened for reading. Logs "%qu characters in %@" with the length and the file's name.
  static std::unique_ptr<FileReader> initWithFilePath(const std::string& filePath);

  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The previous line decoded as UTF-8; nothing when none is left or when the
  // line is not valid UTF-8. On a file ending in "\n" the first call gives the
  // empty line; once the first line of the file has come back, nothing follows.
  std::optional<std::string> readLineBackwards();
  // The same walk, giving the line's bytes as they are.
  std::optional<std::string> readRawLineBackwards();

  // The next line from the start, with its delimiter; nothing at the end (the
  // length the file had when the reader was made) or when it is not UTF-8.
  std::optional<std::string> readLine();
  // readLine() with spaces and tabs trimmed from both ends (a line break at its
  // end is neither, so it stays).
  std::optional<std::string> readTrimmedLine();
  // Calls block with each further line (as readLine) until it sets stop.
  void enumerateLinesUsingBlock(const std::function<void(const std::string& line, bool& stop)>& block);

  const std::string& filePath() const { return m_filePath; }
  const std::string& lineDelimiter() const { return m_lineDelimiter; }
  std::size_t chunkSize() const { return m_chunkSize; }
  std::uint64_t totalFileLength() const { return m_totalFileLength; }
  std::uint64_t currentOffset() const { return m_currentOffset; }
  std::uint64_t currentInset() const { return m_currentInset; }
  Range prevDelimiterRange() const { return m_prevDelimiterRange; }
  // Bytes read from the file so far, by either direction.
  std::uint64_t bytesRead() const { return m_bytesRead; }

 private:
  FileReader(std::string filePath, int fileHandle, std::uint64_t totalFileLength);
  enum class Toward { Start, End };
  // Exactly count bytes at position, or false (read error, or the file shrank).
  // direction says where the next chunk will be wanted.
  bool readChunk(std::uint64_t position, std::size_t count, Toward direction, std::string& chunk);

  std::string m_filePath;
  int m_fileHandle = -1;
  std::string m_lineDelimiter = "\n";
  std::size_t m_chunkSize = kChunkSize;
  std::uint64_t m_totalFileLength = 0;
  std::uint64_t m_currentOffset = 0;
  std::uint64_t m_currentInset = 0;
  Range m_prevDelimiterRange;
  std::uint64_t m_bytesRead = 0;
  std::string m_window;
  std::uint64_t m_windowStart = 0;
};

}  // namespace korvane::widget
