#include "widget/FileReader.h"

#include "platform/base/SystemLog.h"
#include "platform/base/TextFormat.h"
#include "widget/Utf8Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <deque>

namespace korvane::widget {
namespace {

std::string lastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> decoded(std::optional<std::string> bytes) {
  if (!bytes || !utf8::isValid(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::unique_ptr<FileReader> FileReader::initWithFilePath(const std::string& filePath) {
  if (filePath.empty()) return nullptr;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int handle = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return nullptr;
  // Only a regular file has a length to read backwards from: a folder, a FIFO,
  // a socket or a device is no log.
  struct stat info {};
  const off_t end = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) ? ::lseek(handle, 0, SEEK_END) : -1;
  if (end < 0) {
    ::close(handle);
    return nullptr;
  }
  const auto length = static_cast<std::uint64_t>(end);
  systemlog::write(
      text::format("%qu characters in %@", {static_cast<unsigned long long>(length), lastComponent(filePath)}));
  return std::unique_ptr<FileReader>(new FileReader(filePath, handle, length));
}

FileReader::FileReader(std::string filePath, int fileHandle, std::uint64_t totalFileLength)
    : m_filePath(std::move(filePath)),
      m_fileHandle(fileHandle),
      m_totalFileLength(totalFileLength),
      m_currentInset(totalFileLength),
      m_prevDelimiterRange{totalFileLength, 1} {}

FileReader::~FileReader() {
  if (m_fileHandle >= 0) ::close(m_fileHandle);
}

bool FileReader::readChunk(std::uint64_t position, std::size_t count, Toward direction, std::string& chunk) {
  const std::uint64_t windowEnd = m_windowStart + m_window.size();
  if (position < m_windowStart || position + count > windowEnd) {
    // Read a whole window on the side the walk is heading, so the next steps
    // cost no system call. Never past the length the file had at the start.
    std::uint64_t start = position;
    std::uint64_t end = position + count;
    if (direction == Toward::Start) {
      start = end > kWindowSize ? std::min(position, end - kWindowSize) : 0;
    } else {
      end = std::max(end, std::min(position + kWindowSize, m_totalFileLength));
    }
    m_window.resize(static_cast<std::size_t>(end - start));
    m_windowStart = start;
    std::size_t done = 0;
    while (done < m_window.size()) {
      const ssize_t got = ::pread(m_fileHandle, m_window.data() + done, m_window.size() - done,
                                  static_cast<off_t>(start + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        m_window.clear();
        return false;
      }
      done += static_cast<std::size_t>(got);
      m_bytesRead += static_cast<std::uint64_t>(got);
    }
  }
  chunk.assign(m_window, static_cast<std::size_t>(position - m_windowStart), count);
  return true;
}

std::optional<std::string> FileReader::readRawLineBackwards() {
  const std::uint64_t total = m_totalFileLength;
  std::uint64_t inset = m_currentInset;
  std::size_t chunkSize = m_chunkSize;
  if (total == 0 || (inset == 0 && chunkSize == 0)) return std::nullopt;
  if (inset == 0) {
    // The delimiter found last was the file's first byte: the empty first line.
    m_chunkSize = 0;
    return std::string();
  }

  std::uint64_t count = 0;
  if (inset < chunkSize) {
    count = inset;
    inset = 0;
  } else {
    count = chunkSize;
    inset -= chunkSize;
  }

  // Each chunk lies just before the one read before it: the line grows at its front.
  std::deque<char> line;
  std::string chunk;
  while (true) {
    if (!readChunk(inset, static_cast<std::size_t>(count), Toward::Start, chunk)) {
      // The file shrank or cannot be read any more: nothing further to give.
      m_currentInset = 0;
      m_chunkSize = 0;
      return std::nullopt;
    }
    const auto found = chunk.rfind('\n');
    if (found != std::string::npos) {
      m_prevDelimiterRange = Range{inset + found, 1};
      line.insert(line.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(found) + 1, chunk.end());
      inset += found;
      break;
    }
    m_prevDelimiterRange = Range{};
    line.insert(line.begin(), chunk.begin(), chunk.end());
    if (inset < count) {
      if (inset == 0) {
        chunkSize = 0;
        break;
      }
      count = inset;
      inset = 0;
    } else {
      inset -= chunkSize;
      count = chunkSize;
    }
  }
  m_currentInset = inset;
  m_chunkSize = chunkSize;
  return std::string(line.begin(), line.end());
}

std::optional<std::string> FileReader::readLineBackwards() { return decoded(readRawLineBackwards()); }

std::optional<std::string> FileReader::readLine() {
  if (m_currentOffset >= m_totalFileLength) return std::nullopt;
  // Backward reading sets the chunk size to 0 once it reached the start; the
  // forward walk still needs a step.
  const std::size_t step = m_chunkSize == 0 ? kChunkSize : m_chunkSize;
  std::string line;
  std::string chunk;
  while (m_currentOffset < m_totalFileLength) {
    const std::uint64_t left = m_totalFileLength - m_currentOffset;
    const auto count = static_cast<std::size_t>(left < step ? left : step);
    if (!readChunk(m_currentOffset, count, Toward::End, chunk)) {
      m_currentOffset = m_totalFileLength;
      break;
    }
    const auto found = chunk.find('\n');
    if (found != std::string::npos) {
      line.append(chunk, 0, found + 1);
      m_currentOffset += found + 1;
      return decoded(std::move(line));
    }
    line += chunk;
    m_currentOffset += count;
  }
  if (line.empty()) return std::nullopt;
  return decoded(std::move(line));
}

std::optional<std::string> FileReader::readTrimmedLine() {
  auto line = readLine();
  if (!line) return line;
  const auto first = line->find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = line->find_last_not_of(" \t");
  return line->substr(first, last - first + 1);
}

void FileReader::enumerateLinesUsingBlock(const std::function<void(const std::string& line, bool& stop)>& block) {
  bool stop = false;
  while (!stop) {
    auto line = readLine();
    if (!line) return;
    block(*line, stop);
  }
}

}  // namespace korvane::widget
