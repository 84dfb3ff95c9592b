/*
 * Cuts a stream of chunks into lines, keeping an unfinished line in tail_ until its newline or
 * finish() arrives.
 */
#include "platform/process/LineBuffer.h"

namespace korvane::process {

void LineBuffer::append(std::string_view chunk, const LineHandler& onLine) {
  std::size_t start = 0;
  for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n', start)) {
    if (tail_.empty()) {
      onLine(chunk.substr(start, end - start));
    } else {
      tail_.append(chunk.substr(start, end - start));
      // tail_ is emptied before the handler runs, so pending() does not still show this line
      // inside it.
      const std::string line = std::move(tail_);
      tail_.clear();
      onLine(line);
    }
    start = end + 1;
  }
  tail_.append(chunk.substr(start));
}

void LineBuffer::finish(const LineHandler& onLine) {
  if (tail_.empty()) return;
  const std::string line = std::move(tail_);
  tail_.clear();
  onLine(line);
}

}  // namespace korvane::process
